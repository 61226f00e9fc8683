// The analytics sender: what logging one entry costs the calling thread (the message thread, in the
// application) with 1, 100 and a full queue waiting, what one rewrite of events.json costs the
// sender's thread (ordinary entries and the heaviest the product keeps, beside the tree of values the
// file was formatted through before), and how long a quit waits for the sender while the service hangs
// and with a full queue of the heaviest entries. "load_average" is the one-minute load average at the
// row's end.
//
// Figures (8 cores shared with other builds, load average 10 to 13): a full queue of ordinary entries
// (365 kB) about 10 ms a rewrite, 1.4 ms of it the thread's own time, against 13-18 ms through the tree;
// a full queue of the heaviest entries (8.2 MB) 32-34 ms, 14-15 ms of it the thread's, against 235-337 ms
// through the tree; the quit with such a queue 50-80 ms.

#include <testsupport/http/TestServer.h>
#include <trelvane/analytics/CountlyDestination.h>

#include <trelvane/JsonDocument.h>

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{

namespace analytics = trelvane::analytics;

constexpr auto appKey = "0123456789abcdef0123456789abcdef01234567";

/** A fresh analytics folder of its own, removed at the end. */
struct Folder
{
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("analytics-bench", {}, false);
};

analytics::AnalyticsEntry customEntry (int index)
{
    analytics::AnalyticsEntry entry;
    entry.name = "event";
    entry.eventType = analytics::entryType::customEvent;
    entry.timestamp = static_cast<juce::uint32> (index);
    entry.parameters.set ("timestamp", "1700000000");
    entry.parameters.set ("count", "1");
    entry.userID = "00000000-0000-4000-8000-000000000000";
    return entry;
}

// One logEvent with this many entries already queued (the gate closed, so they stay). At the bound
// each call also drops the oldest; the sender's thread rewrites events.json meanwhile.
void BM_LogEventOnTheCallingThread (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const Folder place;
    analytics::CountlyUser user (place.folder);
    analytics::CountlyDestination sender (place.folder, user, appKey, juce::URL ("http://127.0.0.1:9"), {});

    for (int i = 0; i < state.range (0); ++i)
        sender.logEvent (customEntry (i));

    int next = static_cast<int> (state.range (0));
    for (auto _ : state)
        sender.logEvent (customEntry (next++));

    state.counters["queued at start"] = static_cast<double> (state.range (0));
}
BENCHMARK (BM_LogEventOnTheCallingThread)
    ->Arg (1)
    ->Arg (100)
    ->Arg (static_cast<int64_t> (analytics::EventQueue::defaultBound))
    ->Unit (benchmark::kMicrosecond);

/** The heaviest entry the product keeps: an ordinary one whose name fills the weight limit with
    characters written as six-byte escapes. */
analytics::AnalyticsEntry heaviestEntry (int index)
{
    auto entry = customEntry (index);
    const auto escaped = juce::String::charToString (0x00e9);

    while (analytics::getEntryWeight (entry) + 6 <= analytics::maximumEntryWeight)
        entry.name += escaped;
    while (analytics::getEntryWeight (entry) < analytics::maximumEntryWeight)
        entry.name += "x";

    return entry;
}

std::vector<analytics::EventQueue::Entry> queueOf (int64_t count, bool heaviest)
{
    std::vector<analytics::EventQueue::Entry> entries;
    for (int i = 0; i < count; ++i)
        entries.push_back (std::make_shared<const analytics::AnalyticsEntry> (heaviest ? heaviestEntry (i)
                                                                                       : customEntry (i)));
    return entries;
}

double loadAverage()
{
    double load = 0.0;
    return ::getloadavg (&load, 1) == 1 ? load : -1.0;
}

// One rewrite of events.json with this many entries (ordinary ones, or the heaviest with 1 as the
// second argument), as the sender's thread does it after a change.
void BM_EventsFileRewriteOnTheSendersThread (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const Folder place;
    const auto file = place.folder.getChildFile ("events.json");
    const auto entries = queueOf (state.range (0), state.range (1) != 0);

    for (auto _ : state)
        benchmark::DoNotOptimize (analytics::saveEventQueueToFile (entries, file).wasOk());

    state.counters["bytes"] = static_cast<double> (file.getSize());
    state.counters["load_average"] = loadAverage();
}
BENCHMARK (BM_EventsFileRewriteOnTheSendersThread)
    ->Args ({ 1, 0 })
    ->Args ({ 100, 0 })
    ->Args ({ static_cast<int64_t> (analytics::EventQueue::defaultBound), 0 })
    ->Args ({ static_cast<int64_t> (analytics::EventQueue::defaultBound), 1 })
    ->Unit (benchmark::kMillisecond);

// The same through a tree of values written by JsonDocument, as the file was written before: the same
// bytes, for comparison.
void BM_EventsFileRewriteThroughTheDocumentWriter (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const Folder place;
    const auto file = place.folder.getChildFile ("events.json");
    const auto entries = queueOf (state.range (0), state.range (1) != 0);

    for (auto _ : state)
    {
        juce::Array<juce::var> events;
        events.ensureStorageAllocated (static_cast<int> (entries.size()));
        for (const auto& entry : entries)
        {
            trelvane::JsonElement json;
            json.setStringAttribute ("name", entry->name);
            json.setIntAttribute ("eventType", entry->eventType);
            json.setInt64Attribute ("timestamp", static_cast<long long> (entry->timestamp));
            json.setAttribute ("parameters", analytics::stringPairArrayToJson (entry->parameters));
            json.setStringAttribute ("userID", entry->userID);
            json.setAttribute ("userProperties", analytics::stringPairArrayToJson (entry->userProperties));
            events.add (json.getElement());
        }

        trelvane::JsonElement root;
        root.setAttribute ("events", std::move (events));
        benchmark::DoNotOptimize (trelvane::JsonDocument (root).write (file).wasOk());
    }

    state.counters["bytes"] = static_cast<double> (file.getSize());
    state.counters["load_average"] = loadAverage();
}
BENCHMARK (BM_EventsFileRewriteThroughTheDocumentWriter)
    ->Args ({ static_cast<int64_t> (analytics::EventQueue::defaultBound), 0 })
    ->Args ({ static_cast<int64_t> (analytics::EventQueue::defaultBound), 1 })
    ->Unit (benchmark::kMillisecond);

// The destructor with a full queue of the heaviest entries just logged: it waits for the write the
// sender's thread has under way and writes once more.
void BM_QuitWithAFullQueueOfTheHeaviestEntries (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const auto entries = queueOf (static_cast<int64_t> (analytics::EventQueue::defaultBound), true);

    for (auto _ : state)
    {
        const Folder place;
        analytics::CountlyUser user (place.folder);
        auto sender = std::make_unique<analytics::CountlyDestination> (place.folder, user, appKey,
                                                                       juce::URL ("http://127.0.0.1:9"), juce::String());
        for (const auto& entry : entries)
            sender->logEvent (*entry);

        const auto start = std::chrono::steady_clock::now();
        sender.reset();
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (taken.count());
    }

    state.counters["load_average"] = loadAverage();
}
BENCHMARK (BM_QuitWithAFullQueueOfTheHeaviestEntries)->UseManualTime()->Iterations (10)->Unit (benchmark::kMillisecond);

// The destructor while a request hangs: it cancels the request and waits for the thread.
void BM_QuitWhileTheServiceHangs (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    testsupport::http::TestServer server;
    server.setDefaultReply (testsupport::http::Reply::hang());
    const juce::URL address (juce::String (server.getBaseUrl()));

    for (auto _ : state)
    {
        const Folder place;
        analytics::CountlyUser user (place.folder);
        auto sender = std::make_unique<analytics::CountlyDestination> (place.folder, user, appKey, address,
                                                                       juce::String());
        sender->setSendingAllowed (true);
        const auto before = server.getRequestCount();
        sender->logEvent (customEntry (1));
        server.waitForRequests (before + 1);

        const auto start = std::chrono::steady_clock::now();
        sender.reset();
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        state.SetIterationTime (taken.count());
    }
}
BENCHMARK (BM_QuitWhileTheServiceHangs)->UseManualTime()->Iterations (5)->Unit (benchmark::kMillisecond);

} // namespace
