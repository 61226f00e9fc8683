#include <trelvane/JsonDocument.h>
#include <trelvane/analytics/EventsFile.h>

#include "testsupport/LogCapture.h"

#include <gmock/gmock.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace trelvane::analytics;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

/** A file of its own, removed afterwards. */
struct TemporaryFile
{
    ~TemporaryFile() { file.deleteFile(); }
    const juce::File file = juce::File::createTempFile (".json");
};

AnalyticsEntry makeEntry (const juce::String& name, int type, juce::uint32 timestamp = 3000)
{
    AnalyticsEntry entry;
    entry.name = name;
    entry.eventType = type;
    entry.timestamp = timestamp;
    entry.userID = "user-1";
    return entry;
}

std::vector<std::string> namesOf (const EventQueue& queue)
{
    std::vector<std::string> names;
    for (const auto& entry : queue.snapshot())
        names.push_back (entry->name.toStdString());
    return names;
}

/** The bytes of the file with the first copy of `from` replaced. */
juce::MemoryBlock withBytesReplaced (const juce::File& file, const std::string& from, const std::string& to)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    auto text = bytes.toString().toStdString();
    const auto at = text.find (from);
    EXPECT_NE (at, std::string::npos);
    text.replace (at, from.size(), to);
    return { text.data(), text.size() };
}

} // namespace

// One broken byte in one entry's name, in a full queue as the product writes it: the document reader
// read it as U+FFFD and kept every entry; so does the restore.
TEST (EventsFileRestore, aBrokenByteInANameCostsNoEntry)
{
    struct Case
    {
        const char* name;
        std::string broken;
        juce::String expectedName;
    };

    const auto replacement = juce::String::charToString (0xfffd);
    const std::vector<Case> cases {
        { "a continuation byte alone",
          "e5\x80"
          "0",
          "e5" + replacement + "0" },
        { "a lead byte before a letter", "e5\xc0z", "e5" + replacement + "z" },
    };

    std::deque<AnalyticsEntry> written;
    for (int i = 0; i < 1000; ++i)
        written.push_back (
            makeEntry ("e" + juce::String (i), entryType::customEvent, 1700000000u + static_cast<juce::uint32> (i)));

    for (const auto& brokenCase : cases)
    {
        SCOPED_TRACE (brokenCase.name);
        TemporaryFile saved;
        ASSERT_TRUE (saveEventQueueToFile (written, saved.file).wasOk());
        const auto bytes = withBytesReplaced (saved.file, "\"e500\"", "\"" + brokenCase.broken + "\"");
        ASSERT_TRUE (saved.file.replaceWithData (bytes.getData(), bytes.getSize()));

        testsupport::LogCapture log;
        EventQueue queue;
        const auto outcome = restoreEventQueueFromFile (saved.file, queue);

        ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        ASSERT_EQ (queue.size(), 1000u);
        EXPECT_EQ (queue[500].entry->name, brokenCase.expectedName);
        EXPECT_EQ (queue[500].entry->timestamp, 1700000500u);
        EXPECT_EQ (queue[999].entry->name, "e999");
        EXPECT_THAT (log.linesContaining ("Failed to parse events"), IsEmpty());
    }
}

// A member written twice counts as its last copy, whatever kind the earlier one was, as in the
// document; only the last copy's kind decides whether the element is an entry the product writes.
TEST (EventsFileRead, aMemberWrittenTwiceCountsAsItsLastCopy)
{
    const char* const text = R"({"events": [
        {"name": 5, "name": "x", "eventType": "1", "eventType": 2, "timestamp": [], "timestamp": 7,
         "parameters": {}, "parameters": [{"key": null, "key": "k", "value": 1, "value": "v"}],
         "userID": true, "userID": "u"},
        {"name": "dropped", "name": 5}
    ]})";

    EventQueue queue;
    const auto outcome = readEventsText (text, std::strlen (text), queue);

    ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    ASSERT_EQ (queue.size(), 1u);
    const auto& entry = *queue[0].entry;
    EXPECT_EQ (entry.name, "x");
    EXPECT_EQ (entry.eventType, entryType::sessionEnds);
    EXPECT_EQ (entry.timestamp, 7u);
    EXPECT_EQ (entry.parameters.size(), 1);
    EXPECT_EQ (entry.parameters.getValue ("k", {}), "v");
    EXPECT_EQ (entry.userID, "u");
}

