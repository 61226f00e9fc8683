#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kalmora
{

/** The component ids that widgets and pages give their children; the automation driver finds
    components by these texts, so they never change. Ids repeat across owners ("button",
    "slider"): a search is always made within one parent's subtree.

    The owning classes take their ids from here with
    `using ChildComponentIds = componentIds::Button::ChildComponentIds;`, so that
    `kalmora::Button::ChildComponentIds::label` names the same text wherever it is read. */
namespace componentIds
{
    struct Button
    {
        struct ChildComponentIds
        {
            static const juce::String label;
            static const juce::String button;
            static const juce::String icon;
        };
    };

    struct CheckBox
    {
        struct ChildComponentIds
        {
            // The same text that its button base gives the inner button.
            static const juce::String button;
        };
    };

    struct PanelComponent
    {
        struct ChildComponentIds
        {
            static const juce::String headerButton;
            static const juce::String titleLabel;
        };
    };

    struct Lightbox
    {
        static const juce::String lightboxId;
    };

    struct MainPreampControls
    {
        struct ChildComponentIds
        {
            static const juce::String phantomPowerButton;
            static const juce::String enhanceEditButton;
            static const juce::String levelMeter;
            static const juce::String slider;
        };
    };

    struct ChannelStripComponent
    {
        struct ChildComponentIds
        {
            static const juce::String slider;
        };
    };

    struct AutoGainInProgress
    {
        struct ChildComponentIds
        {
            static const juce::String cancelButton;
            static const juce::String progressBar;
        };
    };

    struct MainWindowFooter
    {
        struct ChildComponentIds
        {
            static const juce::String logo;
        };
    };
} // namespace componentIds

namespace constants
{
    /** Top, left, bottom, right around the text of a popup menu item. */
    inline const juce::BorderSize<int> popupMenuItemPadding { 6, 20, 6, 10 };
    /** Around the content of a push button. */
    inline const juce::BorderSize<int> defaultPushButtonPadding { 3, 3, 3, 3 };
    /** Around each button of a radio group. */
    inline const juce::BorderSize<float> radioGroupButtonMargin { 1.0f, 1.0f, 1.0f, 1.0f };
} // namespace constants

} // namespace kalmora
