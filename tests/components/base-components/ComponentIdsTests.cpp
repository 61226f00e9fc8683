/*
 * Pins the text of each listed child component id and the values of three layout padding
 * constants. The id test walks a table pairing each constant with a readable label and its
 * expected text. The padding test checks both the constructor form and individual sides, so
 * swapped arguments are caught.
 */
#include "base-components/ComponentIds.h"

#include <gtest/gtest.h>

namespace
{

// One row of the id table: constant is the label printed on failure, id refers to the live string
// so the check reads the constant itself, and text is what it must equal.
struct IdCase
{
    const char* constant;
    const juce::String& id;
    const char* text;
};

// The automation driver finds components by these texts: any change of case or spelling breaks it.
TEST (ComponentIds, EveryIdHasItsExactText)
{
    using namespace kalmora::componentIds;
    const IdCase cases[] {
        { "Button label", Button::ChildComponentIds::label, "label" },
        { "Button button", Button::ChildComponentIds::button, "button" },
        { "Button icon", Button::ChildComponentIds::icon, "icon" },
        { "CheckBox button", CheckBox::ChildComponentIds::button, "button" },
        { "PanelComponent headerButton", PanelComponent::ChildComponentIds::headerButton, "headerButton" },
        { "PanelComponent titleLabel", PanelComponent::ChildComponentIds::titleLabel, "titleLabel" },
        { "Lightbox lightboxId", Lightbox::lightboxId, "lightbox" },
        { "MainPreampControls phantomPowerButton", MainPreampControls::ChildComponentIds::phantomPowerButton,
          "phantomPowerButton" },
        { "MainPreampControls enhanceEditButton", MainPreampControls::ChildComponentIds::enhanceEditButton,
          "enhanceEditButton" },
        { "MainPreampControls levelMeter", MainPreampControls::ChildComponentIds::levelMeter, "levelMeter" },
        { "MainPreampControls slider", MainPreampControls::ChildComponentIds::slider, "slider" },
        { "ChannelStripComponent slider", ChannelStripComponent::ChildComponentIds::slider, "slider" },
        { "AutoGainInProgress cancelButton", AutoGainInProgress::ChildComponentIds::cancelButton, "cancelButton" },
        { "AutoGainInProgress progressBar", AutoGainInProgress::ChildComponentIds::progressBar, "progressBar" },
        { "MainWindowFooter logo", MainWindowFooter::ChildComponentIds::logo, "logo" },
    };
    // Both sides become std::string for the comparison, and the label tells which constant broke.
    for (const auto& c : cases)
        EXPECT_EQ (c.id.toStdString(), std::string (c.text)) << c.constant;
}

TEST (InterfaceConstants, PaddingsAreTopLeftBottomRight)
{
    using kalmora::constants::defaultPushButtonPadding;
    using kalmora::constants::popupMenuItemPadding;
    using kalmora::constants::radioGroupButtonMargin;

    // BorderSize takes top, left, bottom, right, so (6, 20, 6, 10) means 20 on the left and 10 on
    // the right, which the next two checks confirm side by side.
    EXPECT_EQ (popupMenuItemPadding, juce::BorderSize<int> (6, 20, 6, 10));
    EXPECT_EQ (popupMenuItemPadding.getLeft(), 20);
    EXPECT_EQ (popupMenuItemPadding.getRight(), 10);
    // A single argument sets all four sides alike: 3 pixels each for push buttons, 1.0 each for
    // the radio group margin.
    EXPECT_EQ (defaultPushButtonPadding, juce::BorderSize<int> (3));
    EXPECT_EQ (radioGroupButtonMargin, juce::BorderSize<float> (1.0f));
}

} // namespace
