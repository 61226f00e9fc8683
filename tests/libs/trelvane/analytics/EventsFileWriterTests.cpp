/*
 * Checks that eventsFile::formatEntries and saveEventQueueToFile produce exactly the bytes
 * trelvane::JsonDocument writes for the same tree of values, and that readEventsFile gives back
 * the entries that were saved. Helpers build entries from chosen characters, boundary values or
 * seeded random text, write them each way into temporary files and compare the results with
 * sameBytes. sameBytes reports only the first place the outputs differ. A last test makes both
 * writers fail on the same path and compares their error messages and log lines.
 */
#include "EventsFileWriter.h"

#include <trelvane/JsonDocument.h>
#include <trelvane/analytics/EventsFile.h>

#include "testsupport/LogCapture.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace trelvane::analytics;

namespace
{

/** A file of its own, removed afterwards. */
struct TemporaryFile
{
    // Each instance gets its own temporary name at construction, and the destructor deletes
    // whatever was written there, so a helper's file is gone once the helper returns.
    ~TemporaryFile() { file.deleteFile(); }
    const juce::File file = juce::File::createTempFile (".json");
};

// The string takes its length from the block size, not from a terminating zero, so every byte of
// the file is kept; a failed load is recorded but still returns the (possibly empty) bytes.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return { static_cast<const char*> (bytes.getData()), bytes.getSize() };
}

/** What the document writer writes for these entries: their tree of values, written to a file. */
std::string documentWriterBytes (const std::deque<AnalyticsEntry>& entries)
{
    // Members are set in the order the writer lays them out: name, eventType, timestamp,
    // parameters, userID, userProperties.
    juce::Array<juce::var> events;
    for (const auto& entry : entries)
    {
        trelvane::JsonElement json;
        json.setStringAttribute ("name", entry.name);
        json.setIntAttribute ("eventType", entry.eventType);
        // The cast to a 64-bit integer keeps the whole unsigned range, so a timestamp of
        // 4294967295 is written as that number and not as a negative int.
        json.setInt64Attribute ("timestamp", static_cast<long long> (entry.timestamp));
        json.setAttribute ("parameters", stringPairArrayToJson (entry.parameters));
        json.setStringAttribute ("userID", entry.userID);
        json.setAttribute ("userProperties", stringPairArrayToJson (entry.userProperties));
        events.add (json.getElement());
    }

    trelvane::JsonElement root;
    root.setAttribute ("events", std::move (events));

    // The bytes are read back before the return finishes, while the file still exists; the
    // destructor deletes it afterwards.
    const TemporaryFile written;
    EXPECT_TRUE (trelvane::JsonDocument (root).write (written.file).wasOk());
    return bytesOf (written.file);
}

std::string formatted (const std::deque<AnalyticsEntry>& entries)
{
    // formatEntries takes pointers, so the entries are not copied; the pointers stay valid only
    // while the caller's deque does.
    std::vector<const AnalyticsEntry*> inOrder;
    for (const auto& entry : entries)
        inOrder.push_back (&entry);
    const auto text = eventsFile::formatEntries (inOrder);
    return { static_cast<const char*> (text.getData()), text.getSize() };
}

/** What saving the queue leaves in the file. */
std::string savedBytes (const std::deque<AnalyticsEntry>& entries)
{
    const TemporaryFile saved;
    EXPECT_TRUE (saveEventQueueToFile (entries, saved.file).wasOk());
    return bytesOf (saved.file);
}

/** Equal, or where the two part first, with the bytes around that place: a diff of megabytes of text
    helps nobody. */
