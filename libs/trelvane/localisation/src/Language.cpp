/*
 * Maps texts to the library's languages and picks the language to use. Two tables, each built on
 * first use, give every language a display name and a test on language tags. toLanguage tries the
 * names first, then the tag tests, and resolves "auto" through the system display language.
 * LanguageDetector takes a "--language=" argument first, then the system language, then English.
 */
#include "trelvane/Language.h"

#include "trelvane/SystemLocale.h"

#include <trelvane/CommandLine.h>

namespace trelvane
{

const std::map<Language, juce::String>& getLanguageNameMap()
{
    static const std::map<Language, juce::String> names {
        { Language::brazilianPortuguese, "Brazilian Portuguese" },
        { Language::simplifiedChinese, "Simplified Chinese" },
        { Language::traditionalChinese, "Traditional Chinese" },
        { Language::czech, "Czech" },
        { Language::dutch, "Dutch" },
        { Language::english, "English" },
        { Language::finnish, "Finnish" },
        { Language::french, "French" },
        { Language::german, "German" },
        { Language::italian, "Italian" },
        { Language::japanese, "Japanese" },
        { Language::korean, "Korean" },
        { Language::polish, "Polish" },
        { Language::portuguese, "Portuguese" },
        { Language::spanish, "Spanish" },
        { Language::swedish, "Swedish" },
    };
    return names;
}

const std::map<Language, LanguagePredicate>& getLanguagePredicateMap()
{
    // The helpers keep only the pointer to the literal they are given. String literals last for
    // the whole program, so the stored predicates stay valid.
    const auto startsWith = [] (const char* prefix)
    { return LanguagePredicate ([prefix] (const juce::String& tag) { return tag.startsWith (prefix); }); };
    const auto equals = [] (const char* whole)
    { return LanguagePredicate ([whole] (const juce::String& tag) { return tag == whole; }); };

    // The map is keyed by Language, so the tests are tried in enumerator order, not in the order
    // written here. Since no tag passes two tests, the order does not change the result.
    static const std::map<Language, LanguagePredicate> predicates {
        { Language::czech, startsWith ("cs") },
        { Language::german, startsWith ("de") },
        { Language::spanish, startsWith ("es") },
        { Language::finnish, startsWith ("fi") },
        { Language::french, startsWith ("fr") },
        { Language::italian, startsWith ("it") },
        { Language::japanese, startsWith ("ja") },
        { Language::korean, startsWith ("ko") },
        { Language::dutch, startsWith ("nl") },
        { Language::polish, startsWith ("pl") },
        { Language::english, startsWith ("en") },
        { Language::swedish, startsWith ("sv") },
        { Language::portuguese, equals ("pt-PT") },
        { Language::brazilianPortuguese, equals ("pt-BR") },
        { Language::simplifiedChinese,
          [] (const juce::String& tag) { return tag == "zh-CN" || tag.startsWith ("zh-Hans"); } },
        { Language::traditionalChinese,
          [] (const juce::String& tag) { return tag == "zh-TW" || tag.startsWith ("zh-Hant"); } },
    };
    return predicates;
}

namespace
{
    std::optional<Language> nameOrTagToLanguage (const juce::String& text)
    {
        // Names are compared exactly: "german" is not a display name, and as a tag it does not
        // start with "de" either.
        for (const auto& [language, name] : getLanguageNameMap())
            if (text == name)
                return language;

        for (const auto& [language, accepts] : getLanguagePredicateMap())
            if (accepts (text))
                return language;

        return std::nullopt;
    }
} // namespace

std::optional<Language> toLanguage (const juce::String& text)
{
    // Replaced once only: a system that calls its own language "auto" names none.
    if (text == "auto")
        return nameOrTagToLanguage (getSystemDisplayLanguage());

    return nameOrTagToLanguage (text);
}

std::optional<Language> findSystemLanguage()
{
    return toLanguage (getSystemDisplayLanguage());
}

std::optional<Language> LanguageDetector::getLanguageFromArguments()
{
    static constexpr auto option = "--language=";

    for (const auto& argument : getCommandLineArguments())
        if (argument.startsWith (option))
            if (const auto language = toLanguage (argument.replace (option, "")))
                return language;

    return std::nullopt;
}

Language LanguageDetector::getLanguage()
{
    if (const auto language = getLanguageFromArguments())
        return *language;

    // For example, with no argument and a system tag of "pt", which no test accepts, the result is
    // English.
    return findSystemLanguage().value_or (Language::english);
}

} // namespace trelvane
