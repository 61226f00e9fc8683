/*
 * Checks how the driver's key names and modifier texts become framework key presses. mapKeyCode
 * matches whole names in their exact case; otherwise it falls back to the low eight bits of the
 * first character's code point, and gives 0 for empty text. mapModifierKeys sets a flag for each
 * modifier word found anywhere in the text, also in exact case. constructKeyPress joins the two
 * results into one key press.
 */
#include "trelvane/e2e/KeyPress.h"

#include <gtest/gtest.h>

namespace
{

using trelvane::e2e::constructKeyPress;
using trelvane::e2e::mapKeyCode;
using trelvane::e2e::mapModifierKeys;

struct KeyExample
{
    const char* keyName; // UTF-8
    int expectedKeyCode;
};

// Names the driver writes, and texts that are not names and fall back to their first character.
TEST (KeyPress, KeyNamesGiveTheFrameworksKeyCodes)
{
    // Only exact spellings count: "Return", "f1" and "numpad5" fall back to their first character,
    // and "F36" lies past the last function key the names reach, so it gives 'F'.
    const KeyExample examples[] = {
        { "return", juce::KeyPress::returnKey },
        { "Return", 'R' },
        { "space", juce::KeyPress::spaceKey },
        { "escape", juce::KeyPress::escapeKey },
        { "tab", juce::KeyPress::tabKey },
        { "backspace", juce::KeyPress::backspaceKey },
        { "delete", juce::KeyPress::deleteKey },
        { "page-down", juce::KeyPress::pageDownKey },
        { "end", juce::KeyPress::endKey },
        { "F1", juce::KeyPress::F1Key },
        { "F12", juce::KeyPress::F12Key },
        { "F35", juce::KeyPress::F35Key },
        { "F36", 'F' },
        { "f1", 'f' },
        { "num-pad-0", juce::KeyPress::numberPad0 },
        { "num-pad-5", juce::KeyPress::numberPad5 },
        { "num-pad-9", juce::KeyPress::numberPad9 },
        { "numpad5", 'n' },
        { "num-pad-decimal-point", juce::KeyPress::numberPadDecimalPoint },
        { "num-pad-delete", juce::KeyPress::numberPadDelete },
        { "rewind", juce::KeyPress::rewindKey },
        { "a", 'a' },
        { "A", 'A' },
        { "7", '7' },
        { ",", ',' },
        { "\xe2\x82\xac", 0xac }, // the euro sign, U+20AC: the low eight bits of its code point
        { "\xc3\xa9t\xc3\xa9", 0xe9 },
        { "", 0 },
    };

    // Names are read as UTF-8 first, so a multi-byte character becomes one character with its full
    // code point before the fallback cuts it to eight bits.
    for (const auto& example : examples)
        EXPECT_EQ (mapKeyCode (juce::String::fromUTF8 (example.keyName)), example.expectedKeyCode)
            << "key name \"" << example.keyName << "\"";
}

struct ModifierExample
{
    const char* text;
    int expectedFlags;
};

// On Linux "command" is the control key, so "control" and "command" set the same flag.
TEST (KeyPress, ModifierWordsAnywhereInTheTextSetTheirFlags)
{
    using M = juce::ModifierKeys;

    // Words are found as substrings: "commandshift" holds both words, "alternate" holds "alt", and
    // separators make no difference. "Shift" and "COMMAND" set nothing because case counts, and
    // "ctrl" is not one of the words.
    const ModifierExample examples[] = {
        { "", 0 },
        { "shift", M::shiftModifier },
        { "control", M::ctrlModifier },
        { "alt", M::altModifier },
        { "command", M::commandModifier },
        { "command+shift", M::commandModifier | M::shiftModifier },
        { "command,shift", M::commandModifier | M::shiftModifier },
        { "commandshift", M::commandModifier | M::shiftModifier },
        { "shift alt control", M::shiftModifier | M::altModifier | M::ctrlModifier },
        { "alternate", M::altModifier },
        { "Shift", 0 },
        { "ctrl", 0 },
        { "COMMAND", 0 },
    };

    // Comparing the raw flags makes an extra flag fail just as a missing one does.
    for (const auto& example : examples)
        EXPECT_EQ (mapModifierKeys (example.text).getRawFlags(), example.expectedFlags)
            << "modifiers \"" << example.text << "\"";
}

TEST (KeyPress, AKeyPressCarriesTheKeyAndModifiersAndNoCharacter)
{
    const auto keyPress = constructKeyPress ("return", "command");

    EXPECT_EQ (keyPress, juce::KeyPress (juce::KeyPress::returnKey, juce::ModifierKeys::commandModifier, 0));
    EXPECT_EQ (keyPress.getTextCharacter(), 0);
    // "Shift" sets no flag, so the result equals a bare 'x'.
    EXPECT_EQ (constructKeyPress ("x", "Shift"), juce::KeyPress ('x'));
}

} // namespace
