/*
 * Tests how a Locale is parsed from a hyphenated code, how Localisation maps a Locale to one of
 * the supported languages, and how the system language is found from the LC_ALL, LC_MESSAGES and
 * LANG variables. Each table of cases runs through a parameterised gtest suite. PrintTo overloads
 * make a failing case name its input. The environment cases set the three variables through one
 * ScopedLocaleEnvironment per test.
 */
#include <ScopedLocaleEnvironment.h>
#include <localisation/Localisation.h>

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

namespace kalmora
{

// Lets gtest print a Locale as {"language", "region"} in failure messages. It sits in namespace
// kalmora so that argument-dependent lookup finds it for Locale values.
void PrintTo (const Locale& locale, std::ostream* os)
{
    *os << "{\"" << locale.language << "\", \"" << locale.region << "\"}";
}

} // namespace kalmora

namespace
{

using kalmora::Language;
using kalmora::Locale;

// An input text and the Locale it should parse to, or nullopt when it must be rejected.
struct HyphenatedCase
{
    const char* text;
    std::optional<Locale> expected;
};

// Prints only the text, which is enough to tell the cases apart.
void PrintTo (const HyphenatedCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\"";
}

class LocaleFromHyphenatedString : public ::testing::TestWithParam<HyphenatedCase>
{
};

TEST_P (LocaleFromHyphenatedString, NeedsExactlyTwoParts)
{
    EXPECT_EQ (Locale::fromHyphenatedString (GetParam().text), GetParam().expected);
}

// Splits on exactly one hyphen and lets either side be empty, so "-" gives two empty parts. No
// hyphen, a second hyphen, an empty text or an underscore in place of the hyphen all give nullopt.
INSTANTIATE_TEST_SUITE_P (Texts, LocaleFromHyphenatedString,
                          ::testing::Values (HyphenatedCase { "de-DE", Locale { "de", "DE" } },
                                             HyphenatedCase { "pt-BR", Locale { "pt", "BR" } },
                                             HyphenatedCase { "-DE", Locale { "", "DE" } },
                                             HyphenatedCase { "de-", Locale { "de", "" } },
                                             HyphenatedCase { "-", Locale { "", "" } },
                                             HyphenatedCase { "de", std::nullopt },
                                             HyphenatedCase { "", std::nullopt },
                                             HyphenatedCase { "de-DE-x", std::nullopt },
                                             HyphenatedCase { "de--DE", std::nullopt },
                                             HyphenatedCase { "de_DE", std::nullopt }));

// A locale and the supported language it should map to, or nullopt when none applies.
struct LocaleCase
{
    Locale locale;
    std::optional<Language> expected;
};

// Prints the case by its locale alone.
void PrintTo (const LocaleCase& c, std::ostream* os)
{
    kalmora::PrintTo (c.locale, os);
}

class ParseLocale : public ::testing::TestWithParam<LocaleCase>
{
};

TEST_P (ParseLocale, TheLanguageCodeDecidesAndTheRegionOnlyChoosesAmongItsCandidates)
{
    EXPECT_EQ (kalmora::Localisation::parseLocale (GetParam().locale), GetParam().expected);
}

// The language code must match exactly and in lower case, so "DE" and "de-DE" fail. The region
// matters only for Portuguese: exactly "BR" gives Brazilian Portuguese, while "PT", "AO", an empty
// region and a lower-case "br" all give Portuguese. For other languages the region is ignored, so
// ("de", "BR") is German. English, Russian and an empty language give nullopt.
INSTANTIATE_TEST_SUITE_P (
    Locales, ParseLocale,
    ::testing::Values (LocaleCase { { "pt", "BR" }, kalmora::brazilianPortuguese },
                       LocaleCase { { "pt", "PT" }, kalmora::portuguese },
                       LocaleCase { { "pt", "AO" }, kalmora::portuguese },
                       LocaleCase { { "pt", "" }, kalmora::portuguese },
                       LocaleCase { { "pt", "br" }, kalmora::portuguese },
                       LocaleCase { { "de", "BR" }, kalmora::german },
                       LocaleCase { { "de", "PT" }, kalmora::german },
                       LocaleCase { { "zh", "TW" }, kalmora::chinese },
                       LocaleCase { { "cs", "CZ" }, kalmora::czech },
                       LocaleCase { { "es", "MX" }, kalmora::spanish },
                       LocaleCase { { "fi", "FI" }, kalmora::finnish },
                       LocaleCase { { "fr", "CA" }, kalmora::french },
                       LocaleCase { { "it", "IT" }, kalmora::italian },
                       LocaleCase { { "ja", "JP" }, kalmora::japanese },
                       LocaleCase { { "ko", "KR" }, kalmora::korean },
                       LocaleCase { { "nl", "BE" }, kalmora::dutch },
                       LocaleCase { { "pl", "PL" }, kalmora::polish },
                       LocaleCase { { "sv", "FI" }, kalmora::swedish },
                       LocaleCase { { "en", "US" }, std::nullopt },
                       LocaleCase { { "ru", "RU" }, std::nullopt },
                       LocaleCase { { "DE", "DE" }, std::nullopt },
                       LocaleCase { { "de-DE", "" }, std::nullopt },
                       LocaleCase { { "", "BR" }, std::nullopt },
                       LocaleCase { {}, std::nullopt }));

struct EnvironmentCase
{
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::optional<Language> expected;
};

void PrintTo (const EnvironmentCase& c, std::ostream* os)
{
    *os << "LC_ALL=\"" << c.lcAll << "\" LC_MESSAGES=\"" << c.lcMessages << "\" LANG=\"" << c.lang << "\"";
}

class FindSystemLanguage : public ::testing::TestWithParam<EnvironmentCase>
{
};

TEST_P (FindSystemLanguage, ReadsTheLocaleCodesOfTheEnvironment)
{
    const auto& c = GetParam();
    const localisationtests::ScopedLocaleEnvironment environment (c.lcAll, c.lcMessages, c.lang);

    EXPECT_EQ (kalmora::Localisation::findSystemLanguage(), c.expected);
}

// LC_ALL comes before LC_MESSAGES, which comes before LANG: "fr_FR.UTF-8" in LC_ALL gives French
// although LANG is German. An empty value counts as unset. The encoding and the modifier after the
// code are dropped, so "zh_CN.GB18030@x" is Chinese, and a bare "sv" still resolves. "C", "POSIX",
// an empty value and English give nullopt.
INSTANTIATE_TEST_SUITE_P (
    Environments, FindSystemLanguage,
    ::testing::Values (EnvironmentCase { "", "", "de_DE.UTF-8", kalmora::german },
                       EnvironmentCase { "", "", "pt_BR", kalmora::brazilianPortuguese },
                       EnvironmentCase { "", "", "pt_PT.UTF-8", kalmora::portuguese },
                       EnvironmentCase { "", "", "sv", kalmora::swedish },
                       EnvironmentCase { "", "", "zh_CN.GB18030@x", kalmora::chinese },
                       EnvironmentCase { "fr_FR.UTF-8", "", "de_DE.UTF-8", kalmora::french },
                       EnvironmentCase { "", "ja_JP.UTF-8", "de_DE.UTF-8", kalmora::japanese },
                       EnvironmentCase { "", "", "en_US.UTF-8", std::nullopt },
                       EnvironmentCase { "", "", "C", std::nullopt },
                       EnvironmentCase { "", "", "POSIX", std::nullopt },
                       EnvironmentCase { "", "", "", std::nullopt }));

TEST (UserLocale, IsTheEnvironmentsCodesAndLeavesTheProcessLocaleAsItWas)
{
    // C.UTF-8 exists everywhere, so a switch to the user's locale would succeed and show.
    const localisationtests::ScopedLocaleEnvironment environment ("C.UTF-8", "", "");
    // Captures the process locale so the last check can show that reading the user's locale did
    // not switch it.
    const std::string before = std::setlocale (LC_ALL, nullptr);

    // With only C.UTF-8 set, the expected user locale is empty, and so no supported language
    // follows from it.
    EXPECT_EQ (kalmora::getUserLocale(), Locale {});
    EXPECT_EQ (kalmora::Localisation::findSystemLanguage(), std::nullopt);

    EXPECT_EQ (std::setlocale (LC_ALL, nullptr), before);
}

TEST (UserLocale, KeepsTheCodesCase)
{
    const localisationtests::ScopedLocaleEnvironment environment ("", "", "pt_BR.UTF-8");

    // The region stays "BR" in upper case and the encoding suffix is dropped. The ParseLocale "br"
    // case shows that this case decides Brazilian Portuguese.
    EXPECT_EQ (kalmora::getUserLocale(), (Locale { "pt", "BR" }));
}

} // namespace
