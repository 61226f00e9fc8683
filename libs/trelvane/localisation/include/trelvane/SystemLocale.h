#pragma once

#include <juce_core/juce_core.h>

namespace trelvane
{

/** A language code and a region code as a locale names them ("de", "DE"); either may be empty. */
struct LocaleCodes
{
    juce::String language;
    juce::String region;

    bool operator== (const LocaleCodes&) const = default;
};

/** The codes of the locale that messages are shown in, given the texts of LC_ALL, LC_MESSAGES and LANG:
    the first non-empty one, read as language[_REGION][.encoding][@modifier]. "C" and "POSIX" name no
    language and give empty codes, as does a text with no language before its "_". Codes keep their case. */
LocaleCodes localeCodesFromEnvironment (const juce::String& lcAll, const juce::String& lcMessages,
                                        const juce::String& lang);

/** The user's language and region codes. On Linux and BSD they come from the environment, because the
    framework reports names there ("German", "Germany") and switches the process's C locale to find
    them; elsewhere they are the framework's user language and region. Any thread. */
LocaleCodes getUserLocaleCodes();

/** The system's display language as a language tag ("de-DE", "zh-Hant-TW", "sv"). On Linux and BSD it
    is made of the codes above, as the framework's own answer there is made of names; elsewhere it is
    the framework's display language. Any thread. */
juce::String getSystemDisplayLanguage();

} // namespace trelvane
