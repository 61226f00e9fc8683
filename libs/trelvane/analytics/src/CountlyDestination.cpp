#include "trelvane/analytics/CountlyDestination.h"

#include "FormPost.h"

#include "trelvane/analytics/CountlyEvent.h"
#include "trelvane/analytics/ReadMark.h"

#include <trelvane/SafeFile.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace trelvane::analytics
{

namespace
{
    constexpr auto sdkVersion = "16.02";
    constexpr std::size_t repliedBytesRead = 128;

    /** Tells a file from the one that replaced it under the same name; 0 when there is none. */
    std::uint64_t getFileIdentity (const juce::File& file)
    {
        struct stat status {};

        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
            return 0;

        return (static_cast<std::uint64_t> (status.st_dev) << 32) ^ static_cast<std::uint64_t> (status.st_ino);
    }

    void logDropped (std::size_t bound)
    {
        juce::Logger::writeToLog ("Analytics queue full at " + juce::String (static_cast<juce::int64> (bound)) +
                                  " entries: dropping the oldest until the service takes some");
    }

    constexpr auto laterFilePrefix = "events-later-";

    /** The number of "events-later-<n>.json", or 0 for any other name. */
    juce::int64 laterFileNumber (const juce::File& file)
    {
        const auto name = file.getFileName();

        if (! name.startsWith (laterFilePrefix) || ! name.endsWith (".json"))
            return 0;

        const auto digits = name.fromFirstOccurrenceOf (laterFilePrefix, false, false).upToLastOccurrenceOf (".json", false, false);

        if (digits.isEmpty() || digits.length() > 18 || ! digits.containsOnly ("0123456789"))
            return 0;

        return digits.getLargeIntValue();
    }

    /** The files of entries logged while an earlier restore was given up, oldest first. */
    std::vector<juce::File> findLaterFiles (const juce::File& folder)
    {
        std::vector<juce::File> found;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String (laterFilePrefix) + "*.json"))
            if (laterFileNumber (file) > 0)
                found.push_back (file);

        std::sort (found.begin(), found.end(),
                   [] (const juce::File& a, const juce::File& b) { return laterFileNumber (a) < laterFileNumber (b); });
        return found;
    }

    /** Removes a file folded into events.json; one that stays is logged by name, with why. */
    void removeLaterFile (const juce::File& file)
    {
        std::error_code error;
        std::filesystem::remove (file.getFullPathName().toStdString(), error);

        if (error)
            juce::Logger::writeToLog ("Analytics events file " + file.getFullPathName() + " could not be removed (" +
                                      juce::String (error.message()) + "); the next start reads it again");
    }

    /** Appends what one file held, as logging it there would have; the running session's state goes on
        from the file's end. Returns how many the bound dropped. */
    std::size_t append (EventQueue& queue, EventQueue&& read)
    {
        const auto droppedSession = read.getDroppedSession();
        std::size_t dropped = 0;

        for (auto& item : read.takeAll())
            dropped += queue.push (std::move (item.entry));

        if (droppedSession != SessionBound::DroppedSession::none)
            queue.setDropsTheRunningSession (droppedSession);

        return dropped;
    }
} // namespace

