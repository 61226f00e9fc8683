/*
 * Lays out a settings section as a keyboard-focusable title label stacked above one owned content
 * component. The minimum height adds the title height and title margins, each rounded up, to the
 * content's minimum height; the minimum width is the larger of the two widths. resized uses the
 * same rounded heights, so the layout fills exactly the reported minimum.
 */
#include "settings/SettingsSection.h"

#include "PixelRounding.h"

#include <widgets/Column.h>

#include <cmath>

namespace kalmora
{

namespace
{
    using settingsLayout::roundUp;
} // namespace

SettingsSection::SettingsSection (const juce::String& title,
                                  std::unique_ptr<trelvane::ComponentWithMinimumRequiredSize> contentToOwn)
    : content (std::move (contentToOwn))
{
    // Every size and layout method dereferences content, so it must be non-null.
    jassert (content != nullptr);

    setTitle (title);
    titleLabel.setText (title);
    titleLabel.setFontId (trelvane::fontIds::subheading1);
    // The section itself is skipped by accessibility, so the title label is where focus can land.
    titleLabel.setWantsKeyboardFocus (true);

    addAndMakeVisible (titleLabel);
    addAndMakeVisible (*content);
}

SettingsSection::~SettingsSection() = default;

void SettingsSection::setSectionTitle (const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setTitle (title);
    titleLabel.setText (title);
}

int SettingsSection::getMinimumRequiredHeight() const
{
    return roundUp (titleLabel.getUnwrappedHeight()) +
           roundUp (settings::constants::titleMargin.top) + roundUp (settings::constants::titleMargin.bottom) +
           content->getMinimumRequiredHeight();
}

int SettingsSection::getMinimumRequiredWidth() const
{
    return std::max (roundUp (titleLabel.getMinimumWidth()), content->getMinimumRequiredWidth());
}

void SettingsSection::resized()
{
    auto box = createColumn (juce::FlexBox::AlignItems::stretch);

    box.items.add (juce::FlexItem (titleLabel)
                       .withHeight (static_cast<float> (roundUp (titleLabel.getUnwrappedHeight())))
                       .withMargin (settings::constants::titleMargin));
    // Content gets its minimum height, not whatever space is left over.
    box.items.add (juce::FlexItem (*content).withHeight (static_cast<float> (content->getMinimumRequiredHeight())));

    box.performLayout (getLocalBounds());
}

std::unique_ptr<juce::AccessibilityHandler> SettingsSection::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

} // namespace kalmora
