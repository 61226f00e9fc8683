/*
 * Checks the messages that cross the automation link. Command::fromJson and Command::fromPayload
 * read the driver's text. A command is valid when it has a non-empty type and a non-zero uuid, and
 * invalid when the text does not parse as one JSON object or nests deeper than 64 levels;
 * fromPayload also rejects bytes that are not well-formed UTF-8 anywhere in the payload. Arguments
 * are read by CommandArgument or by identifier, either as text or as the stored value. Response
 * and Event build the application's answers, and their JSON text, with CRLF line ends, two-space
 * indents and data keys sorted by code point, is compared character for character.
 */
#include "trelvane/e2e/Command.h"
#include "trelvane/e2e/Event.h"
#include "trelvane/e2e/Response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using trelvane::e2e::Command;
using trelvane::e2e::CommandArgument;
using trelvane::e2e::Event;
using trelvane::e2e::Response;

// Every accepted spelling of the test uuid must read back as this lower-case dashed form; the zero
// uuid is what toDashedString gives when no usable uuid was read.
constexpr auto dashedUuid = "6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b";
constexpr auto nullUuid = "00000000-0000-0000-0000-000000000000";

// One row per command text. uuid and componentId are patterns for matchesWildcard, so a row can
// accept an argument text whose end varies, such as an object's address.
struct CommandCase
{
    const char* json;
    bool valid;
    const char* type;
    const char* uuid;        // dashed, as a wildcard pattern
    const char* componentId; // the "component-id" argument's text, as a wildcard pattern
};

// What the driver may send, and what the application reads from it. Values of another JSON type
// are read as the framework writes them as text, uuids with the framework's hexadecimal reading.
TEST (Command, CommandTextsGiveTheirValidityTypeUuidAndArgumentText)
{
    // The uuid is accepted in either case, with or without dashes. A number as uuid is read as its
    // text, so 12 fills the first two hex digits and gives 12000000-0000-0000-0000-000000000000,
    // while true or false leaves the zero uuid and the command invalid. A type of 7 or true
    // becomes the text "7" or "1" and still counts. Texts that are not one JSON object give an
    // empty type and the zero uuid.
    const CommandCase cases[] = {
        // uuid forms
        { R"({"type":"quit","uuid":"6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b"})", true, "quit", dashedUuid, "" },
        { R"({"type":"quit","uuid":"6F1C2E3A-4B5D-4E6F-8A9B-0C1D2E3F4A5B"})", true, "quit", dashedUuid, "" },
        { R"({"type":"quit","uuid":"6F1C2E3A4B5D4E6F8A9B0C1D2E3F4A5B"})", true, "quit", dashedUuid, "" },
        { R"({"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"})", true, "quit", dashedUuid, "" },
        { R"({"uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","type":"quit","other":[1,2]})", true, "quit", dashedUuid, "" },
        // missing, empty or zero uuid
        { R"({"type":"quit"})", false, "quit", nullUuid, "" },
        { R"({"type":"quit","uuid":""})", false, "quit", nullUuid, "" },
        { R"({"type":"quit","uuid":null})", false, "quit", nullUuid, "" },
        { R"({"type":"quit","uuid":"00000000-0000-0000-0000-000000000000"})", false, "quit", nullUuid, "" },
        { R"({"type":"quit","uuid":"00000000000000000000000000000000"})", false, "quit", nullUuid, "" },
        // missing or empty type
        { R"({"uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"})", false, "", dashedUuid, "" },
        { R"({"type":"","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"})", false, "", dashedUuid, "" },
        { R"({"type":null,"uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"})", false, "", dashedUuid, "" },
        // keys of the wrong JSON type
        { R"({"type":7,"uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"})", true, "7", dashedUuid, "" },
        { R"({"type":true,"uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"})", true, "1", dashedUuid, "" },
        { R"({"type":["quit"],"uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"})", true, "[Array]", dashedUuid, "" },
        { R"({"type":"quit","uuid":12})", true, "quit", "12000000-0000-0000-0000-000000000000", "" },
        { R"({"type":"quit","uuid":true})", false, "quit", nullUuid, "" },
        { R"({"type":"quit","uuid":false})", false, "quit", nullUuid, "" },
        // "args" that is not an object: every argument reads as the empty text
        { R"({"type":"click-component","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":["component-id","okButton"]})",
          true, "click-component", dashedUuid, "" },
        { R"({"type":"click-component","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":5})", true, "click-component",
          dashedUuid, "" },
        { R"({"type":"click-component","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":"okButton"})", true,
          "click-component", dashedUuid, "" },
        { R"({"type":"click-component","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":null})", true,
          "click-component", dashedUuid, "" },
        // argument values of every JSON type
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":"okButton"}})", true, "t",
          dashedUuid, "okButton" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":12}})", true, "t", dashedUuid,
          "12" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":-3.5}})", true, "t",
          dashedUuid, "-3.5" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":3000000000}})", true, "t",
          dashedUuid, "3000000000" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":true}})", true, "t",
          dashedUuid, "1" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":false}})", true, "t",
          dashedUuid, "0" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":null}})", true, "t",
          dashedUuid, "" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":{"a":1}}})", true, "t",
          dashedUuid, "Object 0x*" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":[1]}})", true, "t",
          dashedUuid, "[Array]" },
        { R"({"type":"t","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"skip":1}})", true, "t", dashedUuid, "" },
        // not a command at all
        { "", false, "", nullUuid, "" },
        { "quit", false, "", nullUuid, "" },
        { "null", false, "", nullUuid, "" },
        { "42", false, "", nullUuid, "" },
        { R"([{"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"}])", false, "", nullUuid, "" },
        { R"({"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b")", false, "", nullUuid, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto command = Command::fromJson (juce::String::fromUTF8 (c.json));

        EXPECT_EQ (command.isValid(), c.valid);
        EXPECT_EQ (command.getType(), juce::String (c.type));
        // matchesWildcard with false compares case-sensitively, so the dashed form must come out
        // in lower case; the actual uuid is printed on failure.
        EXPECT_TRUE (command.getUuid().toDashedString().matchesWildcard (c.uuid, false))
            << command.getUuid().toDashedString();
        // The argument's text is empty when the key is missing, when its value is null, or when
        // "args" is not an object.
        EXPECT_TRUE (command.getArgument (CommandArgument::componentId).matchesWildcard (c.componentId, false))
            << command.getArgument (CommandArgument::componentId);
    }
}

