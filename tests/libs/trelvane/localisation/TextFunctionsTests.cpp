/*
 * Tests the text helpers. formatString fills positional placeholders or named {key} slots.
 * isValidUuid, isLocalisationUUID and identifierToUuid must agree on every text. Positional and
 * UUID cases are parameter tables with PrintTo overloads, so a failure names its input.
 */
#include <trelvane/TextFunctions.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace
{

struct PlaceholderCase
{
    const char* text;
    std::vector<const char*> values; // not a StringArray: the framework counts those left at exit as leaks
    const char* placeholder;
    const char* expected;
};

void PrintTo (const PlaceholderCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\" with \"" << c.placeholder << "\"";
}

class FormatStringWithPlaceholder : public ::testing::TestWithParam<PlaceholderCase>
{
};

TEST_P (FormatStringWithPlaceholder, FillsTheOccurrencesFromTheLeft)
{
    const auto& c = GetParam();
    // Built inside the test, so the StringArray is gone before exit, as the comment on values
    // requires.
    const juce::StringArray values (c.values.data(), static_cast<int> (c.values.size()));

    EXPECT_EQ (trelvane::formatString (c.text, values, c.placeholder), juce::String (c.expected));
}

// Values fill placeholders from the left: extra values are ignored, and a missing one leaves its
// placeholder. Matching is case-sensitive. Scanning resumes after each inserted value, so "%s-%s"
// with {"%s","b"} gives "%s-b".
INSTANTIATE_TEST_SUITE_P (
    Cases, FormatStringWithPlaceholder,
    ::testing::Values (PlaceholderCase { "%s of %s", { "1", "2" }, "%s", "1 of 2" },
                       PlaceholderCase { "%s of %s", { "1" }, "%s", "1 of %s" },
                       PlaceholderCase { "%s", { "1", "2" }, "%s", "1" },
                       PlaceholderCase { "no placeholder", { "1" }, "%s", "no placeholder" },
                       PlaceholderCase { "%S and %s", { "x" }, "%s", "%S and x" },
                       // A value that holds the placeholder is not filled in turn.
                       PlaceholderCase { "%s-%s", { "%s", "b" }, "%s", "%s-b" }));

TEST (FormatString, AnEmptyPlaceholderIsACallerError)
{
    EXPECT_THROW (trelvane::formatString ("text", juce::StringArray { "1" }, ""), std::invalid_argument);
}

TEST (FormatString, NamedReplacementsTakeTheFirstOccurrenceOfTheirKeyInBraces)
{
    // Each pair replaces the first {key} still present. One pair for a repeated key leaves the
    // later occurrence, while two pairs with that key fill both in turn, giving "1 and 2". Keys
    // match case-sensitively, and a key absent from the text changes nothing.
    EXPECT_EQ (trelvane::formatString ("{a} and {b} and {a}", { { "a", "1" }, { "b", "2" } }), "1 and 2 and {a}");
    EXPECT_EQ (trelvane::formatString ("{a} and {a}", { { "a", "1" }, { "a", "2" } }), "1 and 2");
    EXPECT_EQ (trelvane::formatString ("{A} a {a}", { { "a", "x" } }), "{A} a x");
    EXPECT_EQ (trelvane::formatString ("{missing}", { { "other", "x" } }), "{missing}");
}

struct UuidCase
{
    const char* text;
    bool valid;
};

void PrintTo (const UuidCase& c, std::ostream* os)
{
    *os << "\"" << c.text << "\"";
}

class UuidTexts : public ::testing::TestWithParam<UuidCase>
{
};

TEST_P (UuidTexts, AreLocalisationIdsOnlyInTheirHyphenatedForm)
{
    const auto& c = GetParam();

    // All three functions must give the same verdict for each text.
    EXPECT_EQ (trelvane::isValidUuid (c.text), c.valid);
    EXPECT_EQ (trelvane::isLocalisationUUID (c.text), c.valid);
    EXPECT_EQ (trelvane::identifierToUuid (c.text).has_value(), c.valid);
}

// Only the hyphenated 8-4-4-4-12 hex form passes, in either case. The third group's first digit
// may be 4 or 5 but not 6, and the fourth group's a or b but not c. Missing hyphens, braces, a
// short or long last group and a non-hex digit all fail.
INSTANTIATE_TEST_SUITE_P (
    Texts, UuidTexts,
    ::testing::Values (UuidCase { "123e4567-e89b-42d3-a456-426614174000", true },
                       UuidCase { "123E4567-E89B-42D3-A456-426614174000", true },
                       UuidCase { "00000000-0000-0000-0000-000000000000", true },
                       UuidCase { "123e4567-e89b-52d3-b456-426614174000", true },
                       UuidCase { "123e4567-e89b-62d3-a456-426614174000", false }, // version 6
                       UuidCase { "123e4567-e89b-42d3-c456-426614174000", false }, // variant c
                       UuidCase { "123e4567e89b42d3a456426614174000", false },
                       UuidCase { "{123e4567-e89b-42d3-a456-426614174000}", false },
                       UuidCase { "123e4567-e89b-42d3-a456-42661417400", false },
                       UuidCase { "123e4567-e89b-42d3-a456-4266141740000", false },
                       UuidCase { "123e4567-e89b-42d3-a456-42661417400g", false },
                       UuidCase { "Settings", false },
                       UuidCase { "", false }));

TEST (IdentifierToUuid, GivesTheUuidTheTextNames)
{
    // Mixed-case input parses, and toDashedString returns it in lower case.
    const auto uuid = trelvane::identifierToUuid ("123E4567-e89b-42d3-a456-426614174000");

    ASSERT_TRUE (uuid.has_value());
    EXPECT_EQ (uuid->toDashedString(), "123e4567-e89b-42d3-a456-426614174000");
}

} // namespace
