#include "trelvane/analytics/CountlyDestination.h"

#include "trelvane/analytics/CountlyEvent.h"
#include "trelvane/analytics/Metrics.h"

#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <string>

#include <sys/stat.h>

namespace trelvane::analytics
{

namespace
{
    constexpr auto sdkVersion = "16.02";
    constexpr int repliedBytesRead = 128;

    bool isSessionEntry (const AnalyticsEntry& entry)
    {
        return entry.eventType == entryType::sessionBegins || entry.eventType == entryType::sessionEnds ||
               entry.eventType == entryType::sessionUpdate;
    }

    // StringPairArray::addArray would do the same, but spelling it out keeps the in-place rule visible:
    // set() replaces the value of an existing key (without regard to case) where it stands.
    void merge (juce::StringPairArray& into, const juce::StringPairArray& from)
    {
        for (int i = 0; i < from.size(); ++i)
            into.set (from.getAllKeys()[i], from.getAllValues()[i]);
    }

    juce::var entryToJson (const AnalyticsEntry& entry)
    {
        trelvane::JsonElement json;
        json.setStringAttribute ("name", entry.name);
        json.setIntAttribute ("eventType", entry.eventType);
        json.setInt64Attribute ("timestamp", static_cast<long long> (entry.timestamp));
        json.setAttribute ("parameters", stringPairArrayToJson (entry.parameters));
        json.setStringAttribute ("userID", entry.userID);
        json.setAttribute ("userProperties", stringPairArrayToJson (entry.userProperties));
        return json.getElement();
    }

    AnalyticsEntry entryFromJson (const trelvane::JsonElement& json)
    {
        const auto object = json.getElement();
        AnalyticsEntry entry;
        entry.name = json.getStringAttribute ("name", {});
        entry.eventType = json.getIntAttribute ("eventType", 0);
        entry.timestamp = static_cast<juce::uint32> (json.getInt64Attribute ("timestamp", 0));
        entry.parameters = jsonToStringPairArray (object.getProperty ("parameters", {}));
        entry.userID = json.getStringAttribute ("userID", {});
        entry.userProperties = jsonToStringPairArray (object.getProperty ("userProperties", {}));
        return entry;
    }

    /** Tells a file from the one that replaced it under the same name; 0 when there is none. */
    std::uint64_t getFileIdentity (const juce::File& file)
    {
        struct stat status {};

        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
            return 0;

        return (static_cast<std::uint64_t> (status.st_dev) << 32) ^ static_cast<std::uint64_t> (status.st_ino);
    }
} // namespace

CountlyDestination::CountlyDestination (const juce::File& analyticsDirectory, CountlyUser& userToUse,
                                        const juce::String& applicationKey, const juce::URL& serverUrl,
                                        const juce::String& salt, int batchPeriod, int requestTimeout)
    : appKey (applicationKey)
    , inputUrl (getCountlyInputUrl (serverUrl))
    , batchPeriodMilliseconds (batchPeriod)
    , requestTimeoutMilliseconds (requestTimeout)
    , user (userToUse)
    , metrics (getMetrics())
    , checksumSalt (salt)
{
    // A failure shows later, when events.json cannot be written.
    analyticsDirectory.createDirectory();
    savedEventsFile = analyticsDirectory.getChildFile ("events.json");

    // events.json is rewritten often, so a kill is most likely to leave its temporary behind. Nothing
    // else writes in this folder while the sender is being built.
    trelvane::removeStaleTemporaryFiles (analyticsDirectory);

    // Restored here rather than on the thread: an entry queued before a late restore would rewrite
    // the file without what it held.
    std::deque<AnalyticsEntry> restored;

    if (restoreEventQueueFromFile (savedEventsFile, restored).failed())
        savedEventsFile.deleteFile();

    for (auto& entry : restored)
        queue.push_back ({ nextNumber++, std::move (entry) });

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

    // Normally the same as what is on disk; it retries a write that failed earlier.
    writeSavedEvents();
}

void CountlyDestination::logEvent (const AnalyticsEntry& entry)
{
    {
        std::lock_guard guard (queueLock);
        queue.push_back ({ nextNumber++, entry });
    }

    writeSavedEvents();
    queueChanged.notify_all();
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

    while (sendNext())
    {
    }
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

            const auto now = Clock::now();

            if (! farewell.empty() && now >= farewellDeadline)
                farewell.clear();

            auto& source = ! farewell.empty() ? farewell : queue;
            isFarewell = ! farewell.empty();

            if (isFarewell || (! queue.empty() && sendingAllowed && now >= nextAttempt))
            {
                std::vector<int> types;

                for (const auto& queued : source)
                {
                    types.push_back (queued.entry.eventType);

                    if (static_cast<int> (types.size()) == maximumBatchSize)
                        break;
                }

                const auto count = countForNextBatch (types, maximumBatchSize);

                for (int i = 0; i < count; ++i)
                    batch.add (source[static_cast<std::size_t> (i)].entry);

                lastNumber = source[static_cast<std::size_t> (count - 1)].number;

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
    bool queueChangedHere = false;

    {
        std::lock_guard guard (queueLock);

        // A withdrawal may have moved the batch over to the farewell while it was on its way.
        while (! queue.empty() && queue.front().number <= lastNumber)
        {
            queue.pop_front();
            queueChangedHere = true;
        }

        while (! farewell.empty() && farewell.front().number <= lastNumber)
            farewell.pop_front();
    }

    if (queueChangedHere)
        writeSavedEvents();
}

void CountlyDestination::writeSavedEvents()
{
    std::lock_guard fileGuard (savedEventsLock);

    // The snapshot is taken under the file's lock, so snapshots reach the disk in the order taken.
    std::deque<AnalyticsEntry> snapshot;
    {
        std::lock_guard guard (queueLock);

        for (const auto& queued : queue)
            snapshot.push_back (queued.entry);
    }

    auto result = juce::Result::ok();

    if (snapshot.empty())
    {
        if (savedEventsFile.exists() && ! savedEventsFile.deleteFile())
            result = juce::Result::fail ("could not delete " + savedEventsFile.getFullPathName());
    }
    else
    {
        result = saveEventQueueToFile (snapshot, savedEventsFile);
    }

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
    const juce::ScopedLock guard (streamLock);
    stopped = true;

    if (webStream != nullptr)
        webStream->cancel();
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
            // Logged under the consent now withdrawn: one chance now, never after a later grant.
            for (auto& queued : queue)
                farewell.push_back (std::move (queued));

            queue.clear();
            farewellDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (farewellMilliseconds);
        }
    }