TEST (Command, ArgumentsAreReadByNameAndAbsentOnesAreVoid)
{
    // getArgument converts to text, so "skip": 2 is read back through getIntValue.
    // getArgumentAsVar keeps the stored value: a void var for a missing name and var (2) for
    // "skip". A command without "args" has void args.
    const auto command = Command::fromJson (
        R"({"type":"set-slider-value","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":"gain","value":"0.5","skip":2}})");

    EXPECT_EQ (command.getArgument (CommandArgument::value), "0.5");
    EXPECT_EQ (command.getArgument (CommandArgument::skip).getIntValue(), 2);
    EXPECT_TRUE (command.getArgumentAsVar (juce::Identifier ("num-clicks")).isVoid());
    EXPECT_EQ (command.getArgumentAsVar (juce::Identifier ("skip")), juce::var (2));

    EXPECT_TRUE (Command::fromJson (R"({"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b"})").getArgs().isVoid());
}

TEST (Command, DescriptionShowsTypeAndArguments)
{
    const Command command ("quit", juce::Uuid (dashedUuid), juce::var());
    // describe writes "Type: " and the type, then "Args: " and the arguments as JSON text, each
    // ended with CRLF; a void var shows as null, and an object spreads over several lines with a
    // two-space indent.
    EXPECT_EQ (command.describe(), "Type: quit\r\nArgs: null\r\n");

    const auto withArgs = Command::fromJson (
        R"({"type":"grab-focus","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"window-id":"main"}})");
    EXPECT_EQ (withArgs.describe(), "Type: grab-focus\r\nArgs: {\r\n  \"window-id\": \"main\"\r\n}\r\n");
}

TEST (Command, ArgumentNamesAreTheDriversTexts)
{
    // Values 0 to 9 each have the driver's text; 10 and -1, which fall outside them, give the
    // empty string.
    const std::pair<int, const char*> names[] = {
        { 0, "component-id" }, { 1, "focus-component" }, { 2, "key-code" }, { 3, "modifiers" },
        { 4, "num-clicks" },   { 5, "root-id" },         { 6, "skip" },     { 7, "title" },
        { 8, "value" },        { 9, "window-id" },       { 10, "" },        { -1, "" },
    };

    for (const auto& [value, text] : names)
        EXPECT_EQ (juce::String (trelvane::e2e::toString (static_cast<CommandArgument> (value))), juce::String (text))
            << value;
}

