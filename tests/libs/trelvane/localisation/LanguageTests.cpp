/*
 * Checks how names and locale tags map to Language values, how "auto" stands for the system
 * language read from the locale environment, and how LanguageDetector picks a language. Arguments
 * of the form --language= are tried first, then the system language, then English.
 * ScopedLocaleEnvironment and ScopedCommandLine supply these inputs for each test. The table test
 * checks that the name map and the predicate map both cover 16 languages, that names are distinct,
 * and that each sample tag matches exactly one predicate.
 */
#include "ScopedLocaleEnvironment.h"

#include <testsupport/ScopedCommandLine.h>
#include <trelvane/Language.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>

namespace
{

using trelvane::Language;

struct TextCase
{
    const char* text;
    std::optional<Language> expected;
};

// gtest prints this for a parameter, so a failing case shows the text it was given.
void PrintTo (const TextCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\"";
}

class ToLanguage : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (ToLanguage, NamesAndTagsGiveTheirLanguage)
{
    EXPECT_EQ (trelvane::toLanguage (GetParam().text), GetParam().expected);
}

// English names must match exactly, including case, so "german" fails. Tags match by language plus
// region or script, so "de-AT" and "en-GB" resolve and "zh-Hans-SG" counts as simplified. A bare
// "pt" or "zh" is ambiguous and gives nothing, while a bare "sv" resolves. The tag case matters,
// since "DE-de" gives nothing.
INSTANTIATE_TEST_SUITE_P (
    Texts, ToLanguage,
    ::testing::Values (TextCase { "German", Language::german },
                       TextCase { "de-AT", Language::german },
                       TextCase { "Brazilian Portuguese", Language::brazilianPortuguese },
                       TextCase { "Traditional Chinese", Language::traditionalChinese },
                       TextCase { "pt-BR", Language::brazilianPortuguese },
                       TextCase { "pt-PT", Language::portuguese },
                       TextCase { "zh-CN", Language::simplifiedChinese },
                       TextCase { "zh-Hans-SG", Language::simplifiedChinese },
                       TextCase { "zh-TW", Language::traditionalChinese },
                       TextCase { "zh-Hant-TW", Language::traditionalChinese },
                       TextCase { "en-GB", Language::english },
                       TextCase { "sv", Language::swedish },
                       TextCase { "pt", std::nullopt },
                       TextCase { "zh", std::nullopt },
                       TextCase { "german", std::nullopt },
                       TextCase { "DE-de", std::nullopt },
                       TextCase { "ru-RU", std::nullopt },
                       TextCase { "", std::nullopt }));

TEST (LanguageTables, EveryLanguageHasItsOwnNameAndNoTagPassesTwoPredicates)
{
    const auto& names = trelvane::getLanguageNameMap();
    const auto& predicates = trelvane::getLanguagePredicateMap();

    // The library supports exactly 16 languages, and both tables must list all of them.
    ASSERT_EQ (names.size(), 16u);
    ASSERT_EQ (predicates.size(), 16u);
    EXPECT_EQ (names.at (Language::simplifiedChinese), "Simplified Chinese");
    EXPECT_EQ (names.at (Language::swedish), "Swedish");

    std::set<juce::String> distinct;
    for (const auto& [language, name] : names)
        distinct.insert (name);
    EXPECT_EQ (distinct.size(), names.size());

    // Each tag must be accepted by exactly one predicate, which keeps the pt-PT/pt-BR and
    // zh-Hans/zh-Hant pairs from overlapping.
    for (const auto* tag : { "cs-CZ", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JP", "ko-KR", "nl-NL",
                             "pl-PL", "en-US", "sv-SE", "pt-PT", "pt-BR", "zh-CN", "zh-Hans", "zh-TW", "zh-Hant" })
    {
        auto accepted = 0;
        for (const auto& [language, accepts] : predicates)
            accepted += accepts (tag) ? 1 : 0;
        EXPECT_EQ (accepted, 1) << tag;
    }
}

TEST (ToLanguage, AutoStandsForTheSystemDisplayLanguage)
{
    // A known system language is supplied through the first locale value only.
    const localisationtests::ScopedLocaleEnvironment environment ("sv_SE.UTF-8", "", "");

    EXPECT_EQ (trelvane::toLanguage ("auto"), Language::swedish);
    EXPECT_EQ (trelvane::findSystemLanguage(), Language::swedish);
}

TEST (ToLanguage, AutoIsReplacedOnlyOnce)
{
    // The environment itself reads "auto"; the replacement happens once and is not resolved again,
    // so the result is nothing.
    const localisationtests::ScopedLocaleEnvironment environment ("auto", "", "");

    EXPECT_EQ (trelvane::toLanguage ("auto"), std::nullopt);
}

TEST (FindSystemLanguage, ReadsTheLinuxLocaleCodes)
{
    // Only the third locale value is set, and "zh_TW" is read as traditional Chinese.
    const localisationtests::ScopedLocaleEnvironment environment ("", "", "zh_TW.UTF-8");

    EXPECT_EQ (trelvane::findSystemLanguage(), Language::traditionalChinese);
}

struct ArgumentsCase
{
    std::vector<std::string> arguments;
    std::optional<Language> fromArguments;
    Language chosen;
};

void PrintTo (const ArgumentsCase& c, std::ostream* os)
{
    for (const auto& argument : c.arguments)
        *os << argument << " ";
}

class LanguageDetectorArguments : public ::testing::TestWithParam<ArgumentsCase>
{
};

TEST_P (LanguageDetectorArguments, TheFirstArgumentThatNamesALanguageDecides)
{
    // A system language the library does not know, so the fallback is English.
    const localisationtests::ScopedLocaleEnvironment environment ("", "", "ru_RU.UTF-8");
    const testsupport::ScopedCommandLine commandLine (GetParam().arguments);

    EXPECT_EQ (trelvane::LanguageDetector::getLanguageFromArguments(), GetParam().fromArguments);
    EXPECT_EQ (trelvane::LanguageDetector::getLanguage(), GetParam().chosen);
}

// The first argument whose value resolves decides, so unrecognised values such as "Klingon" are
// skipped and "fr-CA" resolves to French. The option must be written in lower case with "=" and
// must open the argument; a value given as the next argument is not read.
INSTANTIATE_TEST_SUITE_P (
    Arguments, LanguageDetectorArguments,
    ::testing::Values (ArgumentsCase { { "--language=Korean" }, Language::korean, Language::korean },
                       ArgumentsCase { { "--language=fr-CA" }, Language::french, Language::french },
                       ArgumentsCase { { "--language=Klingon", "--language=ja" }, Language::japanese, Language::japanese },
                       ArgumentsCase { { "--language=--language=Polish" }, Language::polish, Language::polish },
                       ArgumentsCase { { "--language", "Korean" }, std::nullopt, Language::english },
                       ArgumentsCase { { "--Language=Korean" }, std::nullopt, Language::english },
                       ArgumentsCase { { "x--language=Korean" }, std::nullopt, Language::english },
                       ArgumentsCase { {}, std::nullopt, Language::english }));

TEST (LanguageDetector, WithoutAnArgumentTheSystemLanguageDecides)
{
    const localisationtests::ScopedLocaleEnvironment environment ("", "de_CH.UTF-8", "");
    // Klingon names no language, so the second locale value, de_CH, decides.
    const testsupport::ScopedCommandLine commandLine ({ "--language=Klingon" });

    EXPECT_EQ (trelvane::LanguageDetector::getLanguage(), Language::german);
}

TEST (LanguageDetector, AutoInAnArgumentMeansTheSystemLanguage)
{
    const localisationtests::ScopedLocaleEnvironment environment ("it_IT", "", "");
    // "auto" in the argument is already resolved by getLanguageFromArguments to the system
    // language.
    const testsupport::ScopedCommandLine commandLine ({ "--language=auto" });

    EXPECT_EQ (trelvane::LanguageDetector::getLanguageFromArguments(), Language::italian);
}

} // namespace
