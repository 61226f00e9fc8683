#pragma once

#include <trelvane/Label.h>
#include <widgets/Button.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

// Shared by the three status panels: their texts are centred and their column is sized to the texts.
namespace kalmora::statusPanel
{

inline void setUpLabel (trelvane::Label& label, const juce::String& text, int fontId, bool wantsFocus)
{
    label.setText (text);
    label.setFontId (fontId);
    label.setJustificationType (juce::Justification::centred);
    label.setWantsKeyboardFocus (wantsFocus);
}

/** One line high (measured at a width no text reaches), as wide as the text. */
inline juce::FlexItem labelItem (trelvane::Label& label, bool roundWidthUp = true)
{
    const auto width = label.getMinimumWidth();
    return juce::FlexItem (label)
        .withWidth (roundWidthUp ? std::ceil (width) : width)
        .withHeight (label.getMinimumHeight (10'000'000.0f));
}

inline juce::FlexItem buttonItem (Button& button)
{
    return juce::FlexItem (button)
        .withWidth (static_cast<float> (button.getMinimumRequiredWidth()))
        .withHeight (static_cast<float> (button.getMinimumRequiredHeight()));
}

/** A centred column packed from the top. */
inline juce::FlexBox createColumn()
{
    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignItems = juce::FlexBox::AlignItems::center;
    box.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    return box;
}

/** Top, left, bottom, right around the column. */
inline const juce::BorderSize<int> padding { 40, 0, 50, 0 };

inline const juce::RectanglePlacement centredPicture { juce::RectanglePlacement::xMid |
                                                       juce::RectanglePlacement::yMid };

} // namespace kalmora::statusPanel
