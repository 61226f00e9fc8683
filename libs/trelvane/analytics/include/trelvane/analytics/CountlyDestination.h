#pragma once

#include "trelvane/analytics/CountlyController.h"
#include "trelvane/analytics/CountlyUser.h"
#include "trelvane/analytics/CrashLog.h"
#include "trelvane/analytics/SendingGate.h"

#include <trelvane/JsonElement.h>

#include <juce_analytics/juce_analytics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

namespace trelvane::analytics
{

using AnalyticsEntry = juce::AnalyticsDestination::AnalyticsEvent;

/** The sender: the dispatcher's destination that posts queued entries to the service's input
    endpoint ("<base>/i"), one form-encoded request per batch of up to 20, and the crash log handed
    over at start in a request of its own ahead of the next batch. What it could not send is saved to
    the analytics folder's "events.json" when it stops and restored, ahead of anything newer, when the
    next one starts.

    Its gate starts closed: until setSendingAllowed (true), no request at all leaves (no batch, no
    crash log) and every entry stays queued, so that nothing is sent before the user's consent has
    been applied.

    Built on the message thread and owned by the framework's dispatcher, which deletes it on the
    message thread; its own thread, "CountlyAnalyticsThread", restores, builds and sends. */
class CountlyDestination : public juce::ThreadedAnalyticsDestination, public CrashLogReceiver, public SendingGate
{
public:
    static constexpr int maximumBatchSize = 20;
    static constexpr int defaultBatchPeriodMilliseconds = 1000;

    /** How long the destructor waits for the thread. A cancelled request ends only when the HTTP
        client's wait wakes (up to about a second), so this leaves room for that before the framework
        would end the thread by force. */
    static constexpr int stopTimeoutMilliseconds = 2000;

    /** Creates the analytics folder when missing and starts the thread at once. The batch period is
        the least time between two attempts. */
    CountlyDestination (const juce::File& analyticsDirectory, CountlyUser& user, const juce::String& appKey,
                        const juce::URL& serverUrl, const juce::String& checksumSalt,
                        int batchPeriodMilliseconds = defaultBatchPeriodMilliseconds);

    /** Stops the thread (cancelling a request in progress) and writes what is still queued to
        events.json. A pending crash log is not kept. */
    ~CountlyDestination() override;

    CountlyDestination (const CountlyDestination&) = delete;
    CountlyDestination& operator= (const CountlyDestination&) = delete;

    int getMaximumBatchSize() override { return maximumBatchSize; }

    /** Sender thread: the pending crash log first (once, whatever its outcome), then the batch;
        true when the service accepted the batch. False without any request while the gate is
        closed. */
    bool logBatchedEvents (const juce::Array<AnalyticsEntry>& batch) override;

    /** Any thread: no request starts from now on, and the one in progress is cancelled. */
    void stopLoggingEvents() override;

    /** Any thread: keeps the crash log until the next batch goes out. */
    void addCrashEvent (const trelvane::JsonElement& crashLog) override;

    /** Any thread. */
    void setSendingAllowed (bool allowed) override;

    /** "sdk_version", "app_key", "device_id", then "user_details" when the user has properties. */
    juce::StringPairArray generateStandardData() const;

    /** The whole request of a batch: the standard part, the session keys, then "events". */
    juce::StringPairArray encodeEvents (const juce::Array<AnalyticsEntry>& batch) const;

    const juce::File& getSavedEventsFile() const { return savedEventsFile; }
    const juce::URL& getInputUrl() const { return inputUrl; }

private:
    void saveUnloggedEvents (const std::deque<AnalyticsEntry>& eventsToSave) override;
    void restoreUnloggedEvents (std::deque<AnalyticsEntry>& restoredEventQueue) override;

    void sendCrashLog();
    bool sendEvents (const juce::StringPairArray& parameters);
    /** Null when stopped. The stream stays owned here until the next request replaces it. */
    juce::WebInputStream* createWebStream (const juce::URL& address);

    const juce::String appKey;
    const juce::URL inputUrl;
    bool stopped = false;
    juce::CriticalSection streamLock;
    std::unique_ptr<juce::WebInputStream> webStream;
    juce::File savedEventsFile;
    CountlyUser& user;
    const juce::StringPairArray metrics;
    std::mutex crashLock;
    trelvane::JsonElement pendingCrash;
    const juce::String checksumSalt;
    std::atomic<bool> sendingAllowed { false };
};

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
    place. */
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
    is left as it is. */
void restoreEventQueueFromFile (const juce::File& file, std::deque<AnalyticsEntry>& queue);

} // namespace trelvane::analytics
