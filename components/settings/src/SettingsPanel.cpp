/*
 * Builds the settings page: the application, device and analytics parts stacked under a header
 * with a close button, and a logo strip at the bottom. resized cuts the header and the logo strip
 * out of the panel and keeps the remaining area. updateSectionsLayout then stacks the three parts
 * in that area at their measured minimum heights, narrowing the gaps below them when space runs
 * short. Device changes heard from the model rerun only that stacking, since they change the
 * device part's height but not the panel's frame.
 */
#include "settings/SettingsPanel.h"

#include "settings/AnalyticsConsentComponent.h"
#include "settings/ApplicationStatusComponent.h"

#include <base-components/Icons.h>
#include <widgets/Column.h>
#include <widgets/PushButton.h>

#include <trelvane/Project.h>

#include <algorithm>

namespace kalmora
{

namespace
{
    const juce::String settingsPanelId { "settingsPanel" };
} // namespace

const juce::String& SettingsPanel::componentId = settingsPanelId;

const juce::BorderSize<int> SettingsPanel::logoPadding { 0, 15, 15, 15 };
const juce::BorderSize<int> SettingsPanel::sectionsBoundsMargin { 10, 30, 10, 30 };
const juce::FlexItem::Margin SettingsPanel::sectionsMargin { 0.0f, 0.0f, 25.0f, 0.0f };

// The opener is handed to both link-holding sections, so it is not moved into the first.
SettingsPanel::SettingsPanel (Model modelToUse, HyperlinkButton::UrlOpener urlOpener, Confirmer confirmer)
    : model (std::move (modelToUse))
    , applicationSection (trelvane::getProjectName(), std::make_unique<ApplicationStatusComponent> (model, urlOpener))
    , deviceSettings (model, std::move (confirmer))
    , analyticsSection (juce::translate ("Analytics"),
                        std::make_unique<AnalyticsConsentComponent> (model.getAnalytics(), urlOpener))
    , logo (getTrelvaneLogo())
    , layoutModel (model)
{
    setComponentID (componentId);

    // The panel base is a focus container; here the parts are reached in the window's own order.
    setFocusContainerType (FocusContainerType::none);

    addAndMakeVisible (applicationSection);
    addAndMakeVisible (deviceSettings);
    addAndMakeVisible (analyticsSection);

    logo.setAccessible (false);
    logo.setPlacement (juce::RectanglePlacement::xRight);
    addAndMakeVisible (logo);

    setPanelHeaderButton (createCloseButton());
    setPanelTitle (juce::translate ("Settings"));

    // Last, so that no callback reaches a part still being built; the destructor removes it first.
    layoutModel.addListener (*this);
}

SettingsPanel::~SettingsPanel()
{
    layoutModel.removeListener (*this);
}

std::unique_ptr<Button> SettingsPanel::createCloseButton()
{
    auto button = std::make_unique<PushButton>();
    button->setIcon (getCloseIcon());
    button->setButtonTitle (juce::translate ("Close Settings"));

    // The page controller replaces this page inside the write; nothing here runs after it.
    button->onClick = [this] { model.setSettingsPanelVisibility (false); };
    return button;
}

void SettingsPanel::resized()
{
    auto bounds = getLocalBounds();

    // Example for a 600 by 800 panel: the strip is y 765 to 800, and the padding leaves the logo
    // at x 15 to 585, y 765 to 785.
    logo.setBounds (
        logoPadding.subtractedFrom (bounds.removeFromBottom (std::min (logoStripHeight, bounds.getHeight()))));

    setPanelHeaderHeight (panelHeaderHeight);

    bounds.removeFromTop (std::min (panelHeaderHeight, bounds.getHeight()));
    // Continuing the example, the header takes y 0 to 40, and the margins cut the rest to x 30 to
    // 570, y 50 to 755, a height of 705.
    sectionsBounds = sectionsBoundsMargin.subtractedFrom (bounds);

    updateSectionsLayout();
}

void SettingsPanel::updateSectionsLayout()
{
    auto box = createColumn (juce::FlexBox::AlignItems::stretch);

    const auto applicationHeight = static_cast<float> (applicationSection.getMinimumRequiredHeight());
    const auto deviceHeight = deviceSettings.getMinimumRequiredHeight();
    const auto analyticsHeight = static_cast<float> (analyticsSection.getMinimumRequiredHeight());

    // Where the parts are too tall together, the gaps below them give way first, down to a minimum:
    // a shrunk part would cut its text.
    auto margin = sectionsMargin;
    // margin.top is 0, so this counts three 25-pixel gaps: parts of 200, 300 and 120 give 695
    // against a 650-high area, an excess of 45.
    const auto excess = applicationHeight + deviceHeight + analyticsHeight + 3.0f * (margin.top + margin.bottom)
                        - static_cast<float> (sectionsBounds.getHeight());
    if (excess > 0.0f)
        margin.bottom = std::max (minimumSectionsGap, margin.bottom - excess / 3.0f);

    box.items.add (juce::FlexItem (applicationSection).withHeight (applicationHeight).withMargin (margin));
    box.items.add (juce::FlexItem (deviceSettings).withHeight (deviceHeight).withMargin (margin));
    box.items.add (juce::FlexItem (analyticsSection).withHeight (analyticsHeight).withMargin (margin));

    box.performLayout (sectionsBounds);
}

void SettingsPanel::modelKalmoraDeviceAdded()
{
    // Only the stacking reruns: a device change leaves the panel's frame alone but changes which
    // device lines show.
    updateSectionsLayout();
}

void SettingsPanel::modelDeviceSpecificationChanged()
{
    updateSectionsLayout();
}

void SettingsPanel::modelKalmoraDeviceRemoved()
{
    updateSectionsLayout();
}

std::unique_ptr<juce::AccessibilityHandler> SettingsPanel::createAccessibilityHandler()
{
    // The panel adds no accessible element of its own; screen readers reach its sections and
    // header button directly.
    return createIgnoredAccessibilityHandler (*this);
}

} // namespace kalmora
