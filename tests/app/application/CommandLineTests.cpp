/*
 * Tests that CommandLine, built from an executable name and one argument string, splits that
 * string at white space while stripping surrounding quotes, and that findLanguage takes its answer
 * only from the first exact --locale=xx-YY argument.
 */
#include <application/CommandLine.h>

#include <gtest/gtest.h>

namespace
{

using kalmora::CommandLine;
using kalmora::Language;

TEST (CommandLine, TheFirstLocaleOptionNamesTheLanguageOrLeavesItToTheSystem)
{
    // Each case pairs a raw argument string with the expected language; nullopt means no language
    // is chosen, so the system decides.
    struct Case
    {
        const char* arguments;
        std::optional<Language> language;
    };

    const Case cases[] {
        { "", std::nullopt },
        { "--locale=de-DE", Language::german },
        { "--locale=pt-BR", Language::brazilianPortuguese },
        { "--locale=pt-PT", Language::portuguese },
        { "--locale=fr-CA", Language::french },
        { "--bypass-updater --locale=ja-JP --request-feedback", Language::japanese },
        { "\"--locale=sv-SE\"", Language::swedish },
        // English has no translation: the system decides.
        { "--locale=en-GB", std::nullopt },
        { "--locale=ru-RU", std::nullopt },
        // Unusable forms.
        { "--locale=pt", std::nullopt },
        { "--locale=de-DE-x", std::nullopt },
        { "--locale de-DE", std::nullopt },
        { "--locale", std::nullopt },
        { "--locale=", std::nullopt },
        { "--locale=DE-de", std::nullopt },
        { "--locale=-DE", std::nullopt },
        { "--locale==de-DE", std::nullopt },
        { "--Locale=de-DE", std::nullopt },
        { "--locales=de-DE", std::nullopt },
        { "-locale=de-DE", std::nullopt },
        { "locale=de-DE", std::nullopt },
        // The first occurrence decides, even when it is unusable.
        { "--locale=fr-FR --locale=de-DE", Language::french },
        { "--locale=pt --locale=de-DE", std::nullopt },
        { "--locale --locale=de-DE", std::nullopt },
        { "--locales=it-IT --locale=de-DE", Language::german },
    };

    // The argument text is streamed on failure so the failing row can be found among the cases.
    for (const auto& c : cases)
        EXPECT_EQ (CommandLine ("Kalmora Zez", c.arguments).findLanguage(), c.language) << c.arguments;
}

TEST (CommandLine, SplitsTheTextAtWhiteSpaceRespectingQuotes)
{
    // The double space checks that a run of white space yields no empty argument, and both double
    // and single quotes are stripped.
    const CommandLine commandLine ("Kalmora Zez", "--bypass-updater  \"--locale=de-DE\" '--e2e-test-port=4000'");
    const auto& arguments = commandLine.getArguments();

    EXPECT_EQ (arguments.executableName, "Kalmora Zez");
    // ASSERT rather than EXPECT, so a wrong count stops the test before the indexing below reads
    // past the end.
    ASSERT_EQ (arguments.size(), 3);
    EXPECT_EQ (arguments[0].text, "--bypass-updater");
    EXPECT_EQ (arguments[1].text, "--locale=de-DE");
    EXPECT_EQ (arguments[2].text, "--e2e-test-port=4000");
}

} // namespace