//==================================================================================================
// Nesting: the framework's parser recurses once per level of arrays and objects.

juce::String nested (int levels)
{
    // The object and its "args" are two levels.
    return R"({"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"deep":)" +
           juce::String::repeatedString ("[", levels - 2) + juce::String::repeatedString ("]", levels - 2) + "}}";
}

// nested (64) is the object, its "args" and 62 brackets. At 65 levels, whether arrays or plain
// objects, the command is invalid instead of being parsed.
TEST (Command, SixtyFourLevelsAreParsedAndSixtyFiveIgnored)
{
    EXPECT_TRUE (Command::fromJson (nested (64)).isValid());
    EXPECT_FALSE (Command::fromJson (nested (65)).isValid());
    EXPECT_FALSE (
        Command::fromJson (juce::String::repeatedString ("{\"a\":", 65) + "1" + juce::String::repeatedString ("}", 65))
            .isValid());
}

// Brackets inside strings of either quote are text, however many there are.
TEST (Command, BracketsInsideStringsDoNotCount)
{
    // These are 200 brackets, far past the 64-level limit, so a count that looked inside strings
    // would reject these commands.
    const auto brackets = juce::String::repeatedString ("[{", 100);

    EXPECT_TRUE (Command::fromJson (R"({"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"text":")" +
                                    brackets + "\"}}")
                     .isValid());
    // Single-quoted strings are read as strings too, so their brackets are skipped in the same
    // way.
    EXPECT_TRUE (Command::fromJson (R"({"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"text":')" +
                                    brackets + "'}}")
                     .isValid());
    // An escaped quote does not end the string, so the three brackets after it are still text.
    EXPECT_TRUE (
        Command::fromJson (R"({"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"text":"\"[[["}})")
            .isValid());
}

// A hostile payload must not exhaust the message thread's stack, whatever hides the brackets.
TEST (Command, AMillionOpeningBracketsAreIgnoredWithoutCrashing)
{
    // Each payload is about a million characters long and must come back invalid rather than be
    // parsed a million levels deep; the first 20 characters identify a failing one.
    const auto million = juce::String::repeatedString ("[", 1000000);
    const juce::String payloads[] = {
        million,
        juce::String::repeatedString ("{\"a\":", 1000000),
        // A single-quoted string holding a double quote: the framework reads it as a string.
        "['\"', " + million,
        "{\"type\":'\"',\"args\":" + million,
        // The framework takes any character after a minus sign for a digit, a quote too.
        "[-\", " + million,
        "[- \", " + million,
    };

    for (const auto& payload : payloads)
        EXPECT_FALSE (Command::fromJson (payload).isValid()) << payload.substring (0, 20);
}

// The framework's number reader would take the end of the text for a digit and read on.
TEST (Command, TextEndingInAMinusSignIsNotACommand)
{
    // Each text stops right after a minus sign, either inside an array or as the value of "args".
    EXPECT_FALSE (Command::fromJson (R"({"type":"quit","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":-)").isValid());
    EXPECT_FALSE (Command::fromJson ("[-").isValid());
    EXPECT_FALSE (Command::fromJson ("[- ").isValid());
}

//==================================================================================================
// Payloads as they arrive: bytes that must be UTF-8.

Command fromBytes (const std::string& bytes)
{
    // Passes the bytes together with their count, so zero bytes inside them reach fromPayload.
    return Command::fromPayload (bytes.data(), bytes.size());
}

