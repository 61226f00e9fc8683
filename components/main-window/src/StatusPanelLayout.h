#pragma once

#include <trelvane/Label.h>

#include <juce_gui_basics/juce_gui_basics.h>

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

/** Top, left, bottom, right around the column. */
inline const juce::BorderSize<int> padding { 40, 0, 50, 0 };

inline const juce::RectanglePlacement centredPicture { juce::RectanglePlacement::xMid |
                                                       juce::RectanglePlacement::yMid };

} // namespace kalmora::statusPanel
