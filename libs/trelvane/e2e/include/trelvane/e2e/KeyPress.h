#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane::e2e
{

/** The key code of a key name ("return", "F12", "num-pad-5"...); any other text gives the low
    eight bits of its first character's code point, the empty text 0. */
int mapKeyCode (const juce::String& keyName);

/** The modifiers whose words ("shift", "control", "alt", "command") appear anywhere in the text,
    case-sensitively. */
juce::ModifierKeys mapModifierKeys (const juce::String& modifiers);

/** A key press of the named key and modifiers, with no text character. */
juce::KeyPress constructKeyPress (const juce::String& keyName, const juce::String& modifiers);

} // namespace trelvane::e2e