    if (withdrawn)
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
    merge (request, encodeSessionEvents (batch, metrics));
    merge (request, encodeUserEvents (batch));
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

    auto* stream = createWebStream (address, timeoutMilliseconds);

    if (stream == nullptr || ! stream->connect (nullptr))
        return false;

    // Read outside the lock, so that stopLoggingEvents can cancel the read.
    char reply[repliedBytesRead] = {};
    int received = 0;

    while (received < repliedBytesRead && ! stream->isExhausted())
    {
        const auto count = stream->read (reply + received, repliedBytesRead - received);

        if (count <= 0)
            break;

        received += count;
    }

    // Compared as bytes: the cut at 128 may fall inside a character, which is no text to decode.
    std::string head (reply, static_cast<std::size_t> (received));
    for (auto& byte : head)
        if (byte >= 'A' && byte <= 'Z')
            byte = static_cast<char> (byte - 'A' + 'a');

    return head.find ("success") != std::string::npos;
}

juce::WebInputStream* CountlyDestination::createWebStream (const juce::URL& address, int timeoutMilliseconds)
{
    const juce::ScopedLock guard (streamLock);

    if (stopped)
        return nullptr;

    webStream = std::make_unique<juce::WebInputStream> (address, true);
    webStream->withConnectionTimeout (timeoutMilliseconds);
    return webStream.get();
}

int countForNextBatch (const std::vector<int>& entryTypes, int maximumSize)
{
    bool anySessionEntry = false;
    bool reported = false;
    int count = 0;

    for (const auto type : entryTypes)
    {
        if (count == maximumSize)
            break;

        if (type == entryType::sessionBegins)
        {
            // A begin after another session entry would share the request with the session before.
            if (anySessionEntry)
                break;

            anySessionEntry = true;
        }
        else if (type == entryType::sessionUpdate || type == entryType::sessionEnds)
        {
            // Both set "session_duration": the second would overwrite the first.
            if (reported)
                break;

            reported = true;
            anySessionEntry = true;
        }

        ++count;
    }

    return count;
}

std::unique_ptr<juce::AnalyticsDestination> makeCountlyDestination (const CountlyController::Settings& settings,
                                                                    CountlyUser& user)
{
    return std::make_unique<CountlyDestination> (settings.analyticsDirectory, user, settings.appKey, settings.serverUrl,
                                                 settings.checksumSalt);
}

juce::StringPairArray getMetrics()
{
    juce::StringPairArray result;
    result.set ("metrics", jsonToTransmittableString (metrics::getMetricsAsJson()));
    return result;
}