// A begin too heavy to keep is left out with its session, its update and end, as the bound drops a
// begin: none of them reaches the service without it.
TEST (EventsFileRead, aBeginTooHeavyToKeepTakesItsSessionWithIt)
{
    auto heavyBegin = makeEntry ({}, entryType::sessionBegins);
    heavyBegin.parameters.set ("note", juce::String::repeatedString ("a", static_cast<int> (maximumEntryWeight)));

    std::deque<AnalyticsEntry> written;
    for (int i = 0; i < 5; ++i)
    {
        written.push_back (heavyBegin);
        written.push_back (makeEntry ({}, entryType::sessionUpdate));
        written.push_back (makeEntry ({}, entryType::sessionEnds));
        written.push_back (makeEntry ("e" + juce::String (i), entryType::customEvent));
    }

    TemporaryFile saved;
    ASSERT_TRUE (saveEventQueueToFile (written, saved.file).wasOk());

    EventQueue queue;
    const auto outcome = readEventsFile (saved.file, queue);

    ASSERT_TRUE (outcome.result.wasOk());
    EXPECT_THAT (namesOf (queue), ElementsAre ("e0", "e1", "e2", "e3", "e4"));
    EXPECT_EQ (outcome.tooHeavy, 5u);
    EXPECT_EQ (outcome.cut, 0u) << "the queue was never full";

    // A heavy begin whose session runs on to the end of the file: what that session logs next is refused.
    std::deque<AnalyticsEntry> running { makeEntry ("e", entryType::customEvent), heavyBegin,
                                         makeEntry ({}, entryType::sessionUpdate) };
    ASSERT_TRUE (saveEventQueueToFile (running, saved.file).wasOk());
    readEventsFile (saved.file, queue);
    EXPECT_THAT (namesOf (queue), ElementsAre ("e"));
    EXPECT_TRUE (queue.dropsTheRunningSession());
}