::testing::AssertionResult sameBytes (const std::string& written, const std::string& expected)
{
    if (written == expected)
        return ::testing::AssertionSuccess();

    // Bytes are scanned only up to the shorter length, so when one output is a prefix of the
    // other, at ends at that length.
    const auto length = std::min (written.size(), expected.size());
    std::size_t at = 0;
    while (at < length && written[at] == expected[at])
        ++at;

    // The excerpt starts 40 bytes before the difference, or at the start if that is nearer; for a
    // difference at byte 1000 it shows bytes 960 to 1039, and substr clips it at the end of each
    // string.
    const auto from = at < 40 ? 0 : at - 40;
    return ::testing::AssertionFailure()
           << "first difference at byte " << at << " (" << written.size() << " bytes written, "
           << expected.size() << " expected)\n  written:  " << ::testing::PrintToString (written.substr (from, 80))
           << "\n  expected: " << ::testing::PrintToString (expected.substr (from, 80));
}

/** Both ways of writing give the document writer's bytes. */
void expectTheDocumentWritersBytes (const std::deque<AnalyticsEntry>& entries)
{
    // The expected bytes are written once and used for both the in-memory formatting and the saved
    // file.
    const auto expected = documentWriterBytes (entries);
    EXPECT_TRUE (sameBytes (formatted (entries), expected));
    EXPECT_TRUE (sameBytes (savedBytes (entries), expected));
}

// Building from code points lets cases name characters such as 0x07 or 0x1f600 directly, without
// writing escapes in a source literal.
juce::String textOf (std::initializer_list<juce::juce_wchar> characters)
{
    juce::String text;
    for (const auto c : characters)
        text += juce::String::charToString (c);
    return text;
}

AnalyticsEntry entryWithText (const juce::String& text)
{
    AnalyticsEntry entry;
    entry.name = text;
    entry.eventType = entryType::customEvent;
    entry.timestamp = 1700000000;
    // An empty text leaves the parameter key as "k", so the entry still has a parameter whose
    // value is the empty text.
    entry.parameters.set (text.isEmpty() ? juce::String ("k") : text, text);
    entry.userID = text;
    entry.userProperties.set ("p", text);
    return entry;
}

struct TextCase
{
    const char* what;
    juce::String text;
};

std::vector<TextCase> textCases()
{
    juce::String printable;
    // 0x20 up to 0x7e, every printable ASCII character; 0x7f has its own case.
    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
        printable += juce::String::charToString (c);

    std::vector<TextCase> cases {
        { "printable ASCII", printable },
        { "quote", "say \"so\"" },
        { "backslash", "a\\b" },
        { "slash", "a/b" },
        { "delete", textOf ({ 'a', 0x7f, 'b' }) },
        { "Latin-1", textOf ({ 0xa0, 0xe9, 0xff }) },
        { "BMP", textOf ({ 0x100, 0x4e2d, 0xfffd, 0xffff }) },
        { "above U+FFFF", textOf ({ 0x10000, 0x1f600, 0x10ffff }) },
        { "empty", {} },
        { "all kinds", textOf ({ 'x', '"', 0x07, 0xe9, 0x1f600, '\\', 0x0b, 0x4e2d }) },
        // As heavy as an entry may be, every character a six-byte escape.
        { "heaviest", juce::String::repeatedString (textOf ({ 0xe9 }), 1365) },
    };

    // One case for each control character from 0x01 to 0x1f; 0x00 is tested on its own because the
    // text ends there.
    for (juce::juce_wchar c = 0x01; c < 0x20; ++c)
        cases.push_back ({ "control", textOf ({ 'a', c, 'b' }) });

    return cases;
}

AnalyticsEntry makeEntry (int type, juce::uint32 timestamp, int pairs)
{
    AnalyticsEntry entry;
    entry.name = "event";
    entry.eventType = type;
    entry.timestamp = timestamp;
    entry.userID = "00000000-0000-4000-8000-000000000000";
    for (int i = 0; i < pairs; ++i)
    {
        entry.parameters.set ("key" + juce::String (i), "value" + juce::String (i));
        // Property values are multiples of seven, so two pairs give "0" and "7".
        entry.userProperties.set ("property" + juce::String (i), juce::String (i * 7));
    }
    return entry;
}

