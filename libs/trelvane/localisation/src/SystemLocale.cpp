/*
 * Derives a language and region code pair for the user, from the POSIX locale variables on Linux
 * and BSD and from the framework's system queries elsewhere.
 */
#include "trelvane/SystemLocale.h"

#include <cstdlib>

namespace trelvane
{

LocaleCodes localeCodesFromEnvironment (const juce::String& lcAll, const juce::String& lcMessages,
                                        const juce::String& lang)
{
    // The first non-empty of LC_ALL, LC_MESSAGES and LANG is used, in that order of precedence.
    const auto& chosen = lcAll.isNotEmpty() ? lcAll : (lcMessages.isNotEmpty() ? lcMessages : lang);

    // Drops any @modifier, then any codeset: "de_AT.UTF-8@euro" becomes "de_AT", giving language
    // "de" and region "AT"; "fr" alone gives an empty region.
    const auto name = chosen.upToFirstOccurrenceOf ("@", false, false).upToFirstOccurrenceOf (".", false, false);

    if (name == "C" || name == "POSIX")
        return {};

    const auto language = name.upToFirstOccurrenceOf ("_", false, false);

    if (language.isEmpty())
        return {};

    return { language, name.fromFirstOccurrenceOf ("_", false, false) };
}

namespace
{
    juce::String environmentValue (const char* name)
    {
        const auto* value = std::getenv (name);
        return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
    }
} // namespace

LocaleCodes getUserLocaleCodes()
{
#if JUCE_LINUX || JUCE_BSD
    return localeCodesFromEnvironment (environmentValue ("LC_ALL"), environmentValue ("LC_MESSAGES"),
                                       environmentValue ("LANG"));
#else
    return { juce::SystemStats::getUserLanguage(), juce::SystemStats::getUserRegion() };
#endif
}

juce::String getSystemDisplayLanguage()
{
#if JUCE_LINUX || JUCE_BSD
    const auto codes = getUserLocaleCodes();
    // Joined with a hyphen, for example "de-AT", or the bare language when there is no region.
    return codes.region.isEmpty() ? codes.language : codes.language + "-" + codes.region;
#else
    return juce::SystemStats::getDisplayLanguage();
#endif
}

} // namespace trelvane
