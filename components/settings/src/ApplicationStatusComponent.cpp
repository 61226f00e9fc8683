/*
 * Builds the application section's content: a version line, a link to the technology licenses, and
 * a theme heading over a three-way theme selector that writes the chosen colour scheme into the
 * model. The constructor fills the parts and ties the selector to the model. The minimum width and
 * height come from the parts' measured sizes, rounded up to whole pixels. resized stacks the parts
 * in the same order their heights are summed, each at its own size, and the container itself stays
 * out of the accessibility tree.
 */
#include "settings/ApplicationStatusComponent.h"

#include "PixelRounding.h"

#include <trelvane/Project.h>
#include <widgets/Column.h>

#include <cmath>

namespace kalmora
{

namespace
{
    // The maker's web site; under the reserved domain until a real host is chosen, so a click never
    // reaches an unknown server.
    const juce::String makerSite { "https://www.trelvane.invalid" };

    using settingsLayout::roundUp;
} // namespace

juce::URL getTechnologyLicensesUrl()
{
    // The licenses page is a fixed path appended to the maker's site.
    return juce::URL (makerSite + "/trelvane-technology-license-terms");
}

ThemeHeading::ThemeHeading()
{
    setText (juce::translate ("Theme"));
    setFontId (trelvane::fontIds::subheading2);
    setWantsKeyboardFocus (true);
}

ThemeSelector::ThemeSelector()
{
    // The button order is the index order, so 0 is System, 1 is Light and 2 is Dark; the component
    // casts the selected index straight to a role, so this list must follow the role values.
    for (auto role : { ColourScheme::System, ColourScheme::Light, ColourScheme::Dark })
        addButton (createRadioButton (role));

    // No onChange exists yet, so this first selection writes nothing to the model.
    setSelectedIndex (0);
}

std::unique_ptr<RadioButton> ThemeSelector::createRadioButton (ColourScheme::Role role)
{
    auto button = std::make_unique<RadioButton>();
    button->setPadding ({ 2, 10, 2, 10 });

    const auto name = ColourScheme::getName (role);
    // A role without a name gets empty text instead of a translation lookup.
    button->setText (name.isEmpty() ? juce::String() : juce::translate (name));
    return button;
}

ApplicationStatusComponent::ApplicationStatusComponent (Model modelToUse, HyperlinkButton::UrlOpener urlOpener)
    : model (std::move (modelToUse))
    , licenseLink (std::move (urlOpener))
    , themeHeading (std::make_unique<ThemeHeading>())
    , themeSelector (std::make_unique<ThemeSelector>())
{
    versionLabel.setText (juce::translate ("Version:") + " " + trelvane::getProjectVersion());
    versionLabel.setWantsKeyboardFocus (true);
    addAndMakeVisible (versionLabel);

    licenseLink.setUrl (getTechnologyLicensesUrl());
    licenseLink.setText (juce::translate ("Technology Licenses"));
    addAndMakeVisible (licenseLink);

    addAndMakeVisible (*themeHeading);

    themeSelector->onChange = [this]
    { model.setColourScheme (static_cast<ColourScheme::Role> (themeSelector->getSelectedIndex())); };

    // After the callback is in place: a stored Light or Dark is written back unchanged, which the model
    // does not announce. A role from an edited file outside the three is not selected.
    themeSelector->setSelectedIndex (static_cast<int> (model.getColourScheme()));
    addAndMakeVisible (*themeSelector);
}

ApplicationStatusComponent::~ApplicationStatusComponent() = default;

int ApplicationStatusComponent::getMinimumRequiredWidth() const
{
    // The widest part sets the width; fractional text widths are rounded up one by one, so a label
    // measuring 120.3 counts as 121.
    return std::max ({ roundUp (versionLabel.getMinimumWidth()), licenseLink.getMinimumRequiredWidth(),
                       roundUp (themeHeading->getMinimumWidth()), roundUp (themeSelector->getMinimumRequiredWidth()) });
}

int ApplicationStatusComponent::getMinimumRequiredHeight() const
{
    // The stacked heights plus the heading's top and bottom margins, each rounded up on its own so
    // that fractional text heights are not cut when laid out.
    return roundUp (versionLabel.getUnwrappedHeight()) + licenseLink.getMinimumRequiredHeight() +
           roundUp (constants::themeHeadingMargin.top) + roundUp (constants::themeHeadingMargin.bottom) +
           roundUp (themeHeading->getUnwrappedHeight()) +
           roundUp (themeSelector->getMinimumRequiredHeight());
}

void ApplicationStatusComponent::resized()
{
    // With flexStart each part keeps its own width at the left edge instead of being stretched
    // across.
    auto box = createColumn (juce::FlexBox::AlignItems::flexStart);

    box.items.add (fittedLabel (versionLabel, false));
    box.items.add (juce::FlexItem (licenseLink)
                       .withHeight (static_cast<float> (licenseLink.getMinimumRequiredHeight()))
                       .withWidth (static_cast<float> (licenseLink.getMinimumRequiredWidth())));
    box.items.add (fittedLabel (*themeHeading, false).withMargin (constants::themeHeadingMargin));
    box.items.add (juce::FlexItem (*themeSelector)
                       .withHeight (themeSelector->getMinimumRequiredHeight())
                       .withWidth (themeSelector->getMinimumRequiredWidth()));

    box.performLayout (getLocalBounds());
}

std::unique_ptr<juce::AccessibilityHandler> ApplicationStatusComponent::createAccessibilityHandler()
{
    // Only the labels, the link and the selector are exposed; the container adds no element of its
    // own.
    return createIgnoredAccessibilityHandler (*this);
}

} // namespace kalmora