TEST (Command, PayloadsThatAreNotUtf8AreNotCommands)
{
    // head and tail wrap the bytes under test as the text of "component-id", inside an otherwise
    // valid command.
    const std::string head =
        R"({"type":"click-component","uuid":"6f1c2e3a4b5d4e6f8a9b0c1d2e3f4a5b","args":{"component-id":")";
    const std::string tail = "\"}}";

    EXPECT_TRUE (fromBytes (head + "ok" + tail).isValid());
    // Well-formed two-, three- and four-byte sequences pass through into the argument unchanged.
    EXPECT_EQ (fromBytes (head + "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8" + tail)
                   .getArgument (CommandArgument::componentId),
               juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8"));

    const std::string broken[] = {
        "\x80", // a continuation byte alone
        "\xc3", // a sequence cut short
        "\xe2\x82",
        "\xff",
        "\xfe",
        "\xc0\xa2",     // an overlong quote
        "\xe0\x80\xaf", // an overlong slash
        "\xf0\x80\x80\xaf",
        "\xed\xa0\x80", // a surrogate
        "\xed\xbf\xbf",
        "\xf4\x90\x80\x80",        // above U+10FFFF
        std::string ("\0\xff", 2), // behind a zero byte
        std::string ("\0", 1),
    };

    for (const auto& bytes : broken)
    {
        // Each broken sequence spoils the command both inside the string and after the closing
        // brace, so the whole payload is checked and not just the part the JSON reader uses.
        EXPECT_FALSE (fromBytes (head + bytes + tail).isValid())
            << juce::String::toHexString (bytes.data(), (int)bytes.size());
        EXPECT_FALSE (fromBytes (head + "ok" + tail + bytes).isValid())
            << juce::String::toHexString (bytes.data(), (int)bytes.size());
    }

    // A null pointer with zero length, and a payload that is only the start of a sequence, are not
    // commands either.
    EXPECT_FALSE (Command::fromPayload (nullptr, 0).isValid());
    EXPECT_FALSE (fromBytes ("\xc3").isValid());
}

//==================================================================================================
// Answers and events, exactly as the driver receives them.

TEST (Response, SuccessHasNoErrorAndNoDataWithoutParameters)
{
    // The uuid is written lower case and dashed, whatever case it was read in; with no parameters
    // there is no "data" key.
    EXPECT_EQ (Response::ok().withUuid (juce::Uuid ("6F1C2E3A4B5D4E6F8A9B0C1D2E3F4A5B")).toJson(),
               "{\r\n"
               "  \"type\": \"response\",\r\n"
               "  \"uuid\": \"6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b\",\r\n"
               "  \"success\": true\r\n"
               "}");
}

TEST (Response, FailureCarriesItsErrorAndNoData)
{
    // "error" comes right after "success" in the text.
    EXPECT_EQ (Response::fail ("Missing component-id").withUuid (juce::Uuid (dashedUuid)).toJson(),
               "{\r\n"
               "  \"type\": \"response\",\r\n"
               "  \"uuid\": \"6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b\",\r\n"
               "  \"success\": false,\r\n"
               "  \"error\": \"Missing component-id\"\r\n"
               "}");
}

TEST (Response, WithoutAUuidTheZeroUuidIsSent)
{
    // Only the uuid line is checked here; the rest of the layout is covered by the other tests.
    EXPECT_THAT (Response::ok().toJson().toStdString(),
                 ::testing::HasSubstr ("\"uuid\": \"00000000-0000-0000-0000-000000000000\""));
}

TEST (Response, DataComesSortedByNameWithTheLastValueOfEachName)
{
    // "exists" is set twice, first false and then true. Only true is written, and "exists" comes
    // before "showing" even though it was added later.
    const auto visibility = Response::ok()
                                .withParameter ("showing", true)
                                .withParameter ("exists", false)
                                .withParameter ("exists", true)
                                .withUuid (juce::Uuid (dashedUuid));

    EXPECT_EQ (visibility.toJson(), "{\r\n"
                                    "  \"type\": \"response\",\r\n"
                                    "  \"uuid\": \"6f1c2e3a-4b5d-4e6f-8a9b-0c1d2e3f4a5b\",\r\n"
                                    "  \"success\": true,\r\n"
                                    "  \"data\": {\r\n"
                                    "    \"exists\": true,\r\n"
                                    "    \"showing\": true\r\n"
                                    "  }\r\n"
                                    "}");

    const auto accessibility = Response::ok()
                                   .withParameter ("title", "Gain")
                                   .withParameter ("help", "")
                                   .withParameter ("handler", true)
                                   .withParameter ("display", "0.5")
                                   .withParameter ("description", "Input gain")
                                   .withParameter ("accessible", true);
    const auto json = accessibility.toJson();
    const char* order[] = {
        "\"accessible\"", "\"description\"", "\"display\"", "\"handler\"", "\"help\"", "\"title\""
    };

    // Checks each neighbouring pair of names by its position in the text, so the six must come out
    // in this order.
    for (size_t i = 1; i < std::size (order); ++i)
        EXPECT_LT (json.indexOf (order[i - 1]), json.indexOf (order[i])) << order[i - 1] << " before " << order[i];

    // By code point: capitals before small letters, "-" before letters.
    const auto codePoints =
        Response::ok().withParameter ("b", 1).withParameter ("a", 1).withParameter ("Z", 1).withParameter ("a-", 1);
    // "Z" is code point 0x5A and "a" is 0x61, so "Z" sorts first; "a" is a prefix of "a-", so it
    // comes before it.
    EXPECT_LT (codePoints.toJson().indexOf ("\"Z\""), codePoints.toJson().indexOf ("\"a\""));
    EXPECT_LT (codePoints.toJson().indexOf ("\"a\""), codePoints.toJson().indexOf ("\"a-\""));
    // "a-" is compared with "b" at its first character, where a is below b.
    EXPECT_LT (codePoints.toJson().indexOf ("\"a-\""), codePoints.toJson().indexOf ("\"b\""));
}

