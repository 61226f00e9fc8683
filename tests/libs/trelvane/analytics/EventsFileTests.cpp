#include <trelvane/JsonDocument.h>
#include <trelvane/analytics/EventsFile.h>

#include "testsupport/LogCapture.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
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
    const auto named = "Failed to parse events in " + saved.file.getFullPathName().toStdString();
    EXPECT_EQ (log.linesContaining (named).size(), 1u);
    // At the second element's '{': byte 34 of the file, "\a" counting as the two bytes it takes there.
    EXPECT_EQ (log.linesContaining ("Missing a comma or ']' after an array element. (offset 34)").size(), 1u);
}

namespace
{

/** The reader's blocks, as its README gives them. */
constexpr std::size_t readerBlock = 64 * 1024;

std::size_t blocksOf (std::size_t bytes)
{
    return (bytes + readerBlock - 1) / readerBlock;
}

/** A queue as the product fills it: sessions of a begin, events and updates, then the end. */
std::deque<AnalyticsEntry> productQueue (int count)
{
    std::deque<AnalyticsEntry> entries;
    for (int i = 0; i < count; ++i)
    {
        const auto step = i % 8;
        const auto type = step == 0 ? entryType::sessionBegins
                          : step == 7 ? entryType::sessionEnds
                          : step == 4 ? entryType::sessionUpdate
                                      : entryType::customEvent;
        auto entry = makeEntry (type == entryType::customEvent ? "e" + juce::String (i) : juce::String(), type,
                                1700000000u + static_cast<juce::uint32> (i));
        if (type == entryType::customEvent)
            entry.parameters.set ("page", "mix");
        entry.userProperties.set ("cpu_model", "x86");
        entries.push_back (std::move (entry));
    }
    return entries;
}

std::size_t fileSize (const juce::File& file)
{
    return static_cast<std::size_t> (file.getSize());
}

/** Every character of an ASCII text as a \u escape. */
std::string escapedWhole (const std::string& text)
{
    std::string escaped;
    for (const auto c : text)
    {
        char escape[7];
        std::snprintf (escape, sizeof escape, "\\u%04x", static_cast<unsigned> (static_cast<unsigned char> (c)));
        escaped += escape;
    }
    return escaped;
}

} // namespace

// keepReading is asked before every block the reader reads, on both of its passes (a file longer
// than the bound keeps is read twice), and a stop at any of them gives the reading up at once and
// whole: nothing queued, not even what the queue held.
TEST (EventsFileKeptEntries, aReadingGivenUpAtAnyBlockQueuesNothing)
{
    TemporaryFile saved;
    ASSERT_TRUE (saveEventQueueToFile (productQueue (3000), saved.file).wasOk());

    int blocksRead = 0;
    EventQueue whole;
    const auto read = readEventsFile (saved.file, whole, [&] { return ++blocksRead > 0; });
    ASSERT_TRUE (read.result.wasOk()) << read.result.getErrorMessage();
    ASSERT_EQ (whole.size(), 1000u);
    ASSERT_FALSE (read.abandoned);
    // More than one pass over the file reads.
    ASSERT_GT (static_cast<std::size_t> (blocksRead), blocksOf (fileSize (saved.file)) + 1);

    for (int allowed = 0; allowed < blocksRead; ++allowed)
    {
        SCOPED_TRACE ("stopped after " + std::to_string (allowed) + " blocks");
        EventQueue queue;
        queue.push (std::make_shared<const AnalyticsEntry> (makeEntry ("held", entryType::customEvent)));
        int asked = 0;
        const auto outcome = readEventsFile (saved.file, queue, [&] { return ++asked <= allowed; });

        EXPECT_TRUE (outcome.abandoned);
        EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        EXPECT_FALSE (outcome.refused);
        EXPECT_TRUE (queue.empty());
        EXPECT_EQ (asked, allowed + 1);
    }
}

