/*
 * Turns text or the system's user settings into a language and region pair.
 */
#include "localisation/Locale.h"

#include <trelvane/SystemLocale.h>

namespace kalmora
{

std::optional<Locale> Locale::fromHyphenatedString (const juce::String& text)
{
    const auto hyphen = text.indexOfChar ('-');

    // "pt-BR" gives "pt" and "BR"; text with no hyphen, or with a second one, gives nothing.
    if (hyphen < 0 || text.indexOfChar (hyphen + 1, '-') >= 0)
        return std::nullopt;

    return Locale { text.substring (0, hyphen), text.substring (hyphen + 1) };
}

Locale getUserLocale()
{
    const auto codes = trelvane::getUserLocaleCodes();
    return { codes.language, codes.region };
}

} // namespace kalmora