CountlyDestination::CountlyDestination (const juce::File& analyticsDirectory, CountlyUser& userToUse,
                                        const juce::String& applicationKey, const juce::URL& serverUrl,
                                        const juce::String& salt, int batchPeriod, int requestTimeout,
                                        std::size_t queueBound, EventsWriter writer, EventsReader reader)
    : appKey (applicationKey)
    , inputUrl (getCountlyInputUrl (serverUrl))
    , batchPeriodMilliseconds (batchPeriod)
    , requestTimeoutMilliseconds (requestTimeout)
    , writeEvents (writer ? std::move (writer)
                          : EventsWriter { [] (const std::vector<EventQueue::Entry>& entries, const juce::File& file)
                                           { return saveEventQueueToFile (entries, file); } })
    , readEvents (reader ? std::move (reader)
                         : EventsReader { [] (const juce::File& file, EventQueue& into,
                                              const std::function<bool()>& keepReading)
                                          { return restoreEventQueueFromFile (file, into, keepReading); } })
    , user (userToUse)
    , metrics (getMetrics())
    , checksumSalt (salt)
    , queue (queueBound)
{
    // A failure shows later, when events.json cannot be written.
    analyticsDirectory.createDirectory();
    savedEventsFile = analyticsDirectory.getChildFile ("events.json");

    // events.json is rewritten often, so a kill is most likely to leave its temporary behind. Nothing
    // else writes in this folder while the sender is being built.
    trelvane::removeStaleTemporaryFiles (analyticsDirectory);

    laterFilesAtStart = findLaterFiles (analyticsDirectory);
    laterFilesLeft = laterFilesAtStart;
    nextLaterFile = analyticsDirectory.getChildFile (
        laterFilePrefix +
        juce::String (laterFilesAtStart.empty() ? 1 : laterFileNumber (laterFilesAtStart.back()) + 1) + ".json");

    // The restore is the thread's first task: a file of any length must not hold the window.
    sender = std::thread ([this] { run(); });
}

CountlyDestination::~CountlyDestination()
{
    {
        std::lock_guard guard (queueLock);
        stopping = true;
    }

    queueChanged.notify_all();
    stopLoggingEvents();
    sender.join();

    bool givenUp = false;
    {
        std::lock_guard guard (queueLock);
        givenUp = restoreGivenUp;
    }

    if (givenUp)
        saveWhatWasLoggedDuringTheRestore();
    else
        // Normally the same as what is on disk already; a failed write is retried, and a file removed
        // meanwhile comes back.
        writeSavedEvents (true);
}

void CountlyDestination::logEvent (const AnalyticsEntry& entry)
{
    if (getEntryWeight (entry) > maximumEntryWeight)
    {
        juce::Logger::writeToLog ("Analytics entry \"" + entry.name.substring (0, 64) +
                                  "\" is too large to be kept; dropped");

        // Its updates and end would reach the service without it: they go too, as when the bound
        // drops a begin whose session still runs.
        if (entry.eventType == entryType::sessionBegins)
        {
            std::lock_guard guard (queueLock);
            queue.setDropsTheRunningSession (SessionBound::DroppedSession::forItsWeight);
        }

        return;
    }

    auto shared = std::make_shared<const AnalyticsEntry> (entry);
    bool reportDropping = false;

    {
        std::lock_guard guard (queueLock);

        if (queue.push (std::move (shared)) > 0 && ! droppingReported)
            droppingReported = reportDropping = true;

        ++queueChanges;
    }

    if (reportDropping)
        logDropped (queue.getBound());

    queueChanged.notify_all();
    wakeRequests();
}

bool CountlyDestination::logBatchedEvents (const juce::Array<AnalyticsEntry>& batch)
{
    {
        std::lock_guard guard (queueLock);

        if (! sendingAllowed)
        {
            ++batchesHeldBack;
            return false;
        }
    }

    sendCrashLog();
    return sendEvents (encodeEvents (batch), requestTimeoutMilliseconds);
}

void CountlyDestination::run()
{
    juce::Thread::setCurrentThreadName ("CountlyAnalyticsThread");

    if (! restoreSavedEvents())
        return;

    while (sendNext())
    {
    }
}

