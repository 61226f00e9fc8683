/*
 * Tests how trelvane derives language and region codes from the locale variables. It covers the
 * pure localeCodesFromEnvironment over given texts, and getUserLocaleCodes and
 * getSystemDisplayLanguage over the real environment set through ScopedLocaleEnvironment.
 */
#include "ScopedLocaleEnvironment.h"

#include <trelvane/SystemLocale.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{

struct EnvironmentCase
{
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    trelvane::LocaleCodes expected;
};

// Lets gtest name a failing case by its three variables.
void PrintTo (const EnvironmentCase& c, std::ostream* os)
{
    *os << "LC_ALL=\"" << c.lcAll << "\" LC_MESSAGES=\"" << c.lcMessages << "\" LANG=\"" << c.lang << "\"";
}

class LocaleCodesFromEnvironment : public ::testing::TestWithParam<EnvironmentCase>
{
};

TEST_P (LocaleCodesFromEnvironment, TakeTheFirstNonEmptyVariableWithoutEncodingOrModifier)
{
    const auto& c = GetParam();

    const auto codes = trelvane::localeCodesFromEnvironment (c.lcAll, c.lcMessages, c.lang);

    EXPECT_EQ (codes.language, c.expected.language);
    EXPECT_EQ (codes.region, c.expected.region);
}

// The first non-empty variable wins, in the order LC_ALL, LC_MESSAGES, LANG. Anything from a '.'
// or '@' on is dropped, so "zh_CN.GB18030@x" gives {"zh","CN"}. C, POSIX, C.UTF-8, an empty text
// and a text without a language part give empty codes. A chosen "C" does not fall through to LANG.
INSTANTIATE_TEST_SUITE_P (
    Values, LocaleCodesFromEnvironment,
    ::testing::Values (EnvironmentCase { "", "", "de_DE.UTF-8", { "de", "DE" } },
                       EnvironmentCase { "", "", "pt_BR", { "pt", "BR" } },
                       EnvironmentCase { "", "", "sv", { "sv", "" } },
                       EnvironmentCase { "", "", "zh_CN.GB18030@x", { "zh", "CN" } },
                       EnvironmentCase { "", "", "de_AT@euro", { "de", "AT" } },
                       EnvironmentCase { "", "", "C", {} },
                       EnvironmentCase { "", "", "POSIX", {} },
                       EnvironmentCase { "", "", "C.UTF-8", {} },
                       EnvironmentCase { "", "", "", {} },
                       EnvironmentCase { "", "", "_DE", {} },
                       EnvironmentCase { "fr_FR.UTF-8", "", "de_DE.UTF-8", { "fr", "FR" } },
                       EnvironmentCase { "", "it_IT", "de_DE", { "it", "IT" } },
                       EnvironmentCase { "ja_JP", "it_IT", "de_DE", { "ja", "JP" } },
                       EnvironmentCase { "C", "", "de_DE.UTF-8", {} }));

TEST (UserLocaleCodes, ComeFromTheEnvironment)
{
    // LC_ALL is empty, so LC_MESSAGES decides over LANG; the display language joins the two codes
    // with a hyphen.
    const localisationtests::ScopedLocaleEnvironment environment ("", "nl_BE.UTF-8", "de_DE.UTF-8");

    EXPECT_EQ (trelvane::getUserLocaleCodes(), (trelvane::LocaleCodes { "nl", "BE" }));
    EXPECT_EQ (trelvane::getSystemDisplayLanguage(), "nl-BE");
}

TEST (UserLocaleCodes, AskingLeavesTheProcessLocaleAsItWas)
{
    // C.UTF-8 is a locale every system has, so switching to it would succeed if anything tried.
    const localisationtests::ScopedLocaleEnvironment environment ("C.UTF-8", "", "");
    // A null locale only queries; the result is copied because a later setlocale call may
    // overwrite the returned text.
    const std::string before = std::setlocale (LC_ALL, nullptr);

    trelvane::getUserLocaleCodes();
    trelvane::getSystemDisplayLanguage();

    EXPECT_EQ (std::setlocale (LC_ALL, nullptr), before);
}

} // namespace