TEST (Response, AFailureMayCarryDataAfterItsError)
{
    // In a failure, "data" follows "error", and the uuid stays zero because none was given.
    const auto json = Response::fail ("Nope").withParameter ("count", 3).toJson();

    EXPECT_EQ (json, "{\r\n"
                     "  \"type\": \"response\",\r\n"
                     "  \"uuid\": \"00000000-0000-0000-0000-000000000000\",\r\n"
                     "  \"success\": false,\r\n"
                     "  \"error\": \"Nope\",\r\n"
                     "  \"data\": {\r\n"
                     "    \"count\": 3\r\n"
                     "  }\r\n"
                     "}");
}

TEST (Response, ValuesKeepTheirJsonTypes)
{
    juce::StringArray children { "button", "label" };
    // The text is parsed back so that types are checked rather than spellings. A string array
    // becomes a JSON array, an int stays an int, a double stays a double, and a string with quotes
    // and non-ASCII characters comes back as it went in.
    const auto json = Response::ok()
                          .withParameter ("children", children)
                          .withParameter ("count", 12)
                          .withParameter ("text", juce::String::fromUTF8 ("caf\xc3\xa9 \"quoted\""))
                          .withParameter ("value", 0.25)
                          .toJson();
    const auto parsed = juce::JSON::parse (json);

    EXPECT_EQ (parsed["data"]["children"].size(), 2);
    EXPECT_EQ (parsed["data"]["children"][1], juce::var ("label"));
    EXPECT_TRUE (parsed["data"]["count"].isInt());
    EXPECT_EQ (parsed["data"]["text"].toString(), juce::String::fromUTF8 ("caf\xc3\xa9 \"quoted\""));
    EXPECT_TRUE (parsed["data"]["value"].isDouble());
    EXPECT_DOUBLE_EQ (static_cast<double> (parsed["data"]["value"]), 0.25);
}

TEST (Response, DescriptionListsResultErrorAndParameters)
{
    // Each line is a name, a colon and a value, ended with CRLF; parameters follow in name order,
    // and a true value shows as 1.
    EXPECT_EQ (Response::ok().describe(), "Success: true\r\n");
    EXPECT_EQ (Response::ok().withParameter ("showing", true).withParameter ("exists", true).describe(),
               "Success: true\r\nexists: 1\r\nshowing: 1\r\n");
    // No line end after the error.
    EXPECT_EQ (Response::fail ("Nope").withParameter ("count", 3).describe(),
               "Success: false\r\nError: Nopecount: 3\r\n");
}

TEST (Event, EventsCarryTheirNameAndDataOnlyWithParameters)
{
    // Events have no uuid and no success key. "left" is set to 1 and then to 3; only 3 is written,
    // sorted before "right".
    EXPECT_EQ (Event ("deviceConnected").toJson(), "{\r\n"
                                                   "  \"type\": \"event\",\r\n"
                                                   "  \"name\": \"deviceConnected\"\r\n"
                                                   "}");

    EXPECT_EQ (Event ("meter").withParameter ("right", 2).withParameter ("left", 1).withParameter ("left", 3).toJson(),
               "{\r\n"
               "  \"type\": \"event\",\r\n"
               "  \"name\": \"meter\",\r\n"
               "  \"data\": {\r\n"
               "    \"left\": 3,\r\n"
               "    \"right\": 2\r\n"
               "  }\r\n"
               "}");
}

} // namespace