bool CountlyDestination::restoreSavedEvents()
{
    const auto bound = [this]
    {
        std::lock_guard guard (queueLock);
        return queue.getBound();
    }();
    // A quit gives the reading up at once: the files stay as they are, and what was logged meanwhile
    // goes to a file of its own, read after them at the next start.
    const std::function<bool()> keepReading = [this]
    {
        std::lock_guard guard (queueLock);
        return ! restoreVoided && ! stopping;
    };

    std::vector<juce::File> files { savedEventsFile };
    files.insert (files.end(), laterFilesAtStart.begin(), laterFilesAtStart.end());

    EventQueue restored (bound);
    std::size_t dropped = 0;
    bool tooHeavy = false;

    for (const auto& file : files)
    {
        EventQueue read (bound);
        // A file whose reading crashed the last run is kept aside unread: it costs that one start.
        EventsFileRead outcome;
        readMarked (file, [&] { outcome = readEvents (file, read, keepReading); });

        if (outcome.abandoned)
        {
            std::lock_guard guard (queueLock);

            if (restoreVoided)
                break;

            restoreGivenUp = true;
            return false;
        }

        if (outcome.result.failed())
        {
            // Taken under the file's lock: a discard meanwhile may have let newer entries be written.
            std::lock_guard fileGuard (savedEventsLock);
            bool voided = false;
            {
                std::lock_guard guard (queueLock);
                voided = restoreVoided;
            }

            if (! voided)
                file.deleteFile();
        }

        dropped += outcome.cut + append (restored, std::move (read));
        tooHeavy = tooHeavy || outcome.tooHeavy > 0;
    }

    bool reportDropping = false;

    {
        std::lock_guard guard (queueLock);

        if (restoreVoided)
        {
            restoring = false;
            return true;
        }

        // What was logged meanwhile goes after what the files held, cut by the bound in that order. A
        // session that began meanwhile and was dropped at once (a begin too heavy to keep) still
        // has its later updates and end refused.
        dropped += append (restored, std::move (queue));
        queue = std::move (restored);
        restoring = false;

        // The files are cut to what stays, and folded into events.json, by the first write.
        if (dropped > 0 || tooHeavy || files.size() > 1)
            ++queueChanges;

        if (dropped > 0 && ! droppingReported)
            droppingReported = reportDropping = true;
    }

    if (reportDropping)
        logDropped (queue.getBound());

    return true;
}

bool CountlyDestination::sendNext()
{
    using Clock = std::chrono::steady_clock;

    juce::Array<AnalyticsEntry> batch;
    std::uint64_t lastNumber = 0;
    bool isFarewell = false;
    auto timeout = requestTimeoutMilliseconds;

    {
        std::unique_lock lock (queueLock);

        for (;;)
        {
            if (stopping)
                return false;

            // The disk first: an entry waits in memory only as long as the write before it takes.
            if (queueChanges != savedQueueChanges)
            {
                lock.unlock();
                writeSavedEvents();
                lock.lock();
                continue;
            }

            const auto now = Clock::now();

            if (! farewell.empty() && now >= farewellDeadline)
                farewell.clear();

            isFarewell = ! farewell.empty();

            if (isFarewell || (! queue.empty() && sendingAllowed && now >= nextAttempt))
            {
                std::vector<int> types;
                const auto available = isFarewell ? farewell.size() : queue.size();

                for (std::size_t i = 0; i < available && types.size() < maximumBatchSize; ++i)
                    types.push_back ((isFarewell ? farewell[i] : queue[i]).entry->eventType);

                const auto count = static_cast<std::size_t> (countForNextBatch (types, maximumBatchSize));

                for (std::size_t i = 0; i < count; ++i)
                    batch.add (*(isFarewell ? farewell[i] : queue[i]).entry);

                lastNumber = (isFarewell ? farewell[count - 1] : queue[count - 1]).number;

                if (isFarewell)
                {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (farewellDeadline - now);
                    timeout = std::max (1, std::min (timeout, static_cast<int> (left.count())));
                }

                break;
            }

            if (queue.empty())
                queueChanged.wait (lock);
            else if (! sendingAllowed)
            {
                // Counted at each look, so that an owner can tell the queue was seen and held.
                ++batchesHeldBack;
                queueChanged.wait (lock);
            }
            else
                queueChanged.wait_until (lock, nextAttempt);
        }
    }

    const auto submitted = Clock::now();

    if (isFarewell)
    {
        // Consent is gone: no crash log, and no second chance; accepted or not, the batch is done.
        sendEvents (encodeEvents (batch), timeout);
        removeSent (lastNumber);
        return true;
    }

    sendCrashLog();
    const auto accepted = sendEvents (encodeEvents (batch), timeout);
    nextAttempt = submitted + std::chrono::milliseconds (batchPeriodMilliseconds);

    if (accepted)
        removeSent (lastNumber);

    return true;
}

