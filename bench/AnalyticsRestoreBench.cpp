// The restore of a long saved analytics queue (events.json, as earlier versions without a bound left
// it), and what it costs the window:
// - restoreOnTheSendersThread/<entries>: reading the file into the bounded queue, as the sender's
//   thread does first: time, and the growth of the process's peak resident memory ("peak_growth_MB",
//   from /proc/self/status after /proc/self/clear_refs reset the peak); "documentTree/<entries>" is
//   the whole file parsed into a JSON document, as the restore did before, for comparison. Entries
//   of about 115 bytes, one line each, as the files; 1,000,000 of those pass the reader's
//   64 MiB cap and are refused unread, so "/small" has 1,000,000 entries of about 45 bytes.
// - restoreOfTheLongestFile: the most entries the reader takes, 64 MiB of "{}" (22 million entries
//   with every member missing).
// - restoreOfSmallNumbers: 64 MiB of one-digit numbers as the elements (33 million), every one of
//   them a number to convert.
// - restoreOfSessionBegins/MiB:<size>: 10 MiB of session begins, and as many as the cap lets through
//   (about 4 million): every begin past the bound drops a session.
// - restoreOfShape/<shape>: other files just under the cap, in search of the costliest. Most hold one
//   entry whose member "x" (one the product never writes) is a list of one piece over and over: past
//   the first 4 MiB the reader only notes that entry, and reads it again whole at the end, so all it
//   holds is read twice. Pieces: one-digit numbers, fractions ("1.5"), numbers halfway between two
//   doubles (over 750 digits; also as the elements themselves), texts of escapes, of control
//   characters or of broken UTF-8, lists nested as deep as the reader takes; and members ("a":1) in
//   one entry, and a full queue of 1,000 entries of 64 KiB of numbers each, all past the first 4 MiB.
// - restoreOfAFullQueue/firstPassOnly:0: a full queue of 1,000 entries as the product writes them
//   (sessions, events with a few parameters, a UUID as the user id), the file every user has at every
//   start; beside it plainTwoPassRead, rapidjson's own parser over its own file stream reading the
//   same file twice (counting the entries, then building each), with none of the reader's repairs,
//   weights or bound. firstPassOnly:1 reads it into a queue bound of one (see below).
// - restoreAgainstItsFirstPass/entries:500000/firstPassOnly:<0|1>: the whole read beside its first
//   pass and little else: a queue bound of one keeps the last entry alone, which is all that is read
//   again.
// - firstPaintWithSavedEntries/<entries>: the emulated application (DISPLAY must be set), consent
//   granted, started over a saved events.json of 0, 1,000 or 500,000 entries, until its window has
//   first been painted. KALMORA_BENCH_EMULATED_APP names another build of the emulated application to
//   start instead, to compare with an earlier version on the same machine.
#include <emulated-app/EmulatedAppProcess.h>
#include <trelvane/JsonDocument.h>
#include <trelvane/analytics/EventsFile.h>

#include "SavedEvents.h"

#include <benchmark/benchmark.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/reader.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace
{

namespace analytics = trelvane::analytics;
using namespace std::chrono_literals;

/** A folder of its own, removed afterwards. */
struct Folder
{
    Folder()
        : path (std::filesystem::temp_directory_path() /
                ("kalmora-restore-bench-" + std::to_string (std::random_device {}()) + std::to_string (std::random_device {}())))
    {
        std::filesystem::create_directories (path);
    }

    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    const std::filesystem::path path;
};

/** events.json of this many custom events on one line each; small ones carry no pairs. */
void writeEvents (const std::filesystem::path& file, long count, bool small = false)
{
    std::ofstream out (file, std::ios::binary);
    out << "{\"events\": [\n";
    for (long i = 0; i < count; ++i)
    {
        if (small)
            out << "{\"name\":\"e\",\"eventType\":0,\"timestamp\":" << i % 100000 << "}";
        else
            out << "{\"name\":\"event\",\"eventType\":0,\"timestamp\":" << i
                << ",\"parameters\":[{\"key\":\"count\",\"value\":\"1\"}],\"userID\":\"user-1\",\"userProperties\":[]}";
        out << (i + 1 < count ? ",\n" : "\n");
    }
    out << "]}\n";
}

long residentKilobytes (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::strtol (line.c_str() + std::string (field).size(), nullptr, 10);
    return 0;
}

/** Runs the reading once per iteration; the peak's growth over the resident memory before it. */
template <typename Read>
void measure (benchmark::State& state, const std::filesystem::path& file, Read read)
{
    double peakGrowth = 0;

    for (auto _ : state)
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
        const auto before = residentKilobytes ("VmRSS:");
        read();
        peakGrowth = std::max (peakGrowth, static_cast<double> (residentKilobytes ("VmHWM:") - before) / 1024.0);
    }

    state.counters["peak_growth_MB"] = peakGrowth;
    state.counters["file_MB"] = static_cast<double> (std::filesystem::file_size (file)) / (1024.0 * 1024.0);
}

