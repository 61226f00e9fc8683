// The analytics sender: what logging one entry costs the calling thread (the message thread, in the
// application) with 1, 100 and a full queue waiting, what one rewrite of events.json costs the
// sender's thread, and how long a quit waits for the sender while the service hangs.

#include <testsupport/http/TestServer.h>
#include <trelvane/analytics/CountlyDestination.h>

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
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

// One rewrite of events.json with this many entries, as the sender's thread does it after a change.
void BM_EventsFileRewriteOnTheSendersThread (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI framework;
    const Folder place;
    const auto file = place.folder.getChildFile ("events.json");

    std::vector<analytics::EventQueue::Entry> entries;
    for (int i = 0; i < state.range (0); ++i)
        entries.push_back (std::make_shared<const analytics::AnalyticsEntry> (customEntry (i)));

    for (auto _ : state)
        benchmark::DoNotOptimize (analytics::saveEventQueueToFile (entries, file).wasOk());

    state.counters["bytes"] = static_cast<double> (file.getSize());
}
BENCHMARK (BM_EventsFileRewriteOnTheSendersThread)
    ->Arg (1)
    ->Arg (100)
    ->Arg (static_cast<int64_t> (analytics::EventQueue::defaultBound))
    ->Unit (benchmark::kMillisecond);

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
