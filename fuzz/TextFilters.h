// What the fuzz targets leave out of the texts they hand the framework's parsers.
#pragma once

#include <juce_core/juce_core.h>

namespace fuzz
{

/** The framework's number reading gathers digits in signed integers without a bound: an exponent's
    overflow from the tenth digit on, an integer's from the nineteenth; such inputs would only find
    that. Counted on the decoded text, because the framework decodes a stray byte of a broken UTF-8
    sequence to an ASCII character. */
inline bool hasOverlongDigitRun (const juce::String& text)
{
    int run = 0;
    for (auto character = text.getCharPointer(); ! character.isEmpty();)
        if ((run = juce::CharacterFunctions::isDigit (character.getAndAdvance()) ? run + 1 : 0) >= 10)
            return true;

    return false;
}

} // namespace fuzz
