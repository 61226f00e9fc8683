#pragma once

#include <widgets/Button.h>
#include <widgets/ToggleButton.h>

#include <trelvane/Label.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** Builds the header row that both preamp views start with: the title on the left, the action button
    at the right edge and the extra items between them, in that order whatever order they are added in.
    A plain value, built and used within one layout pass on the message thread. */
class PreampHeaderLayout
{
public:
    PreampHeaderLayout();

    PreampHeaderLayout& withTitle (juce::Component& title);
    PreampHeaderLayout& withActionButton (Button& button);
    /** Every item joins between the title and the action button, in the array's order. */
    PreampHeaderLayout& withAdditionalFlexItems (juce::Array<juce::FlexItem> items);

    void performLayout (juce::Rectangle<int> bounds);

    const juce::FlexBox& getFlexBox() const noexcept { return flexBox; }

private:
    void add (juce::FlexItem item, int order);

    juce::FlexBox flexBox;
};

/** The preamp's name at the left of a header; screen readers get the name from the panel instead.
    Message thread; owned by its view. */
class PreampTitleLabel : public trelvane::Label
{
public:
    PreampTitleLabel();
};

/** The Enhance toggle: an icon that turns green while enhance is on. Message thread; owned by its view. */
class PreampEnhanceButton : public ToggleButton
{
public:
    PreampEnhanceButton();
};

/** The small icon button that opens the enhance edit view; its owner installs the click handler.
    Message thread; owned by its view. */
class EnhanceEditButton : public Button
{
public:
    EnhanceEditButton();
};

/** Where a caption goes under a button: as wide as its text, centred under the anchor, in the row. */
juce::Rectangle<int> calculateLabelBounds (const trelvane::Label& label, const juce::Rectangle<int>& row,
                                           const juce::Rectangle<int>& anchor);

} // namespace kalmora
