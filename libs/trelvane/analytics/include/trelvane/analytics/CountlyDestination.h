#pragma once

#include "trelvane/analytics/CountlyController.h"
#include "trelvane/analytics/CountlyRequest.h"
#include "trelvane/analytics/CountlyUser.h"
#include "trelvane/analytics/CrashLog.h"
#include "trelvane/analytics/EventQueue.h"
#include "trelvane/analytics/EventsFile.h"
#include "trelvane/analytics/SendingGate.h"

#include <trelvane/JsonElement.h>

#include <juce_analytics/juce_analytics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace trelvane::analytics
{

class FormPost;

/** The sender: the dispatcher's destination that posts queued entries to the service's input
    endpoint ("<base>/i"), one form-encoded request per batch of up to 20, and the crash log handed
    over at start in a request of its own ahead of the next batch.

    The queue is bounded (EventQueue): a service that stays away costs at most a full queue, and the
    oldest sessions go first. events.json in the analytics folder follows the queue: the sender's
    thread rewrites it (replaced whole) as soon as it sees the queue changed, also while a request
    is on its way, so that logging never waits for the disk, and an entry is on disk within the
    time one rewrite takes. The thread first restores it, so that the constructor returns at once
    whatever the file holds; entries logged meanwhile queue after the restored ones, and the file is
    not written until the restore is done (a write before it would lose what the file held). The
    restore leaves the file in place, so that a crash or a kill loses nothing that reached the disk
    and the next start sends it once; only a batch accepted just before a kill, whose rewrite had not
    happened yet, goes out a second time.

    A quit during the restore gives the reading up at once and writes what was logged meanwhile to
    a file of its own beside events.json, "events-later-<n>.json" (numbered on from the last one, so
    that no file is read back or rewritten for it); the next restore reads events.json, then those
    files in their order, and its first write (or a discard or withdrawal during it) folds them into
    events.json and removes them. One that cannot be removed is logged by name and left for the next
    start, which reads it again (its entries go out twice) rather than each wait rewriting events.json.

    A batch holds at most one session's begin, and it comes before any other session entry; it also
    holds at most one update or end. So every session entry keeps its own keys on the wire: an old
    session's end and a new one's begin, or an update and the following end, go in two requests.

    Its gate starts closed: until setSendingAllowed (true), no request at all leaves (no batch, no
    crash log) and every entry stays queued, so that nothing is sent before the user's consent has
    been applied. Closing an open gate is a withdrawal of consent: what is queued then gets one
    immediate chance within farewellMilliseconds and is dropped otherwise; it is never held for a
    later opening, and it leaves events.json at once. Each of its batches is sent once, however the
    service answers. A declined consent drops what is queued (discardQueued).

    Every request has a time-out over the whole exchange; one that runs out counts as a failure and
    the batch is offered again after the batch period, as is one the service answers with a
    redirect, which is never followed.

    Built on the message thread and owned by the framework's dispatcher, which deletes it on the
    message thread; its own thread, "CountlyAnalyticsThread", builds and sends requests and writes
    events.json. */
class CountlyDestination : public juce::AnalyticsDestination, public CrashLogReceiver, public SendingGate
{
public:
    static constexpr int maximumBatchSize = 20;
    static constexpr int defaultBatchPeriodMilliseconds = 1000;
    static constexpr int defaultRequestTimeoutMilliseconds = 5000;

    /** How long what was queued under a withdrawn consent may still take to leave. */
    static constexpr int farewellMilliseconds = 1000;

    /** How the queue reaches events.json (saveEventQueueToFile unless given); called on the sender's
        thread, and on the caller's for a withdrawal, a discard and the destructor. */
    using EventsWriter = std::function<juce::Result (const std::vector<EventQueue::Entry>&, const juce::File&)>;

    /** How events.json is read at start (restoreEventQueueFromFile unless given): once per file
        (events.json, then the files of entries logged during a restore given up), first thing on the
        sender's thread, each into an empty queue with the sender's bound. */
    using EventsReader =
        std::function<EventsFileRead (const juce::File&, EventQueue&, const std::function<bool()>& keepReading)>;

    /** Creates the analytics folder when missing and starts the thread at once, which first restores
        events.json and the files logged beside it (an unreadable file is logged and deleted; a longer
        queue than the bound is cut as the bound says; entries too heavy are left out; one whose read
        crashed the last run is kept aside unread, see readMarked). A discard or a withdrawal during the
        restore drops what it reads, as it would have dropped it from the queue. The batch period is the
        least time between two attempts; the request time-out bounds each request, from connecting to the
        reply's first bytes. */
    CountlyDestination (const juce::File& analyticsDirectory, CountlyUser& user, const juce::String& appKey,
                        const juce::URL& serverUrl, const juce::String& checksumSalt,
                        int batchPeriodMilliseconds = defaultBatchPeriodMilliseconds,
                        int requestTimeoutMilliseconds = defaultRequestTimeoutMilliseconds,
                        std::size_t queueBound = EventQueue::defaultBound, EventsWriter writer = {},
                        EventsReader reader = {});

    /** Stops the thread, cancelling a request in progress at once, and waits for it; then writes
        events.json with what is unsent. A crash log not yet accepted stays in its file. A restore
        still reading is given up within one block of the file: the files stay as they were, and what
        was logged since the start goes to a file of its own, read after them at the next start. */
    ~CountlyDestination() override;

    CountlyDestination (const CountlyDestination&) = delete;
    CountlyDestination& operator= (const CountlyDestination&) = delete;

    /** Any thread: queues the entry and wakes the sender, which writes it to events.json. An entry
        heavier than maximumEntryWeight is refused and logged. The first entry dropped for the bound
        in a spell (until the service next accepts a batch) is logged. */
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

    /** Any thread: removes what is queued, from memory and from events.json, before returning. A
        withdrawal's farewell and the crash log are left alone. */
    void discardQueued() override;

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
    void run();
    /** Reads events.json, then the files of earlier quits, and puts what they held before anything
        logged meanwhile; false when the destructor stopped it (the files then stay as they were). */
    bool restoreSavedEvents();
    /** True when something was sent or dropped; false when the thread should stop. */
    bool sendNext();
    /** Takes the entries up to this number off the queue and the farewell. */
    void removeSent (std::uint64_t lastNumber);
    /** Writes events.json when the queue changed since the last write, or, when asked, when the
        last write failed or the file has gone. */
    void writeSavedEvents (bool unlessTheDiskAgrees = false);
    /** After a restore given up: what was logged goes to a file of its own, the others stay. */
    void saveWhatWasLoggedDuringTheRestore();
    /** Logs the first failure of a spell; under the saved-events lock. */
    void logSaveOutcome (const juce::Result& result);

    void sendCrashLog();
    bool sendEvents (const juce::StringPairArray& parameters, int timeoutMilliseconds);
    /** Wakes every request in progress, so that it writes what changed or sees the stop. */
    void wakeRequests();

    const juce::String appKey;
    const juce::URL inputUrl;
    const int batchPeriodMilliseconds;
    const int requestTimeoutMilliseconds;
    juce::File savedEventsFile;
    const EventsWriter writeEvents;
    const EventsReader readEvents;
    CountlyUser& user;
    const juce::StringPairArray metrics;
    const juce::String checksumSalt;

    // Guards stopped and the list of requests in progress: starting a request and stopping (or
    // waking) them exclude each other. Never held while a request runs.
    std::mutex requestLock;
    bool stopped = false;
    std::vector<FormPost*> requestsInProgress;

    // Guards the pending crash log and its file; held by the sender for the whole crash request.
    std::mutex crashLock;
    trelvane::JsonElement pendingCrash;
    juce::File pendingCrashFile;
    std::uint64_t pendingCrashFileIdentity = 0;

    // Guards the queue, the farewell, the gate, the count of queue changes, the restore's state and
    // the stop flag; queueChanged wakes the sender's thread when any of them changes.
    std::mutex queueLock;
    std::condition_variable queueChanged;
    EventQueue queue;
    std::deque<EventQueue::Item> farewell;
    std::chrono::steady_clock::time_point farewellDeadline;
    std::uint64_t queueChanges = 0;
    std::uint64_t savedQueueChanges = 0;
    bool droppingReported = false;
    bool sendingAllowed = false;
    bool stopping = false;
    // Until the restore is done, events.json holds entries the queue does not: it is not written.
    bool restoring = true;
    // A discard or withdrawal during the restore: what it reads is dropped, and writes may go ahead.
    bool restoreVoided = false;
    // A quit during the restore: the files stay, what was logged goes to nextLaterFile.
    bool restoreGivenUp = false;
    // Sender thread only: no batch before this.
    std::chrono::steady_clock::time_point nextAttempt;
    std::atomic<int> batchesHeldBack { 0 };

    // Orders the writes of events.json, so that an older snapshot never lands last; guards
    // lastSaveFailed. Taken before the queue lock, never after it.
    std::mutex savedEventsLock;
    bool lastSaveFailed = false;
    // The files of entries logged during earlier restores given up, oldest first: read after
    // events.json (set before the thread starts, then only read), and those not yet folded into it
    // (emptied by the fold's write, whether or not each file could then be removed).
    std::vector<juce::File> laterFilesAtStart;
    std::vector<juce::File> laterFilesLeft;
    juce::File nextLaterFile;

    std::thread sender;
};

/** The sender the session controller registers: a CountlyDestination for the settings' folder,
    key, address and salt. */
std::unique_ptr<juce::AnalyticsDestination> makeCountlyDestination (const CountlyController::Settings& settings,
                                                                    CountlyUser& user);

} // namespace trelvane::analytics
