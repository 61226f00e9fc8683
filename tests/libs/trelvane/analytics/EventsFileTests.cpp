#include <trelvane/analytics/EventsFile.h>

#include "testsupport/LogCapture.h"

#include <gmock/gmock.h>

#include <limits>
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
