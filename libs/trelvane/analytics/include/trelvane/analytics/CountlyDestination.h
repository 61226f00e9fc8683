#pragma once

#include "trelvane/analytics/CountlyController.h"
#include "trelvane/analytics/CountlyUser.h"
#include "trelvane/analytics/CrashLog.h"
#include "trelvane/analytics/SendingGate.h"

#include <trelvane/JsonElement.h>

#include <juce_analytics/juce_analytics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvane::analytics
{

using AnalyticsEntry = juce::AnalyticsDestination::AnalyticsEvent;

/** The sender: the dispatcher's destination that posts queued entries to the service's input
    endpoint ("<base>/i"), one form-encoded request per batch of up to 20, and the crash log handed
    over at start in a request of its own ahead of the next batch.

    Nothing queued lives only in memory: events.json in the analytics folder holds the queue as it
    stands, rewritten (replaced whole) each time an entry is queued and each time the service
    accepts a batch. The constructor restores it and leaves it in place, so that a crash or a kill
    loses nothing and the next start sends it once; only a batch accepted just before a kill, whose
    rewrite had not happened yet, goes out a second time.

    A batch holds at most one session's begin, and it comes before any other session entry; it also
    holds at most one update or end. So every session entry keeps its own keys on the wire: an old
    session's end and a new one's begin, or an update and the following end, go in two requests.

    Its gate starts closed: until setSendingAllowed (true), no request at all leaves (no batch, no
    crash log) and every entry stays queued, so that nothing is sent before the user's consent has
    been applied. Closing an open gate is a withdrawal of consent: what is queued then gets one
    immediate chance within farewellMilliseconds and is dropped otherwise; it is never held for a
    later opening, and it leaves events.json at once. Each of its batches is sent once, however the
    service answers.

    Every request has a time-out; one that runs out counts as a failure and the batch is offered
    again after the batch period.

    Built on the message thread and owned by the framework's dispatcher, which deletes it on the
    message thread; its own thread, "CountlyAnalyticsThread", builds and sends. */
class CountlyDestination : public juce::AnalyticsDestination, public CrashLogReceiver, public SendingGate
{
public:
    static constexpr int maximumBatchSize = 20;
    static constexpr int defaultBatchPeriodMilliseconds = 1000;
    static constexpr int defaultRequestTimeoutMilliseconds = 5000;

    /** How long what was queued under a withdrawn consent may still take to leave. */
    static constexpr int farewellMilliseconds = 1000;

    /** Creates the analytics folder when missing, restores events.json (an unreadable file is
        logged and deleted) and starts the thread at once. The batch period is the least time between
        two attempts; the request time-out bounds each request (the HTTP client counts it in whole
        seconds, rounded up). */
    CountlyDestination (const juce::File& analyticsDirectory, CountlyUser& user, const juce::String& appKey,
                        const juce::URL& serverUrl, const juce::String& checksumSalt,
                        int batchPeriodMilliseconds = defaultBatchPeriodMilliseconds,
                        int requestTimeoutMilliseconds = defaultRequestTimeoutMilliseconds);

    /** Stops the thread, cancelling a request in progress, and waits for it: the HTTP client
        notices the cancel when its wait wakes, within about a second. events.json already holds
        what is unsent and is written once more. A crash log not yet accepted stays in its file. */
    ~CountlyDestination() override;

    CountlyDestination (const CountlyDestination&) = delete;
    CountlyDestination& operator= (const CountlyDestination&) = delete;

    /** Any thread: queues the entry and rewrites events.json before returning. */
    void logEvent (const AnalyticsEntry& entry) override;

    int getMaximumBatchSize() const { return maximumBatchSize; }

    /** The pending crash log first (once per run, whatever its outcome), then the batch; true when
        the service accepted the batch. False without any request while the gate is closed. The
        sender thread calls it for each batch; it does not touch the queue. */
    bool logBatchedEvents (const juce::Array<AnalyticsEntry>& batch);

    /** Any thread: no request starts from now on, and the one in progress is cancelled. */
    void stopLoggingEvents();

    /** Any thread: keeps the crash log until the next batch goes out. */
    void addCrashEvent (const trelvane::JsonElement& crashLog) override;
    /** Takes the file the crash log came from: it is deleted once the service has accepted the log
        (unless a newer crash log has replaced it by then), and otherwise kept for the next run. */
    bool keepsCrashLogFile (const juce::File& file) override;

    /** Any thread. Closing an open gate is a withdrawal (see the class). */
    void setSendingAllowed (bool allowed) override;

    /** Any thread: how many times the sender has found entries waiting at the closed gate, so that
        an owner can tell the sender has looked at its queue and sent nothing. */
    int getNumberOfBatchesHeldBack() const { return batchesHeldBack.load(); }

    /** "sdk_version", "app_key", "device_id", then "user_details" when the user has properties. */
    juce::StringPairArray generateStandardData() const;

    /** The whole request of a batch: the standard part, the session keys, then "events". */
    juce::StringPairArray encodeEvents (const juce::Array<AnalyticsEntry>& batch) const;

    const juce::File& getSavedEventsFile() const { return savedEventsFile; }
    const juce::URL& getInputUrl() const { return inputUrl; }

private:
    struct Queued
    {
        /** Increasing in queue order; tells a batch's entries apart from newer ones. */
        std::uint64_t number;
        AnalyticsEntry entry;
    };

    void run();
    /** True when something was sent or dropped; false when the thread should stop. */
    bool sendNext();
    /** Takes the entries up to this number off the queue and the farewell. */
    void removeSent (std::uint64_t lastNumber);
    void writeSavedEvents();

    void sendCrashLog();
    bool sendEvents (const juce::StringPairArray& parameters, int timeoutMilliseconds);
    /** Null when stopped. The stream stays owned here until the next request replaces it. */
    juce::WebInputStream* createWebStream (const juce::URL& address, int timeoutMilliseconds);

    const juce::String appKey;
    const juce::URL inputUrl;
    const int batchPeriodMilliseconds;
    const int requestTimeoutMilliseconds;
    bool stopped = false;
    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> webStream;
    juce::File savedEventsFile;
    CountlyUser& user;
    const juce::StringPairArray metrics;
    const juce::String checksumSalt;

    std::mutex crashLock;
    trelvane::JsonElement pendingCrash;
    juce::File pendingCrashFile;
    std::uint64_t pendingCrashFileIdentity = 0;

    // Guards the queues, the gate's state and the thread's wake-ups.
    std::mutex queueLock;
    std::condition_variable queueChanged;
    std::deque<Queued> queue;
    std::deque<Queued> farewell;
    std::chrono::steady_clock::time_point farewellDeadline;
    std::uint64_t nextNumber = 0;
    bool sendingAllowed = false;
    bool stopping = false;
    // Sender thread only: no batch before this.
    std::chrono::steady_clock::time_point nextAttempt;
    std::atomic<int> batchesHeldBack { 0 };

    // Orders the rewrites of events.json, so that an older snapshot never lands last.
    std::mutex savedEventsLock;
    bool lastSaveFailed = false;

    std::thread sender;
};

/** The batch to send from the front of the queue: up to the maximum size, ended before a second
    begin, before a begin that follows another session entry, and before a second update or end. */
int countForNextBatch (const std::vector<int>& entryTypes, int maximumSize);

/** The sender the session controller registers: a CountlyDestination for the settings' folder,
    key, address and salt. */
std::unique_ptr<juce::AnalyticsDestination> makeCountlyDestination (const CountlyController::Settings& settings,
                                                                    CountlyUser& user);

/** "metrics" = the one-line JSON text of the session metrics. */
juce::StringPairArray getMetrics();

/** The keys one session entry sets: a begin gives "begin_session" = "1" then the metrics, an end
    "end_session" = "1" then its parameters, an update its parameters; other entries give nothing. */
juce::StringPairArray encodeSessionEvent (const AnalyticsEntry& entry, const juce::StringPairArray& metrics);

/** The session entries of the batch merged in order: a later value replaces an earlier one in
    place (a batch as the sender takes it never sets a key twice). */
juce::StringPairArray encodeSessionEvents (const juce::Array<AnalyticsEntry>& batch,
                                           const juce::StringPairArray& metrics);

/** "events" with the batch's custom events; empty when it holds none. */
juce::StringPairArray encodeUserEvents (const juce::Array<AnalyticsEntry>& batch);

/** "[" + each custom event's one-line JSON, in order, separated by "," + "]". */
juce::String juceAnalyticsEventsToTransmittableString (const juce::Array<AnalyticsEntry>& batch);

/** The address with "checksum256" appended: the SHA-256 (64 lower-case hexadecimal digits) of the
    form-encoded query text followed by the salt. */
juce::URL appendChecksum256 (const juce::URL& addressWithParameters, const juce::String& salt);

/** The base address without trailing "/", then "/i". */
juce::URL getCountlyInputUrl (const juce::URL& serverUrl);

/** An array of {"key", "value"} objects, in order. */
juce::var stringPairArrayToJson (const juce::StringPairArray& pairs);

/** The counterpart: missing or null "key" and "value" read as empty texts. */
juce::StringPairArray jsonToStringPairArray (const juce::var& array);

/** The element's one-line JSON text. */
juce::String jsonToTransmittableString (const trelvane::JsonElement& element);

/** True when the parameters hold exactly one key, "session_duration". */
bool updateSessionParametersValid (const juce::StringPairArray& parameters);

/** Writes the queue as events.json ({"events": [...]}, indented, CR LF). */
juce::Result saveEventQueueToFile (const std::deque<AnalyticsEntry>& queue, const juce::File& file);

/** Replaces the queue with the file's entries. A missing or empty file gives none; text that does
    not parse is logged ("Failed to parse events" and the parser's message) and gives none. The file
    is left as it is; the result says whether it parsed. */
juce::Result restoreEventQueueFromFile (const juce::File& file, std::deque<AnalyticsEntry>& queue);

} // namespace trelvane::analytics