// What the framework's writer and parser have beyond strict JSON reads as the document reader read
// it; texts it did not take are refused. Names show what was read.
TEST (EventsFileRead, textsReadAsTheDocumentReaderReadThem)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> names;
        bool refused = false;
    };

    const auto entry = [] (const std::string& name) { return R"({"events": [{"name": ")" + name + R"("}]})"; };
    const std::string replacement = "\xef\xbf\xbd";
    const std::vector<Case> cases {
        { "empty", "", {} },
        { "blank, with the framework's white space", " \r\n\t\v\f ", {} },
        { "only a byte-order mark", "\xef\xbb\xbf", {} },
        { "a byte-order mark", "\xef\xbb\xbf" + entry ("a"), { "a" } },
        { "an array as the root", "[{\"name\": \"a\"}]", {} },
        { "the framework's bell escape", entry ("a\\ab"), { "a\ab" } },
        { "any other escaped character as itself", entry ("\\q\\'\\/"), { "q'/" } },
        { "a UTF-16 pair", entry ("\\ud83d\\ude00"), { "\xf0\x9f\x98\x80" } },
        { "lone UTF-16 halves", entry ("\\ud83dx\\ude00"), { replacement + "x" + replacement } },
        { "a control character as it is", entry ("a\tb\x01"), { "a\tb\x01" } },
        { "broken UTF-8, each byte",
          entry ("a\xe2\x82z\xc0\x80\xf8"),
          { "a" + replacement + replacement + "z" + replacement + replacement + replacement } },
        { "a UTF-16 half in UTF-8", entry ("\xed\xa0\x80"), { replacement } },
        { "trailing commas", R"({"events": [{"name": "a",}, {"name": "b"},],})", { "a", "b" } },
        { "text after the root", entry ("a") + " ] junk {", { "a" } },
        { "a zero byte ends the text", entry ("a") + std::string (1, '\0') + "junk", { "a" } },
        { "numbers as the framework reads them",
          R"({"events": [{"name": "a", "timestamp": 007, "eventType": 1.}, {"name": "b", "eventType": - 0},
                         {"name": "c", "eventType": 2.9e0}, {"name": "d", "eventType": 1e400}]})",
          { "a", "b", "c" } },
        { "a text too long for any entry, cut as it is read",
          R"({"events": [{"name": ")" + std::string (100000, 'a') + "\\n\xc3\xa9\\\"" + std::string (100000, 'b') +
              R"("}, {"name": "c"}]})",
          { "c" } },
        { "a zero character in a text", entry ("a\\u0000"), {}, true },
        // Not read as "\udd3d" once the second backslash goes: the escape was broken as written.
        { "a \\u escape without four hex digits", entry ("\\udd3\\d"), {}, true },
        { "a zero character far into a long text", entry (std::string (100000, 'a') + "\\u0000"), {}, true },
        { "no object or array", "\"events\"", {}, true },
        { "a member without a name", R"({"": 1, "events": []})", {}, true },
        { "a single-quoted text", R"({"events": [{"name": 'a'}]})", {}, true },
        { "nested deeper than the document reader goes", std::string (513, '[') + std::string (513, ']'), {}, true },
    };

    for (const auto& textCase : cases)
    {
        SCOPED_TRACE (textCase.name);
        EventQueue queue;
        const auto outcome = readEventsText (textCase.text.data(), textCase.text.size(), queue);

        EXPECT_EQ (outcome.result.failed(), textCase.refused) << outcome.result.getErrorMessage();
        EXPECT_EQ (namesOf (queue), textCase.names);
    }
}

