#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <optional>

namespace trelvane
{

/** The languages the maker library can name. */
enum class Language : int
{
    brazilianPortuguese = 0,
    simplifiedChinese = 1,
    traditionalChinese = 2,
    czech = 3,
    dutch = 4,
    english = 5,
    finnish = 6,
    french = 7,
    german = 8,
    italian = 9,
    japanese = 10,
    korean = 11,
    polish = 12,
    portuguese = 13,
    spanish = 14,
    swedish = 15
};

using LanguagePredicate = std::function<bool (const juce::String& languageTag)>;

/** Each language's display name ("Brazilian Portuguese", ...). Built on first use, then constant. */
const std::map<Language, juce::String>& getLanguageNameMap();

/** Each language's test of a language tag ("de-AT" is German, "zh-Hant-TW" Traditional Chinese); no tag
    passes two tests. Built on first use, then constant. */
const std::map<Language, LanguagePredicate>& getLanguagePredicateMap();

/** The language a text names: "auto" stands for the system's display language; otherwise a display
    name, matched exactly, or a language tag that one of the predicates accepts; otherwise none. */
std::optional<Language> toLanguage (const juce::String& text);

/** The language of the system's display language, if the library knows it. */
std::optional<Language> findSystemLanguage();

/** Chooses a language from the program's arguments or the system. Stateless. */
class LanguageDetector
{
public:
    /** The first argument beginning with "--language=" whose rest names a language, if any. */
    static std::optional<Language> getLanguageFromArguments();

    /** The arguments' language, else the system's, else English. */
    static Language getLanguage();
};

} // namespace trelvane