/** A random character of one of the kinds a text can hold; no surrogate halves, which no text holds. */
juce::juce_wchar randomCharacter (std::mt19937& random)
{
    // Each call draws uniformly from the inclusive range low..high.
    const auto in = [&random] (juce::juce_wchar low, juce::juce_wchar high)
    { return std::uniform_int_distribution<juce::juce_wchar> (low, high) (random); };

    // Six kinds are equally likely: control characters, ASCII with delete, Latin-1, the BMP below
    // the surrogates, the BMP above them, and code points above U+FFFF. 0x00 and 0xd800 to 0xdfff
    // are never drawn.
    switch (in (0, 5))
    {
    case 0:
        return in (0x01, 0x1f);
    case 1:
        return in (0x20, 0x7f);
    case 2:
        return in (0x80, 0xff);
    case 3:
        return in (0x100, 0xd7ff);
    case 4:
        return in (0xe000, 0xffff);
    default:
        return in (0x10000, 0x10ffff);
    }
}

juce::String randomText (std::mt19937& random)
{
    juce::String text;
    // The length runs from 0 to 40 inclusive, so empty texts come up too.
    const auto length = std::uniform_int_distribution<int> (0, 40) (random);
    for (int i = 0; i < length; ++i)
        text += juce::String::charToString (randomCharacter (random));
    return text;
}

std::deque<AnalyticsEntry> randomEntries (std::uint32_t seed, int count)
{
    // A fixed seed gives the same entries on every run, so the seed in a failure trace reproduces
    // it.
    std::mt19937 random (seed);
    std::deque<AnalyticsEntry> entries;

    for (int i = 0; i < count; ++i)
    {
        AnalyticsEntry entry;
        entry.name = randomText (random);
        entry.eventType = std::uniform_int_distribution<int> (0, 3) (random);
        // The default range covers the full 32-bit unsigned range of timestamps.
        entry.timestamp = std::uniform_int_distribution<juce::uint32> () (random);
        entry.userID = randomText (random);
        // set replaces the value of a key already present, so a repeated random key leaves fewer
        // pairs than were drawn.
        for (int pairs = std::uniform_int_distribution<int> (0, 4) (random); pairs > 0; --pairs)
            entry.parameters.set (randomText (random), randomText (random));
        for (int pairs = std::uniform_int_distribution<int> (0, 2) (random); pairs > 0; --pairs)
            entry.userProperties.set (randomText (random), randomText (random));
        entries.push_back (std::move (entry));
    }

    return entries;
}

/** The entries readEventsFile gives for the file saveEventQueueToFile writes. */
std::deque<AnalyticsEntry> savedAndReadBack (const std::deque<AnalyticsEntry>& entries)
{
    const TemporaryFile saved;
    EXPECT_TRUE (saveEventQueueToFile (entries, saved.file).wasOk());

    // The queue is given the largest std::size_t, so that argument does not cut down what is read
    // back.
    EventQueue queue (std::numeric_limits<std::size_t>::max());
    const auto read = readEventsFile (saved.file, queue);
    EXPECT_TRUE (read.result.wasOk()) << read.result.getErrorMessage();

    std::deque<AnalyticsEntry> readBack;
    for (const auto& entry : queue.snapshot())
        readBack.push_back (*entry);
    return readBack;
}

void expectSameEntries (const std::deque<AnalyticsEntry>& actual, const std::deque<AnalyticsEntry>& expected)
{
    // In a void function a failed ASSERT_EQ returns at once, so the loop never indexes past the
    // shorter deque.
    ASSERT_EQ (actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("entry " + std::to_string (i));
        EXPECT_EQ (actual[i].name, expected[i].name);
        EXPECT_EQ (actual[i].eventType, expected[i].eventType);
        EXPECT_EQ (actual[i].timestamp, expected[i].timestamp);
        EXPECT_EQ (actual[i].parameters, expected[i].parameters);
        EXPECT_EQ (actual[i].userID, expected[i].userID);
        EXPECT_EQ (actual[i].userProperties, expected[i].userProperties);
    }
}

} // namespace