void restoreOnTheSendersThread (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    writeEvents (file, state.range (0), state.range (1) != 0);

    std::size_t kept = 0;
    bool refused = false;
    measure (state, file,
             [&]
             {
                 analytics::EventQueue queue;
                 const auto outcome = analytics::readEventsFile (juce::File (file.string()), queue);
                 refused = outcome.result.failed();
                 kept = queue.size();
             });

    state.counters["kept"] = static_cast<double> (kept);
    state.counters["refused"] = refused ? 1 : 0;
}
BENCHMARK (restoreOnTheSendersThread)
    ->ArgNames ({ "entries", "small" })
    ->Args ({ 200'000, 0 })
    ->Args ({ 500'000, 0 })
    ->Args ({ 1'000'000, 0 })
    ->Args ({ 1'000'000, 1 })
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

void documentTree (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    writeEvents (file, state.range (0), state.range (1) != 0);

    measure (state, file,
             [&]
             {
                 trelvane::JsonDocument document;
                 benchmark::DoNotOptimize (document.parse (juce::File (file.string())).wasOk());
             });
}
BENCHMARK (documentTree)
    ->ArgNames ({ "entries", "small" })
    ->Args ({ 200'000, 0 })
    ->Args ({ 500'000, 0 })
    ->Args ({ 1'000'000, 1 })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

/** Reads the file into a queue of the product's bound, once per iteration. */
void restoreTheFile (benchmark::State& state, const std::filesystem::path& file)
{
    std::size_t kept = 0;
    measure (state, file,
             [&]
             {
                 analytics::EventQueue queue;
                 analytics::readEventsFile (juce::File (file.string()), queue);
                 kept = queue.size();
             });
    state.counters["kept"] = static_cast<double> (kept);
}

void restoreOfTheLongestFile (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    bench::writeRepeatedEntries (file, "{}", analytics::maximumEventsFileSize);
    restoreTheFile (state, file);
}
BENCHMARK (restoreOfTheLongestFile)->Iterations (3)->Unit (benchmark::kMillisecond);

void restoreOfSmallNumbers (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    bench::writeRepeatedEntries (file, "1", analytics::maximumEventsFileSize);
    restoreTheFile (state, file);
}
BENCHMARK (restoreOfSmallNumbers)->Iterations (3)->Unit (benchmark::kMillisecond);

void restoreOfSessionBegins (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    state.counters["entries"] =
        static_cast<double> (bench::writeSessionBegins (file, static_cast<std::size_t> (state.range (0))));
    restoreTheFile (state, file);
}
BENCHMARK (restoreOfSessionBegins)->ArgName ("MiB")->Arg (10)->Arg (64)->Iterations (3)->Unit (benchmark::kMillisecond);

/** (2k+1) * 2^-1075 as "<digits>e-1075": halfway between two neighbouring doubles, with over 750
    significant digits, so that only all of them tell which of the two is nearer. */
std::string halfwayNumber (unsigned k)
{
    // Little-endian decimal digits of (2k+1) * 5^1075, whose value times 10^-1075 it is.
    std::vector<int> digits { 1 };
    const auto multiply = [&] (unsigned by)
    {
        unsigned carry = 0;
        for (auto& digit : digits)
        {
            const auto product = static_cast<unsigned> (digit) * by + carry;
            digit = static_cast<int> (product % 10);
            carry = product / 10;
        }
        for (; carry > 0; carry /= 10)
            digits.push_back (static_cast<int> (carry % 10));
    };
    for (int i = 0; i < 1075; ++i)
        multiply (5);
    multiply (2 * k + 1);

    std::string text;
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit)
        text += static_cast<char> ('0' + *digit);
    return text + "e-1075";
}

/** The file as the opening, the piece over and over (commas between) and the closing, up to the
    reader's cap, read once per iteration. */
void restoreOfShape (benchmark::State& state, const std::string& opening, const std::string& piece,
                     const std::string& closing)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    state.counters["pieces"] =
        static_cast<double> (bench::writeRepeated (file, opening, piece, closing, analytics::maximumEventsFileSize));
    restoreTheFile (state, file);
}

const std::string events = "{\"events\":[";
const std::string eventsEnd = "]}";
// One entry whose member "x", which the product never writes, holds the pieces.
const std::string inOneEntry = "{\"events\":[{\"x\":[";
const std::string inOneEntryEnd = "]}]}";

/** n copies of the text. */
std::string times (const std::string& text, std::size_t n)
{
    std::string copies;
    for (std::size_t i = 0; i < n; ++i)
        copies += text;
    return copies;
}

/** An entry of this many bytes, its member "x" a list of ones: 1,000 of them fill the cap. */
std::string entryOfOnes (std::size_t bytes)
{
    return "{\"x\":[" + times ("1,", (bytes - 9) / 2) + "1]}";
}

// Numbers in an entry past the first 4 MiB: converted on both passes.
BENCHMARK_CAPTURE (restoreOfShape, oneDigitNumbersInOneEntry, inOneEntry, "1", inOneEntryEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restoreOfShape, fractionsInOneEntry, inOneEntry, "1.5", inOneEntryEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restoreOfShape, aFullQueueOfEntriesOfNumbers, events, entryOfOnes (67107), eventsEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
// Numbers whose every digit counts, as elements and in one entry.
BENCHMARK_CAPTURE (restoreOfShape, halfwayNumbers, events, halfwayNumber (12345), eventsEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restoreOfShape, halfwayNumbersInOneEntry, inOneEntry, halfwayNumber (12345), inOneEntryEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
// Texts the stream rewrites: escapes, control characters (six bytes each for the parser), broken UTF-8.
BENCHMARK_CAPTURE (restoreOfShape, escapesInOneEntry, inOneEntry, "\"" + times ("\\u00e9", 1000) + "\"", inOneEntryEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restoreOfShape, controlCharactersInOneEntry, inOneEntry, "\"" + times ("\x01", 6000) + "\"",
                   inOneEntryEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restoreOfShape, brokenUtf8InOneEntry, inOneEntry, "\"" + times ("\x80", 6000) + "\"", inOneEntryEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
// Lists nested as deep as the reader takes, and members the product never writes.
BENCHMARK_CAPTURE (restoreOfShape, nestingInOneEntry, inOneEntry, times ("[", 508) + times ("]", 508), inOneEntryEnd)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (restoreOfShape, membersInOneEntry, "{\"events\":[{", "\"a\":1", "}]}")
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

void restoreOfAFullQueue (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    bench::writeProductQueue (file, analytics::EventQueue::defaultBound);

    std::size_t kept = 0;
    for (auto _ : state)
    {
        analytics::EventQueue queue (state.range (0) != 0 ? 1 : analytics::EventQueue::defaultBound);
        analytics::readEventsFile (juce::File (file.string()), queue);
        kept = queue.size();
    }
    state.counters["kept"] = static_cast<double> (kept);
    state.counters["file_KB"] = static_cast<double> (std::filesystem::file_size (file)) / 1024.0;
}
BENCHMARK (restoreOfAFullQueue)->ArgName ("firstPassOnly")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

/** rapidjson's handler for a file of the product's shape and nothing else: counts the elements of
    "events", or builds an entry of each. */
class PlainEntries : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, PlainEntries>
{
public:
    explicit PlainEntries (std::vector<analytics::AnalyticsEntry>* entriesToFill)
        : entries (entriesToFill)
    {
    }

    bool Default() { return true; }
    bool Int (int number) { return Int64 (number); }
    bool Uint (unsigned number) { return Int64 (number); }
    bool Uint64 (std::uint64_t number) { return Int64 (static_cast<std::int64_t> (number)); }

    bool Int64 (std::int64_t number)
    {
        if (entries != nullptr && depth == 3)
        {
            if (member == "eventType")
                entry.eventType = static_cast<int> (number);
            else if (member == "timestamp")
                entry.timestamp = static_cast<juce::uint32> (number);
        }
        return true;
    }

    bool String (const char* text, rapidjson::SizeType length, bool)
    {
        if (entries == nullptr)
            return true;

        auto value = juce::String::fromUTF8 (text, static_cast<int> (length));
        if (depth == 3 && member == "name")
            entry.name = std::move (value);
        else if (depth == 3 && member == "userID")
            entry.userID = std::move (value);
        else if (depth == 5 && pairMember == "key")
            key = std::move (value);
        else if (depth == 5 && pairMember == "value")
            (member == "parameters" ? entry.parameters : entry.userProperties).set (key, value);
        return true;
    }

    bool Key (const char* text, rapidjson::SizeType length, bool)
    {
        if (depth == 3)
            member.assign (text, length);
        else if (depth == 5)
            pairMember.assign (text, length);
        return true;
    }

    bool StartObject()
    {
        if (++depth == 3)
            entry = {};
        return true;
    }

    bool EndObject (rapidjson::SizeType)
    {
        if (depth-- == 3)
        {
            ++count;
            if (entries != nullptr)
                entries->push_back (std::move (entry));
        }
        return true;
    }

    bool StartArray() { return ++depth, true; }
    bool EndArray (rapidjson::SizeType) { return --depth, true; }

    std::size_t count = 0;

private:
    std::vector<analytics::AnalyticsEntry>* entries;
    analytics::AnalyticsEntry entry;
    int depth = 0;
    std::string member;
    std::string pairMember;
    juce::String key;
};

/** One pass of rapidjson's parser over the file through its own stream, 64 KiB at a time. */
bool parsePlainly (const std::filesystem::path& file, PlainEntries& handler)
{
    auto* const input = std::fopen (file.c_str(), "rb");
    if (input == nullptr)
        return false;
    std::vector<char> buffer (65536);
    rapidjson::FileReadStream stream (input, buffer.data(), buffer.size());
    rapidjson::Reader reader;
    const auto parsed = reader.Parse<rapidjson::kParseStopWhenDoneFlag> (stream, handler);
    std::fclose (input);
    return ! parsed.IsError();
}

void plainTwoPassRead (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    bench::writeProductQueue (file, analytics::EventQueue::defaultBound);

    std::size_t kept = 0;
    for (auto _ : state)
    {
        PlainEntries counting (nullptr);
        std::vector<analytics::AnalyticsEntry> entries;
        if (! parsePlainly (file, counting))
            return state.SkipWithError ("the file did not parse");
        entries.reserve (counting.count);
        PlainEntries building (&entries);
        parsePlainly (file, building);
        kept = entries.size();
    }
    state.counters["kept"] = static_cast<double> (kept);
}
BENCHMARK (plainTwoPassRead)->Unit (benchmark::kMillisecond);

void restoreAgainstItsFirstPass (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.path / "events.json";
    writeEvents (file, state.range (0));
    const auto bound = state.range (1) != 0 ? 1 : analytics::EventQueue::defaultBound;

    std::size_t kept = 0;
    for (auto _ : state)
    {
        analytics::EventQueue queue (bound);
        analytics::readEventsFile (juce::File (file.string()), queue);
        kept = queue.size();
    }
    state.counters["kept"] = static_cast<double> (kept);
}
BENCHMARK (restoreAgainstItsFirstPass)
    ->ArgNames ({ "entries", "firstPassOnly" })
    ->Args ({ 500'000, 0 })
    ->Args ({ 500'000, 1 })
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);

void firstPaintWithSavedEntries (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs a display");

    for (auto _ : state)
    {
        state.PauseTiming();
        const Folder home;
        const auto analyticsFolder = bench::grantedAnalyticsFolder (home.path);
        if (state.range (0) > 0)
            writeEvents (analyticsFolder / "events.json", state.range (0));
        state.ResumeTiming();

        const auto started = std::chrono::steady_clock::now();
        const auto* other = std::getenv ("KALMORA_BENCH_EMULATED_APP");
        kalmora::emulated::EmulatedAppProcess app ({ .executable = other != nullptr ? other : KALMORA_EMULATED_APP,
                                                     .arguments = { "--bypass-updater" },
                                                     .environment = { { "HOME", home.path.string() },
                                                                      { "XDG_CONFIG_HOME", (home.path / ".config").string() },
                                                                      { "XDG_RUNTIME_DIR", home.path.string() } },
                                                     .standardErrorFile = home.path / "stderr.txt" });
        if (app.nextReply (60s) != "ready" || app.nextReply (60s) != "painted")
        {
            state.SkipWithError ("the window was not painted");
            break;
        }
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());

        if (! app.send ("quit") || app.waitForExit (60s) != 0)
        {
            state.SkipWithError ("the application did not quit cleanly");
            break;
        }
    }
}
BENCHMARK (firstPaintWithSavedEntries)
    ->ArgName ("entries")
    ->Arg (0)
    ->Arg (1'000)
    ->Arg (500'000)
    ->UseManualTime()
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);

} // namespace
