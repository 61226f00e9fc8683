// What the mark beside events.json costs the restore:
// - markOnly: the mark written and removed around a read that does nothing.
// - read/marked:<0|1>/<entries>: reading events.json of that many entries into the bounded queue,
//   as the sender's thread does first, with and without the mark around it.
#include <trelvane/analytics/EventsFile.h>
#include <trelvane/analytics/ReadMark.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

namespace
{

namespace analytics = trelvane::analytics;

/** A folder of its own, removed afterwards. */
struct Folder
{
    Folder()
        : path (std::filesystem::temp_directory_path() /
                ("kalmora-read-mark-bench-" + std::to_string (std::random_device {}()) + std::to_string (std::random_device {}())))
    {
        std::filesystem::create_directories (path);
    }

    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    juce::File file (const char* name) const { return juce::File (juce::String (path.string())).getChildFile (name); }

    const std::filesystem::path path;
};

void markOnly (benchmark::State& state)
{
    const Folder folder;
    const auto file = folder.file ("events.json");
    file.replaceWithText ("{\"events\": []}");

    for (auto _ : state)
        benchmark::DoNotOptimize (analytics::readMarked (file, [] {}));
}
BENCHMARK (markOnly)->Unit (benchmark::kMicrosecond);

void read (benchmark::State& state)
{
    const auto marked = state.range (0) != 0;
    const Folder folder;
    const auto file = folder.file ("events.json");

    std::deque<analytics::AnalyticsEntry> entries;
    for (int i = 0; i < state.range (1); ++i)
    {
        analytics::AnalyticsEntry entry;
        entry.name = "event";
        entry.timestamp = static_cast<juce::uint32> (i);
        entry.parameters.set ("count", "1");
        entry.userID = "user-1";
        entries.push_back (entry);
    }
    if (analytics::saveEventQueueToFile (entries, file).failed())
        state.SkipWithError ("events.json not written");

    for (auto _ : state)
    {
        analytics::EventQueue queue;
        const auto readInto = [&] { benchmark::DoNotOptimize (analytics::readEventsFile (file, queue)); };

        if (marked)
            analytics::readMarked (file, readInto);
        else
            readInto();
    }
}
BENCHMARK (read)->ArgNames ({ "marked", "entries" })->ArgsProduct ({ { 0, 1 }, { 1, 1000 } })->Unit (benchmark::kMicrosecond);

} // namespace