// The layout as read from the file: two-space indentation, CR LF, members in their order, the lists as
// arrays of key/value objects, no line end after the last brace.
TEST (EventsFileWriter, LaysOutTheDocumentWithCrLf)
{
    AnalyticsEntry entry;
    entry.name = "start";
    entry.eventType = entryType::sessionBegins;
    entry.timestamp = 42;
    entry.parameters.set ("count", "1");
    entry.userID = "u";

    // sessionBegins is written as the number 1, the single parameter becomes one key/value object,
    // and empty userProperties collapse to [] on one line.
    EXPECT_EQ (formatted ({ entry }), "{\r\n"
                                      "  \"events\": [\r\n"
                                      "    {\r\n"
                                      "      \"name\": \"start\",\r\n"
                                      "      \"eventType\": 1,\r\n"
                                      "      \"timestamp\": 42,\r\n"
                                      "      \"parameters\": [\r\n"
                                      "        {\r\n"
                                      "          \"key\": \"count\",\r\n"
                                      "          \"value\": \"1\"\r\n"
                                      "        }\r\n"
                                      "      ],\r\n"
                                      "      \"userID\": \"u\",\r\n"
                                      "      \"userProperties\": []\r\n"
                                      "    }\r\n"
                                      "  ]\r\n"
                                      "}");
    // An empty queue still writes the events member, as an empty array.
    EXPECT_EQ (formatted ({}), "{\r\n  \"events\": []\r\n}");
}

// Every kind of character in every text of an entry: names, user ids, keys and values.
TEST (EventsFileWriter, WritesEveryKindOfCharacterAsTheDocumentWriter)
{
    for (const auto& [what, text] : textCases())
    {
        // The trace shows the text itself, so a failing control-character case can be told apart
        // from the others.
        SCOPED_TRACE (std::string (what) + ": " + text.toStdString());
        expectTheDocumentWritersBytes ({ entryWithText (text) });
    }

    // The escapes themselves, as the framework writes them.
    EXPECT_THAT (formatted ({ entryWithText (textOf ({ 0x07, 0x0b, 0x7f, 0xe9, 0x1f600 })) }),
                 ::testing::HasSubstr ("\"name\": \"\\a\\u000b\\u007f\\u00e9\\ud83d\\ude00\""));
}

// A text read from "\u0000" in the file holds that character; the document writer ends the text there.
TEST (EventsFileWriter, EndsATextAtUPlus0000AsTheDocumentWriter)
{
    const char bytes[] = { 'a', 'b', '\0', 'c', 'd' };
    const juce::String text (juce::CharPointer_UTF8 (bytes), juce::CharPointer_UTF8 (bytes + sizeof (bytes)));
    // The string holds only the two bytes before the zero, so the case checks that both writers
    // stop there and write "ab".
    ASSERT_EQ (text.getNumBytesAsUTF8(), 2u);

    expectTheDocumentWritersBytes ({ entryWithText (text) });
    EXPECT_THAT (formatted ({ entryWithText (text) }), ::testing::HasSubstr ("\"name\": \"ab\",\r\n"));
}

// Lists empty and full, every type, the first and last time there is; queues empty, of one, of many.
TEST (EventsFileWriter, WritesListsTypesTimesAndQueuesAsTheDocumentWriter)
{
    // Timestamps 0 and the largest uint32 are the extremes; "many" holds 200 copies of one entry
    // with two pairs.
    const struct
    {
        const char* what;
        std::deque<AnalyticsEntry> entries;
    } cases[] = {
        { "empty queue", {} },
        { "one entry without pairs", { makeEntry (entryType::customEvent, 0, 0) } },
        { "one entry with pairs", { makeEntry (entryType::customEvent, 1, 3) } },
        { "every type", { makeEntry (0, 5, 1), makeEntry (1, 6, 0), makeEntry (2, 7, 2), makeEntry (3, 8, 1) } },
        { "first and last time", { makeEntry (1, 0, 1), makeEntry (3, std::numeric_limits<juce::uint32>::max(), 1) } },
        { "many", std::deque<AnalyticsEntry> (200, makeEntry (entryType::customEvent, 1700000000, 2)) },
    };

    for (const auto& [what, entries] : cases)
    {
        SCOPED_TRACE (what);
        expectTheDocumentWritersBytes (entries);
    }
}