// Any number reads as its value, correctly rounded from all its digits and converted as the document
// reader's getters convert it (toward zero; none beyond +-9e18): an element with one as its type or time
// that no entry has is left out, and every number costs no other entry. Each stands beside ordinary
// entries as the type, the time and an unknown member. The document reader read the same values but
// where its 18-digit cut changed one, and refused integers beyond 64 bits.
TEST (EventsFileRead, numbersReadAsTheirValues)
{
    enum class DocumentReader
    {
        agrees,
        refuses,
        parts
    };

    struct Case
    {
        const char* name;
        std::string number;
        /** What the number converts to; none when out of range. */
        std::optional<std::int64_t> value;
        DocumentReader documentReader = DocumentReader::agrees;
    };

    const auto zeros = [] (std::size_t count) { return std::string (count, '0'); };
    // The halfway point between 1 and the double below it, which reads as 1 (the even one of the two).
    const std::string halfBelowOne = "0.999999999999999944488848768742172978818416595458984375";

    const std::vector<Case> cases {
        { "zero with an exponent", "0e38", 0 },
        { "zero with a two-digit exponent", "0e99", 0 },
        { "a fraction of zeros with an exponent", "0.0e50", 0 },
        { "an exponent with leading zeros", "0e0099", 0 },
        { "minus zero with an exponent", "-0e99", 0 },
        { "below the smallest double", "0." + zeros (24) + "1e-324", 0 },
        { "347 zeros then 1", "0." + zeros (347) + "1", 0 },
        { "348 zeros then 1", "0." + zeros (348) + "1", 0 },
        { "349 zeros then 1", "0." + zeros (349) + "1", 0 },
        { "1,000 zeros then 1 with a large exponent", "0." + zeros (1000) + "1e70000", std::nullopt },
        { "a small exponent past a double's", "1e-400", 0 },
        { "a large exponent past a double's", "1e400", std::nullopt },
        { "just past the largest double", "1.8e308", std::nullopt },
        { "more digits than a double holds", "0.184467440737095516159", 0 },
        { "as many, as a time", "0.184467440737095516159e10", 1844674407 },
        { "an integer of 320 digits", "1" + zeros (319), std::nullopt, DocumentReader::refuses },
        { "an integer of 320 digits, negative", "-" + std::string (320, '9'), std::nullopt, DocumentReader::refuses },
        { "an integer beyond 64 bits", "18446744073709551616", std::nullopt, DocumentReader::refuses },
        { "the largest 64-bit integer", "9223372036854775807", std::numeric_limits<std::int64_t>::max() },
        { "the smallest 64-bit integer", "-9223372036854775808", std::numeric_limits<std::int64_t>::min(),
          DocumentReader::refuses },
        { "the latest time", "4294967295", 4294967295 },
        { "past the latest time", "4294967296", 4294967296 },
        { "a type", "3", 3 },
        { "a negative type", "-1", -1 },
        { "leading zeros and white space after the minus", "- 007", -7 },
        { "a fraction toward zero", "2.9e0", 2 },
        { "digits past the 18th, with a negative exponent", "1234567890123456789.0123e-16", 123 },
        { "an exponent with a sign", "1E+1", 10 },
        // Exponents beyond the document reader's int.
        { "a huge exponent on zero digits", "0." + zeros (500) + "e999999999999", 0, DocumentReader::refuses },
        { "a huge negative exponent", "5e-99999999999999", 0, DocumentReader::refuses },
        { "a huge positive exponent", "5e99999999999999", std::nullopt, DocumentReader::refuses },
        { "the halfway point below 1, to the even 1", halfBelowOne, 1, DocumentReader::parts },
        { "just below it, in more digits than a double needs",
          halfBelowOne.substr (0, halfBelowOne.size() - 1) + "4" + std::string (1000, '9'), 0 },
        { "a digit the 18-digit cut lost", "0.000000000000000000001e21", 1, DocumentReader::parts },
        { "the same, out of range", "0.000000000000000000001e98", std::nullopt, DocumentReader::parts },
        { "zero with an exponent past 309", "0e310", 0, DocumentReader::parts },
    };

    // What the document reader gives for the number as a type or time; none when out of range.
    const auto documentValue = [] (const std::string& number) -> std::optional<std::optional<std::int64_t>>
    {
        trelvane::JsonDocument document;
        if (document.parse (juce::String ("{\"v\": " + number + "}")).failed())
            return std::nullopt;
        const auto value = document.getDocumentElement().getElement()["v"];
        if (value.isInt() || value.isInt64())
            return std::optional<std::int64_t> (static_cast<juce::int64> (value));
        const auto real = static_cast<double> (value);
        if (! (real > -9.0e18 && real < 9.0e18))
            return std::optional<std::int64_t> {};
        return std::optional<std::int64_t> (static_cast<std::int64_t> (real));
    };

    for (const auto& numberCase : cases)
    {
        SCOPED_TRACE (numberCase.name);

        const auto asRead = documentValue (numberCase.number);
        switch (numberCase.documentReader)
        {
        case DocumentReader::agrees:
            EXPECT_EQ (asRead, std::make_optional (numberCase.value));
            break;
        case DocumentReader::refuses:
            EXPECT_FALSE (asRead.has_value());
            break;
        case DocumentReader::parts:
            EXPECT_NE (asRead, std::make_optional (numberCase.value));
            break;
        }

        const auto& value = numberCase.value;
        const auto isType = value.has_value() && *value >= entryType::customEvent && *value <= entryType::sessionUpdate;
        const auto isTime = value.has_value() && *value >= 0 && *value <= 4294967295;

        for (const std::string member : { "eventType", "timestamp", "unknown" })
        {
            SCOPED_TRACE (member);
            const auto text = R"({"events": [{"name": "before"}, {"name": "n", ")" + member + "\": " + numberCase.number +
                              R"(}, {"name": "after"}]})";

            EventQueue queue;
            const auto outcome = readEventsText (text.data(), text.size(), queue);
            EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();

            const auto kept = member == "eventType" ? isType : member == "timestamp" ? isTime : true;
            if (! kept)
            {
                EXPECT_THAT (namesOf (queue), ElementsAre ("before", "after"));
                continue;
            }

            EXPECT_THAT (namesOf (queue), ElementsAre ("before", "n", "after"));
            if (queue.size() != 3)
                continue;
            const auto& entry = *queue[1].entry;
            EXPECT_EQ (entry.eventType, member == "eventType" ? *value : 0);
            EXPECT_EQ (entry.timestamp, member == "timestamp" ? *value : 0);
        }
    }
}