void CountlyDestination::removeSent (std::uint64_t lastNumber)
{
    std::lock_guard guard (queueLock);

    // A withdrawal may have moved the batch over to the farewell while it was on its way.
    if (queue.removeUpTo (lastNumber))
    {
        ++queueChanges;
        // The service takes entries again: the next drop starts a new spell.
        droppingReported = false;
    }

    while (! farewell.empty() && farewell.front().number <= lastNumber)
        farewell.pop_front();
}

void CountlyDestination::writeSavedEvents (bool unlessTheDiskAgrees)
{
    std::lock_guard fileGuard (savedEventsLock);
    const auto diskMayDisagree = unlessTheDiskAgrees && (lastSaveFailed || ! savedEventsFile.existsAsFile());

    // The snapshot is taken under the file's lock, so snapshots reach the disk in the order taken.
    std::vector<EventQueue::Entry> snapshot;
    {
        std::lock_guard guard (queueLock);

        if (restoring && ! restoreVoided)
            return;

        // The files of earlier quits are folded in by the first write, whatever changed.
        if (queueChanges == savedQueueChanges && ! diskMayDisagree && laterFilesLeft.empty())
            return;

        snapshot = queue.snapshot();
        savedQueueChanges = queueChanges;
    }

    auto result = juce::Result::ok();

    if (snapshot.empty())
    {
        if (savedEventsFile.exists() && ! savedEventsFile.deleteFile())
            result = juce::Result::fail ("could not delete " + savedEventsFile.getFullPathName());
    }
    else
    {
        result = writeEvents (snapshot, savedEventsFile);
    }

    // Only once events.json holds what they held: a kill in between sends those entries twice, never
    // loses them. One that cannot be removed is left to the next start, which reads it again, as after
    // such a kill: tried at every wait, it would cost a rewrite of events.json each time.
    if (result.wasOk())
    {
        for (const auto& file : laterFilesLeft)
            removeLaterFile (file);

        laterFilesLeft.clear();
    }

    logSaveOutcome (result);
}

void CountlyDestination::saveWhatWasLoggedDuringTheRestore()
{
    std::lock_guard fileGuard (savedEventsLock);
    std::vector<EventQueue::Entry> snapshot;
    {
        std::lock_guard guard (queueLock);
        snapshot = queue.snapshot();
    }

    // Nothing logged: every file stays as it was.
    if (! snapshot.empty())
        logSaveOutcome (writeEvents (snapshot, nextLaterFile));
}

void CountlyDestination::logSaveOutcome (const juce::Result& result)
{
    // Once per spell of failures: a folder that has gone would otherwise fill the log.
    if (result.failed() && ! lastSaveFailed)
    {
        juce::Logger::writeToLog ("Failed to save analytics events. Reason:");
        juce::Logger::writeToLog (result.getErrorMessage());
    }

    lastSaveFailed = result.failed();
}

void CountlyDestination::stopLoggingEvents()
{
    {
        std::lock_guard guard (requestLock);
        stopped = true;
    }

    wakeRequests();
}

void CountlyDestination::wakeRequests()
{
    std::lock_guard guard (requestLock);

    for (auto* request : requestsInProgress)
        request->wake();
}

void CountlyDestination::addCrashEvent (const trelvane::JsonElement& crashLog)
{
    // Elements share their objects with their copies; the sender thread gets one of its own.
    const trelvane::JsonElement copy (crashLog.getElement().clone());

    std::lock_guard guard (crashLock);
    pendingCrash = copy;
    pendingCrashFile = juce::File();
}

bool CountlyDestination::keepsCrashLogFile (const juce::File& file)
{
    std::lock_guard guard (crashLock);
    pendingCrashFile = file;
    pendingCrashFileIdentity = getFileIdentity (file);
    return true;
}

