#include "base-components/Colours.h"

namespace kalmora::colours
{

juce::Colour parse (const juce::String& text)
{
    // Padding with "F" on the left makes a six-digit text opaque and leaves eight digits alone.
    return juce::Colour::fromString (text.removeCharacters ("#").paddedLeft ('F', 8));
}

} // namespace kalmora::colours