// The smallest file that brought the reader down before: one entry beside a number that is 0 to any
// reader, in a fraction of zeros with an exponent below a double's.
TEST (EventsFileRead, aZeroInLongFractionDigitsCostsNoEntry)
{
    const std::string text = R"({"events":[{"name":"kept","x":0.00000000000000000000000001e-324}]})";
    ASSERT_EQ (text.size(), 66u);

    EventQueue queue;
    const auto outcome = readEventsText (text.data(), text.size(), queue);

    ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    EXPECT_THAT (namesOf (queue), ElementsAre ("kept"));
}

// A number the framework's parser did not take is refused where the parser stops in it, with its message;
// one that ends the text (at its end or at a zero byte) is a number there all the same.
TEST (EventsFileRead, aBrokenNumberIsRefusedWhereItStops)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string message;
    };

    const std::string array = R"({"events": [)"; // 12 bytes: a number starts at offset 12
    const std::vector<Case> cases {
        { "a minus before a letter", array + "-x]}", "Invalid value. (offset 13)" },
        { "a minus and white space before a letter", array + "- x]}", "Invalid value. (offset 14)" },
        { "an exponent without digits", array + "12345e]}", "Miss exponent in number. (offset 18)" },
        { "a signed exponent without digits", array + "1.5e+]}", "Miss exponent in number. (offset 17)" },
        { "a second point", array + "1.5.5]}", "Missing a comma or ']' after an array element. (offset 15)" },
        { "an exponent cut by the end", array + "0e", "Miss exponent in number. (offset 14)" },
        { "400 digits ending the text",
          array + std::string (400, '7'),
          "Missing a comma or ']' after an array element. (offset 412)" },
        { "a number ended by a zero byte",
          array + "1" + std::string (1, '\0') + "]}",
          "Missing a comma or ']' after an array element. (offset 13)" },
        { "a number as the root", "- 5", "The text is no object or array (offset 0)" },
    };

    for (const auto& numberCase : cases)
    {
        SCOPED_TRACE (numberCase.name);
        EventQueue queue;
        const auto outcome = readEventsText (numberCase.text.data(), numberCase.text.size(), queue);

        EXPECT_EQ (outcome.result.getErrorMessage().toStdString(), numberCase.message);
        EXPECT_TRUE (queue.empty());
    }
}

// A file the parser refuses is logged with the parser's own message and where in the file it stopped.
TEST (EventsFileRestore, aFileThatDoesNotParseIsLoggedWithTheParsersMessageAndPlace)
{
    TemporaryFile saved;
    ASSERT_TRUE (saved.file.replaceWithText (R"({"events": [{"name": "a\u00e9\a"} {"name": "b"}]})"));

    testsupport::LogCapture log;
    EventQueue queue;
    const auto outcome = restoreEventQueueFromFile (saved.file, queue);

    EXPECT_TRUE (outcome.result.failed());
    EXPECT_TRUE (queue.empty());
    EXPECT_EQ (log.linesContaining ("Failed to parse events").size(), 1u);
    // At the second element's '{': byte 34 of the file, "\a" counting as the two bytes it takes there.
    EXPECT_EQ (log.linesContaining ("Missing a comma or ']' after an array element. (offset 34)").size(), 1u);
}