// A file the queue holds whole is read once; of a longer one only the newest entries are read again,
// together: never a block for each entry.
TEST (EventsFileKeptEntries, theKeptEntriesAreReadInOneGo)
{
    for (const int count : { 1000, 5000 })
    {
        SCOPED_TRACE (std::to_string (count) + " entries");
        TemporaryFile saved;
        const auto written = productQueue (count);
        ASSERT_TRUE (saveEventQueueToFile (written, saved.file).wasOk());

        std::size_t blocksRead = 0;
        EventQueue queue;
        const auto outcome = readEventsFile (saved.file, queue, [&] { return ++blocksRead > 0; });
        ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
        ASSERT_EQ (queue.size(), 1000u);
        EXPECT_EQ (queue[999].entry->timestamp, written.back().timestamp);
        EXPECT_EQ (queue[0].entry->timestamp, written[written.size() - 1000].timestamp);

        // The kept entries as a file of their own: what is read again, give or take its ends.
        TemporaryFile keptAlone;
        ASSERT_TRUE (saveEventQueueToFile (queue.snapshot(), keptAlone.file).wasOk());
        const auto readAgain = count > 1000 ? blocksOf (fileSize (keptAlone.file)) + 1 : 0;
        EXPECT_LE (blocksRead, blocksOf (fileSize (saved.file)) + 1 + readAgain);
    }
}

namespace
{

/** Entries that come before those of a case and that the bound then drops, so that those are read
    again after the first pass (the first drop ends what it builds as it reads); `@` in the case's
    text marks their place. */
std::string withDroppedFirst (const std::string& text, std::size_t count)
{
    std::string dropped;
    for (std::size_t i = 0; i < count; ++i)
        dropped += R"({"name": "dropped"}, )";
    auto result = text;
    result.replace (result.find ('@'), 1, dropped);
    return result;
}

} // namespace

// The entries kept are read as they are, whatever lies between them in the file (elements that are
// no entries, entries too heavy, stretches longer than a block, trailing commas), whether the queue
// holds the file whole or they are read again after the bound dropped older ones.
TEST (EventsFileKeptEntries, entriesApartInTheFileReadAsTheyAre)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<std::string> names;
    };

    const auto heavy = R"({"name": ")" + std::string (maximumEntryWeight + 1, 'h') + R"("})";
    std::string longStretch;
    for (int i = 0; i < 100000; ++i)
        longStretch += "12, ";

    const std::vector<Case> cases {
        { "elements that are no entries between",
          R"({"events": [@{"name": "a"}, 5, "x", [{"name": "n"}], {"name": "t", "eventType": 9}, {}, {"name": "c"}]})",
          { "a", "", "c" } },
        { "an entry too heavy between", R"({"events": [@{"name": "a"}, )" + heavy + R"(, {"name": "b"}]})", { "a", "b" } },
        { "more than a block of what is no entry between",
          R"({"events": [@{"name": "a"}, )" + longStretch + R"({"name": "b"}]})",
          { "a", "b" } },
        { "trailing commas in and after them",
          R"({"events": [@{"name": "a",}, 1, {"name": "b",}, {"name": "c",},],})",
          { "a", "b", "c" } },
        { "the framework's white space between them", "{\"events\": [@{\"name\": \"a\"}\v,\f{\"name\": \"b\"}\r\n]}", { "a", "b" } },
        { "a later list of events", R"({"events": [{"name": "x"}], "events": [@{"name": "a"}, 2, {"name": "b"}]})", { "a", "b" } },
        { "texts and numbers repaired at their ends",
          R"({"events": [@{"name": "\u00e9\a", "timestamp": 1e2}, 7, {"name": "b)" "\xc0" R"(", "eventType": 00}]})",
          { "\xc3\xa9\a", "b\xef\xbf\xbd" } },
    };

    for (const auto& textCase : cases)
    {
        for (const bool readAgain : { false, true })
        {
            SCOPED_TRACE (std::string (textCase.name) + (readAgain ? ", read again" : ", held whole"));
            const auto bound = readAgain ? textCase.names.size() : EventQueue::defaultBound;
            const auto dropped = readAgain ? bound + 1 : 0;
            const auto text = withDroppedFirst (textCase.text, dropped);
            EventQueue queue (bound);
            const auto outcome = readEventsText (text.data(), text.size(), queue);

            EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
            EXPECT_EQ (namesOf (queue), textCase.names);
            EXPECT_EQ (outcome.cut, dropped);
        }
    }
}

