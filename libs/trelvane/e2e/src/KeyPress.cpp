/*
 * Turns the driver's key names and modifier words into framework key presses. The name table is
 * built once, on first use. It maps named keys, "F1" to "F35" and "num-pad-0" to "num-pad-9" onto
 * the framework's key codes. mapKeyCode looks a name up in that table and, when it is not found,
 * falls back to the code of the name's first character. mapModifierKeys turns the modifier words
 * found in a text into flags. constructKeyPress joins the two results into one key press.
 */
#include "trelvane/e2e/KeyPress.h"

#include <map>

namespace trelvane::e2e
{
namespace
{
    // The framework's key constants are not compile-time values, so the table is built on first
    // use; function-local statics make that safe from any thread.
    const std::map<juce::String, int>& keyCodesByName()
    {
        // The lambda is called right away, so the table is filled exactly once and is never
        // changed afterwards.
        static const auto values = []
        {
            std::map<juce::String, int> table {
                { "space", juce::KeyPress::spaceKey },
                { "escape", juce::KeyPress::escapeKey },
                { "return", juce::KeyPress::returnKey },
                { "tab", juce::KeyPress::tabKey },
                { "delete", juce::KeyPress::deleteKey },
                { "backspace", juce::KeyPress::backspaceKey },
                { "insert", juce::KeyPress::insertKey },
                { "up", juce::KeyPress::upKey },
                { "down", juce::KeyPress::downKey },
                { "left", juce::KeyPress::leftKey },
                { "right", juce::KeyPress::rightKey },
                { "page-up", juce::KeyPress::pageUpKey },
                { "page-down", juce::KeyPress::pageDownKey },
                { "home", juce::KeyPress::homeKey },
                { "end", juce::KeyPress::endKey },
                { "num-pad-add", juce::KeyPress::numberPadAdd },
                { "num-pad-subtract", juce::KeyPress::numberPadSubtract },
                { "num-pad-multiply", juce::KeyPress::numberPadMultiply },
                { "num-pad-divide", juce::KeyPress::numberPadDivide },
                { "num-pad-separator", juce::KeyPress::numberPadSeparator },
                { "num-pad-decimal-point", juce::KeyPress::numberPadDecimalPoint },
                { "num-pad-equals", juce::KeyPress::numberPadEquals },
                { "num-pad-delete", juce::KeyPress::numberPadDelete },
                { "play", juce::KeyPress::playKey },
                { "stop", juce::KeyPress::stopKey },
                { "fast-forward", juce::KeyPress::fastForwardKey },
                { "rewind", juce::KeyPress::rewindKey },
            };

            // The function keys' constants are not consecutive on every platform.
            const int functionKeys[] = {
                juce::KeyPress::F1Key,  juce::KeyPress::F2Key,  juce::KeyPress::F3Key,  juce::KeyPress::F4Key,
                juce::KeyPress::F5Key,  juce::KeyPress::F6Key,  juce::KeyPress::F7Key,  juce::KeyPress::F8Key,
                juce::KeyPress::F9Key,  juce::KeyPress::F10Key, juce::KeyPress::F11Key, juce::KeyPress::F12Key,
                juce::KeyPress::F13Key, juce::KeyPress::F14Key, juce::KeyPress::F15Key, juce::KeyPress::F16Key,
                juce::KeyPress::F17Key, juce::KeyPress::F18Key, juce::KeyPress::F19Key, juce::KeyPress::F20Key,
                juce::KeyPress::F21Key, juce::KeyPress::F22Key, juce::KeyPress::F23Key, juce::KeyPress::F24Key,
                juce::KeyPress::F25Key, juce::KeyPress::F26Key, juce::KeyPress::F27Key, juce::KeyPress::F28Key,
                juce::KeyPress::F29Key, juce::KeyPress::F30Key, juce::KeyPress::F31Key, juce::KeyPress::F32Key,
                juce::KeyPress::F33Key, juce::KeyPress::F34Key, juce::KeyPress::F35Key,
            };

            // Element i is named "F" followed by i + 1: element 0 becomes "F1" and element 34
            // becomes "F35".
            for (int i = 0; i < static_cast<int> (std::size (functionKeys)); ++i)
                table.emplace ("F" + juce::String (i + 1), functionKeys[i]);

            const int numberPadDigits[] = {
                juce::KeyPress::numberPad0, juce::KeyPress::numberPad1, juce::KeyPress::numberPad2,
                juce::KeyPress::numberPad3, juce::KeyPress::numberPad4, juce::KeyPress::numberPad5,
                juce::KeyPress::numberPad6, juce::KeyPress::numberPad7, juce::KeyPress::numberPad8,
                juce::KeyPress::numberPad9,
            };

            // Number-pad digits count from zero: element 3 becomes "num-pad-3".
            for (int i = 0; i < static_cast<int> (std::size (numberPadDigits)); ++i)
                table.emplace ("num-pad-" + juce::String (i), numberPadDigits[i]);

            return table;
        }();

        return values;
    }
} // namespace

int mapKeyCode (const juce::String& keyName)
{
    const auto& values = keyCodesByName();

    // The lookup is case-sensitive: "Escape" misses the table and goes on to the first-character
    // path below.
    if (const auto found = values.find (keyName); found != values.end())
        return found->second;

    // Any other text names the key of its first character; the driver sends single characters.
    return static_cast<int> (keyName[0] & 0xff);
}

juce::ModifierKeys mapModifierKeys (const juce::String& modifiers)
{
    int flags = 0;

    // These are substring tests, so the words may come in any order with any separator.
    // "shift+command" sets both flags, and an unknown word sets none.
    if (modifiers.contains ("shift"))
        flags |= juce::ModifierKeys::shiftModifier;

    if (modifiers.contains ("control"))
        flags |= juce::ModifierKeys::ctrlModifier;

    if (modifiers.contains ("alt"))
        flags |= juce::ModifierKeys::altModifier;

    if (modifiers.contains ("command"))
        flags |= juce::ModifierKeys::commandModifier;

    return juce::ModifierKeys (flags);
}

juce::KeyPress constructKeyPress (const juce::String& keyName, const juce::String& modifiers)
{
    // The third argument is the text character, left at 0, so the key press carries only a key
    // code and modifiers.
    return juce::KeyPress (mapKeyCode (keyName), mapModifierKeys (modifiers), 0);
}

} // namespace trelvane::e2e