void CountlyDestination::setSendingAllowed (bool allowed)
{
    bool withdrawn = false;

    {
        std::lock_guard guard (queueLock);
        withdrawn = sendingAllowed && ! allowed;
        sendingAllowed = allowed;

        if (withdrawn)
        {
            // What the file holds was logged under it too: a restore still running drops it.
            restoreVoided = restoreVoided || restoring;

            // Logged under the consent now withdrawn: one chance now, never after a later grant.
            for (auto& item : queue.takeAll())
                farewell.push_back (std::move (item));

            ++queueChanges;
            farewellDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (farewellMilliseconds);
        }
    }

    // Gone from the disk before the caller goes on: cheap, as the queue is empty.
    if (withdrawn)
        writeSavedEvents();

    queueChanged.notify_all();
}

void CountlyDestination::discardQueued()
{
    {
        std::lock_guard guard (queueLock);
        queue.clear();
        ++queueChanges;
        // What the file holds goes too, though the restore has not read it yet.
        restoreVoided = restoreVoided || restoring;
    }

    writeSavedEvents();
    queueChanged.notify_all();
}

juce::StringPairArray CountlyDestination::generateStandardData() const
{
    juce::StringPairArray data;
    data.set ("sdk_version", sdkVersion);
    data.set ("app_key", appKey);
    data.set ("device_id", user.getUserId());

    const auto properties = user.getPropertiesAsJsonElement();

    if (properties.getElement().isObject())
        data.set ("user_details", jsonToTransmittableString (trelvane::JsonElement().withChild ("custom", properties)));

    return data;
}

juce::StringPairArray CountlyDestination::encodeEvents (const juce::Array<AnalyticsEntry>& batch) const
{
    auto request = generateStandardData();
    mergeInPlace (request, encodeSessionEvents (batch, metrics));
    mergeInPlace (request, encodeUserEvents (batch));
    return request;
}

void CountlyDestination::sendCrashLog()
{
    std::lock_guard guard (crashLock);

    if (! pendingCrash.isValid())
        return;

    auto request = generateStandardData();
    request.set ("crash", jsonToTransmittableString (pendingCrash));

    // Tried once per run, so that a service that refuses it does not cost every batch a request;
    // the file keeps it for the next run until the service takes it.
    const auto accepted = sendEvents (request, requestTimeoutMilliseconds);
    pendingCrash = {};

    if (accepted && pendingCrashFile != juce::File() && getFileIdentity (pendingCrashFile) == pendingCrashFileIdentity)
        pendingCrashFile.deleteFile();

    pendingCrashFile = juce::File();
}

bool CountlyDestination::sendEvents (const juce::StringPairArray& parameters, int timeoutMilliseconds)
{
    auto address = inputUrl.withParameters (parameters);

    if (checksumSalt.isNotEmpty())
        address = appendChecksum256 (address, checksumSalt);

    // The parameters travel as the form body, the same text a query would carry.
    const auto body = address.toString (true).fromFirstOccurrenceOf ("?", false, false);
    FormPost request (address.toString (false).toStdString(), body.toStdString(),
                      std::chrono::milliseconds (timeoutMilliseconds), repliedBytesRead);

    {
        std::lock_guard guard (requestLock);

        if (stopped)
            return false;

        requestsInProgress.push_back (&request);
    }

    // Runs outside the lock, so that a stop or a new entry can wake it; while it waits, the queue's
    // changes still reach the disk.
    const auto reply = request.run (
        [this]
        {
            writeSavedEvents();
            std::lock_guard guard (requestLock);
            return ! stopped;
        });

    {
        std::lock_guard guard (requestLock);
        requestsInProgress.erase (std::find (requestsInProgress.begin(), requestsInProgress.end(), &request));
    }

    // A redirect has not taken the request: following it is not ours to do.
    if (! reply.answered || (reply.status >= 300 && reply.status < 400))
        return false;

    // Compared as bytes: the cut at 128 may fall inside a character, which is no text to decode.
    auto head = reply.head;
    for (auto& byte : head)
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<char> (byte - 'A' + 'a');

    return head.find ("success") != std::string::npos;
}

std::unique_ptr<juce::AnalyticsDestination> makeCountlyDestination (const CountlyController::Settings& settings,
                                                                    CountlyUser& user)
{
    return std::make_unique<CountlyDestination> (settings.analyticsDirectory, user, settings.appKey, settings.serverUrl,
                                                 settings.checksumSalt);
}

} // namespace trelvane::analytics