// A file that changes between the passes is not read as a mix of the two: refused, nothing queued.
// Changed before anything was read, it reads as it then is.
TEST (EventsFileKeptEntries, aFileChangedBetweenThePassesIsRefused)
{
    TemporaryFile saved;
    const std::deque<AnalyticsEntry> written { makeEntry ("dropped", entryType::customEvent),
                                               makeEntry ("dropped", entryType::customEvent),
                                               makeEntry ("a", entryType::customEvent),
                                               makeEntry ("b", entryType::customEvent) };
    ASSERT_TRUE (saveEventQueueToFile (written, saved.file).wasOk());
    const auto path = saved.file.getFullPathName().toStdString();
    std::ifstream in (path, std::ios::binary);
    const std::string original { std::istreambuf_iterator<char> (in), {} };
    ASSERT_EQ (blocksOf (original.size()), 1u);

    // The first entry dropped ends what the first pass builds as it reads: "b" is read again.
    constexpr std::size_t bound = 2;
    int blocksRead = 0;
    EventQueue unchanged (bound);
    readEventsFile (saved.file, unchanged, [&] { return ++blocksRead > 0; });
    ASSERT_THAT (namesOf (unchanged), ElementsAre ("a", "b"));

    for (int changedAt = 1; changedAt <= blocksRead; ++changedAt)
    {
        SCOPED_TRACE ("changed before block " + std::to_string (changedAt));
        std::ofstream (path, std::ios::binary | std::ios::trunc) << original;
        int asked = 0;
        EventQueue queue (bound);
        const auto outcome = readEventsFile (saved.file, queue,
                                             [&]
                                             {
                                                 // In place, as another writer without a rename would: every entry a byte further on.
                                                 if (++asked == changedAt)
                                                     std::ofstream (path, std::ios::binary | std::ios::trunc) << " " << original;
                                                 return true;
                                             });

        if (changedAt == 1)
        {
            EXPECT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
            EXPECT_THAT (namesOf (queue), ElementsAre ("a", "b"));
        }
        else
        {
            EXPECT_TRUE (outcome.refused);
            EXPECT_THAT (outcome.result.getErrorMessage().toStdString(), ::testing::HasSubstr ("changed while it was read"));
            EXPECT_TRUE (queue.empty());
        }
    }
}

