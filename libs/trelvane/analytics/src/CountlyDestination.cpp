#include "trelvane/analytics/CountlyDestination.h"

#include "trelvane/analytics/CountlyEvent.h"
#include "trelvane/analytics/Metrics.h"

#include <trelvane/JsonDocument.h>

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <string>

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
} // namespace

CountlyDestination::CountlyDestination (const juce::File& analyticsDirectory, CountlyUser& userToUse,
                                        const juce::String& applicationKey, const juce::URL& serverUrl,
                                        const juce::String& salt, int batchPeriodMilliseconds)
    : juce::ThreadedAnalyticsDestination ("CountlyAnalyticsThread")
    , appKey (applicationKey)
    , inputUrl (getCountlyInputUrl (serverUrl))
    , user (userToUse)
    , metrics (getMetrics())
    , checksumSalt (salt)
{
    // A failure shows later, when events.json cannot be written.
    analyticsDirectory.createDirectory();
    savedEventsFile = analyticsDirectory.getChildFile ("events.json");

    startAnalyticsThread (batchPeriodMilliseconds);
}

CountlyDestination::~CountlyDestination()
{
    stopAnalyticsThread (stopTimeoutMilliseconds);
}

bool CountlyDestination::logBatchedEvents (const juce::Array<AnalyticsEntry>& batch)
{
    // Returning false keeps the batch (and everything behind it) queued, and so saved at shutdown.
    if (! sendingAllowed.load())
        return false;

    sendCrashLog();
    return sendEvents (encodeEvents (batch));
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
}

void CountlyDestination::setSendingAllowed (bool allowed)
{
    sendingAllowed.store (allowed);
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

void CountlyDestination::saveUnloggedEvents (const std::deque<AnalyticsEntry>& eventsToSave)
{
    const auto result = saveEventQueueToFile (eventsToSave, savedEventsFile);

    if (result.failed())
    {
        juce::Logger::writeToLog ("Failed to save analytics events. Reason:");
        juce::Logger::writeToLog (result.getErrorMessage());
    }
}

void CountlyDestination::restoreUnloggedEvents (std::deque<AnalyticsEntry>& restoredEventQueue)
{
    restoreEventQueueFromFile (savedEventsFile, restoredEventQueue);

    // Whatever it held is in memory now (or was unreadable); it is written again at shutdown.
    savedEventsFile.deleteFile();
}

void CountlyDestination::sendCrashLog()
{
    std::lock_guard guard (crashLock);

    if (! pendingCrash.isValid())
        return;

    auto request = generateStandardData();
    request.set ("crash", jsonToTransmittableString (pendingCrash));

    // Sent once: a failed crash request is not worth delaying every later batch for.
    sendEvents (request);
    pendingCrash = {};
}

bool CountlyDestination::sendEvents (const juce::StringPairArray& parameters)
{
    auto address = inputUrl.withParameters (parameters);

    if (checksumSalt.isNotEmpty())
        address = appendChecksum256 (address, checksumSalt);

    auto* stream = createWebStream (address);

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

juce::WebInputStream* CountlyDestination::createWebStream (const juce::URL& address)
{
    const juce::ScopedLock guard (streamLock);

    if (stopped)
        return nullptr;

    webStream = std::make_unique<juce::WebInputStream> (address, true);
    return webStream.get();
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

void restoreEventQueueFromFile (const juce::File& file, std::deque<AnalyticsEntry>& queue)
{
    trelvane::JsonDocument document;
    const auto result = document.parse (file);

    if (result.failed())
    {
        juce::Logger::writeToLog ("Failed to parse events");
        juce::Logger::writeToLog (result.getErrorMessage());
        queue.clear();
        return;
    }

    queue.clear();

    if (const auto* events = document.getDocumentElement().getElement().getProperty ("events", {}).getArray())
        for (const auto& event : *events)
            queue.push_back (entryFromJson (trelvane::JsonElement (event)));
}

} // namespace trelvane::analytics