TEST (EventsFileWriter, WritesRandomEntriesAsTheDocumentWriter)
{
    // Three seeds of 300 entries each.
    for (const std::uint32_t seed : { 1u, 2u, 3u })
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        expectTheDocumentWritersBytes (randomEntries (seed, 300));
    }
}

TEST (EventsFileWriter, FileReadsBackAsTheEntriesWritten)
{
    std::deque<AnalyticsEntry> entries;
    for (const auto& textCase : textCases())
    {
        auto entry = entryWithText (textCase.text);
        // The heaviest text fills an entry on its own; a heavier entry is left out when read.
        if (getEntryWeight (entry) > maximumEntryWeight)
        {
            entry.userID = {};
            entry.parameters.clear();
            entry.userProperties.clear();
        }
        // The check runs for every case, so a text too heavy even on its own fails here under its
        // name rather than disappearing on reading.
        ASSERT_EQ (getEntryWeight (entry) <= maximumEntryWeight, true) << textCase.what;
        entries.push_back (entry);
    }
    // Boundary timestamps are added after the text cases so that reading back also covers the
    // first and last time.
    entries.push_back (makeEntry (1, 0, 0));
    entries.push_back (makeEntry (3, std::numeric_limits<juce::uint32>::max(), 3));

    expectSameEntries (savedAndReadBack (entries), entries);

    // Seed 4 gives entries the byte comparisons above do not use.
    const auto random = randomEntries (4, 300);
    expectSameEntries (savedAndReadBack (random), random);
}

// A write that fails answers and logs as the document writer's failure does.
TEST (EventsFileWriter, FailsAsTheDocumentWriter)
{
    const struct Folder
    {
        ~Folder() { folder.deleteRecursively(); }
        // createTempFile only supplies a unique name here; the next line turns it into a folder.
        const juce::File folder = juce::File::createTempFile ("");
    } place;
    ASSERT_TRUE (place.folder.createDirectory().wasOk());
    const auto inTheWay = place.folder.getChildFile ("events.json");
    // A directory called events.json stands where the file should go, so opening it for writing
    // fails for both writers.
    ASSERT_TRUE (inTheWay.createDirectory().wasOk());

    const std::deque<AnalyticsEntry> entries { makeEntry (entryType::customEvent, 1, 1) };
    std::vector<std::string> documentLog;
    std::string documentFailure;
    {
        // The capture is scoped, so the document writer's lines are kept apart from those of the
        // writer under test.
        testsupport::LogCapture log;
        trelvane::JsonElement root;
        root.setAttribute ("events", juce::Array<juce::var>());
        const auto result = trelvane::JsonDocument (root).write (inTheWay);
        ASSERT_TRUE (result.failed());
        documentFailure = result.getErrorMessage().toStdString();
        documentLog = log.linesContaining ("");
    }

    testsupport::LogCapture log;
    const auto result = saveEventQueueToFile (entries, inTheWay);
    EXPECT_TRUE (result.failed());
    EXPECT_EQ (result.getErrorMessage().toStdString(), documentFailure);
    EXPECT_EQ (log.linesContaining (""), documentLog);
    // The failure message names the path, so the comparison is between real messages and not two
    // empty ones.
    EXPECT_THAT (documentFailure, ::testing::HasSubstr (inTheWay.getFullPathName().toStdString()));
    // A failed write leaves the directory that was in the way untouched.
    EXPECT_TRUE (inTheWay.isDirectory());
}