juce::StringPairArray encodeSessionEvent (const AnalyticsEntry& entry, const juce::StringPairArray& metrics)
{
    juce::StringPairArray keys;

    switch (entry.eventType)
    {
    case entryType::sessionBegins:
        keys.set ("begin_session", "1");
        merge (keys, metrics);
        break;

    case entryType::sessionEnds:
        keys.set ("end_session", "1");
        merge (keys, entry.parameters);
        break;

    case entryType::sessionUpdate:
        merge (keys, entry.parameters);
        break;

    default:
        break;
    }

    return keys;
}

juce::StringPairArray encodeSessionEvents (const juce::Array<AnalyticsEntry>& batch,
                                           const juce::StringPairArray& metrics)
{
    juce::StringPairArray keys;

    for (const auto& entry : batch)
        if (isSessionEntry (entry))
            merge (keys, encodeSessionEvent (entry, metrics));

    return keys;
}

juce::StringPairArray encodeUserEvents (const juce::Array<AnalyticsEntry>& batch)
{
    juce::StringPairArray keys;

    const auto hasCustomEvents =
        std::any_of (batch.begin(), batch.end(),
                     [] (const AnalyticsEntry& entry) { return entry.eventType == entryType::customEvent; });

    if (hasCustomEvents)
        keys.set ("events", juceAnalyticsEventsToTransmittableString (batch));

    return keys;
}

juce::String juceAnalyticsEventsToTransmittableString (const juce::Array<AnalyticsEntry>& batch)
{
    juce::StringArray events;

    for (const auto& entry : batch)
        if (entry.eventType == entryType::customEvent)
            events.add (jsonToTransmittableString (CountlyEvent (entry).asJson()));

    return "[" + events.joinIntoString (",") + "]";
}

juce::URL appendChecksum256 (const juce::URL& addressWithParameters, const juce::String& salt)
{
    const auto query = addressWithParameters.toString (true).fromLastOccurrenceOf ("?", false, false);
    const auto text = query + salt;
    const juce::SHA256 digest (text.toRawUTF8(), text.getNumBytesAsUTF8());
    return addressWithParameters.withParameter ("checksum256", digest.toHexString().toLowerCase());
}

juce::URL getCountlyInputUrl (const juce::URL& serverUrl)
{
    return juce::URL (serverUrl.toString (false).trimCharactersAtEnd ("/")).getChildURL ("i");
}

juce::var stringPairArrayToJson (const juce::StringPairArray& pairs)
{
    juce::Array<juce::var> array;

    for (int i = 0; i < pairs.size(); ++i)
    {
        trelvane::JsonElement pair;
        pair.setStringAttribute ("key", pairs.getAllKeys()[i]);
        pair.setStringAttribute ("value", pairs.getAllValues()[i]);
        array.add (pair.getElement());
    }

    return array;
}

juce::StringPairArray jsonToStringPairArray (const juce::var& array)
{
    juce::StringPairArray pairs;

    if (const auto* elements = array.getArray())
    {
        for (const auto& element : *elements)
        {
            const trelvane::JsonElement pair (element);
            pairs.set (pair.getStringAttribute ("key", {}), pair.getStringAttribute ("value", {}));
        }
    }

    return pairs;
}

juce::String jsonToTransmittableString (const trelvane::JsonElement& element)
{
    return trelvane::JsonDocument (element).toString (true);
}

bool updateSessionParametersValid (const juce::StringPairArray& parameters)
{
    return parameters.size() == 1 && parameters.containsKey ("session_duration");
}

juce::Result saveEventQueueToFile (const std::deque<AnalyticsEntry>& queue, const juce::File& file)
{
    juce::Array<juce::var> events;

    for (const auto& entry : queue)
        events.add (entryToJson (entry));

    trelvane::JsonElement root;
    root.setAttribute ("events", events);
    return trelvane::JsonDocument (root).write (file);
}

juce::Result restoreEventQueueFromFile (const juce::File& file, std::deque<AnalyticsEntry>& queue)
{
    trelvane::JsonDocument document;
    const auto result = document.parse (file);

    if (result.failed())
    {
        juce::Logger::writeToLog ("Failed to parse events");
        juce::Logger::writeToLog (result.getErrorMessage());
        queue.clear();
        return result;
    }

    queue.clear();

    if (const auto* events = document.getDocumentElement().getElement().getProperty ("events", {}).getArray())
        for (const auto& event : *events)
            queue.push_back (entryFromJson (trelvane::JsonElement (event)));

    return juce::Result::ok();
}

} // namespace trelvane::analytics
