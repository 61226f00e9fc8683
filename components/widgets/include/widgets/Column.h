#pragma once

#include "widgets/Button.h"

#include <trelvane/Label.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Columns of labels and buttons, each item sized to its own content.
namespace kalmora
{

/** A column packed from the top; `alignItems` places the items across it. */
inline juce::FlexBox createColumn (juce::FlexBox::AlignItems alignItems)
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignItems = alignItems;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    return box;
}

/** As high as the label's unwrapped text; as wide as the column lets it be. */
inline juce::FlexItem labelRow (trelvane::Label& label)
{
    return juce::FlexItem (label).withHeight (label.getUnwrappedHeight());
}

/** As high as the label's unwrapped text and as wide as its text. */
inline juce::FlexItem fittedLabel (trelvane::Label& label, bool roundWidthUp = true)
{
    const auto width = label.getMinimumWidth();
    return labelRow (label).withWidth (roundWidthUp ? std::ceil (width) : width);
}

/** The button's minimum size. */
inline juce::FlexItem fittedButton (Button& button)
{
    return juce::FlexItem (button)
        .withWidth (static_cast<float> (button.getMinimumRequiredWidth()))
        .withHeight (static_cast<float> (button.getMinimumRequiredHeight()));
}

} // namespace kalmora