// Member names written as \u escapes are the names they spell, as the document reader read them,
// also the longest written wholly so, and also where the first pass only weighs texts (past a block
// after the bound first dropped an entry); a name one character longer is none of them.
TEST (EventsFileKeptEntries, memberNamesWrittenAsEscapesReadAsTheNamesTheySpell)
{
    const std::vector<std::string> members { "events", "name", "eventType", "timestamp", "parameters",
                                             "userProperties", "userID", "key", "value" };

    using NameOf = std::function<std::string (const std::string&)>;
    const auto element = [] (const NameOf& nameOf, const std::string& propertyValue)
    {
        const auto q = [&] (const std::string& member) { return "\"" + nameOf (member) + "\""; };
        return "{" + q ("name") + ": \"a\", " + q ("eventType") + ": 3, " + q ("timestamp") + ": 5, " +
               q ("parameters") + ": [{" + q ("key") + ": \"k\", " + q ("value") + ": \"v\"}], " + q ("userID") +
               ": \"u\", " + q ("userProperties") + ": [{" + q ("key") + ": \"p\", " + q ("value") + ": " +
               propertyValue + "}]}";
    };
    // Held whole, or after an entry the bound drops and more than a block.
    const auto document = [&] (const NameOf& nameOf, const std::string& propertyValue, bool afterADrop)
    {
        const auto events = "\"" + nameOf ("events") + "\": [" + element (nameOf, propertyValue) + "]}";
        if (! afterADrop)
            return "{" + events;
        return R"({"events": [{"name": "dropped"}, {"name": "dropping"}], "padding": ")" +
               std::string (2 * readerBlock, 'x') + "\", " + events;
    };

    struct Case
    {
        std::string name;
        NameOf nameOf;
    };

    std::vector<Case> cases { { "all of them", [] (const std::string& member) { return escapedWhole (member); } } };
    for (const auto& escaped : members)
        cases.push_back ({ escaped, [escaped] (const std::string& member)
                           { return member == escaped ? escapedWhole (member) : member; } });

    for (const auto& nameCase : cases)
    {
        for (const bool afterADrop : { false, true })
        {
            SCOPED_TRACE (nameCase.name + (afterADrop ? ", after a drop" : ""));
            const auto text = document (nameCase.nameOf, "\"q\"", afterADrop);
            EventQueue queue (1);
            const auto outcome = readEventsText (text.data(), text.size(), queue);

            ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
            ASSERT_EQ (queue.size(), 1u);
            const auto& entry = *queue[0].entry;
            EXPECT_EQ (entry.name, "a");
            EXPECT_EQ (entry.eventType, entryType::sessionUpdate);
            EXPECT_EQ (entry.timestamp, 5u);
            EXPECT_EQ (entry.userID, "u");
            EXPECT_EQ (entry.parameters.size(), 1);
            EXPECT_EQ (entry.parameters.getValue ("k", {}), "v");
            EXPECT_EQ (entry.userProperties.size(), 1);
            EXPECT_EQ (entry.userProperties.getValue ("p", {}), "q");
        }
    }

    // One character more, written wholly as escapes: an unknown member, whatever name it begins with,
    // so what it holds weighs nothing.
    for (const bool afterADrop : { false, true })
    {
        SCOPED_TRACE (afterADrop ? "a longer name, after a drop" : "a longer name");
        const auto text = document ([] (const std::string& member)
                                    { return member == "userProperties" ? escapedWhole (member + "s") : member; },
                                    "\"" + std::string (maximumEntryWeight, 'x') + "\"", afterADrop);
        EventQueue queue (1);
        ASSERT_TRUE (readEventsText (text.data(), text.size(), queue).result.wasOk());
        ASSERT_EQ (queue.size(), 1u);
        EXPECT_EQ (queue[0].entry->userProperties.size(), 0);
        EXPECT_EQ (queue[0].entry->name, "a");
    }
}

// A file the queue holds whole but too long to keep its texts whole on the first pass (megabytes of
// entries near the weight limit): every entry reads with its texts as written.
TEST (EventsFileKeptEntries, heavyEntriesOfALongFileReadWithTheirTexts)
{
    std::deque<AnalyticsEntry> written;
    for (int i = 0; i < 700; ++i)
    {
        auto entry = makeEntry ("e" + juce::String (i), entryType::customEvent, static_cast<juce::uint32> (i));
        entry.parameters.set ("note", juce::String (i) + juce::String::repeatedString ("n", 7000) + "\t" + juce::String (i));
        written.push_back (std::move (entry));
    }

    TemporaryFile saved;
    ASSERT_TRUE (saveEventQueueToFile (written, saved.file).wasOk());
    ASSERT_GT (fileSize (saved.file), std::size_t { 9 * 512 * 1024 });

    EventQueue queue;
    const auto outcome = readEventsFile (saved.file, queue);
    ASSERT_TRUE (outcome.result.wasOk()) << outcome.result.getErrorMessage();
    ASSERT_EQ (queue.size(), written.size());
    for (std::size_t i = 0; i < written.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (queue[i].entry->name, written[i].name);
        EXPECT_EQ (queue[i].entry->parameters, written[i].parameters);
    }
}
