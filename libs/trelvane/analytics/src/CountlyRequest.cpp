/*
 * Builds Countly request parameters from queued analytics entries. countForNextBatch decides how
 * many leading entries can share one request. encodeSessionEvents and encodeUserEvents turn that
 * batch into key/value parameters: session flags, device metrics and a JSON array of custom
 * events. appendChecksum256 signs the finished query with a salt, and the stringPairArray/json
 * helpers convert a parameter set to a JSON array and back.
 */
#include "trelvane/analytics/CountlyRequest.h"

#include "trelvane/analytics/CountlyEvent.h"
#include "trelvane/analytics/Metrics.h"

#include <trelvane/JsonDocument.h>

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>

namespace trelvane::analytics
{

namespace
{
    bool isSessionEntry (const AnalyticsEntry& entry)
    {
        return entry.eventType == entryType::sessionBegins || entry.eventType == entryType::sessionEnds ||
               entry.eventType == entryType::sessionUpdate;
    }
} // namespace

// StringPairArray::addArray would do the same, but spelling it out keeps the in-place rule visible:
// set() replaces the value of an existing key (without regard to case) where it stands.
void mergeInPlace (juce::StringPairArray& into, const juce::StringPairArray& from)
{
    for (int i = 0; i < from.size(); ++i)
        into.set (from.getAllKeys()[i], from.getAllValues()[i]);
}

// Counts the leading entries that fit: at most maximumSize, at most one begin and only as the
// first session entry, and at most one update or end. Trace with [begin, custom, update, end]:
// begin sets anySessionEntry, custom passes, update sets reported, end finds reported and stops,
// giving 3. [update, begin] gives 1.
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

juce::StringPairArray getMetrics()
{
    juce::StringPairArray result;
    // The metrics JSON is sent as a single string value.
    result.set ("metrics", jsonToTransmittableString (metrics::getMetricsAsJson()));
    return result;
}

// A begin carries the device metrics; an end and an update carry the entry's own parameters, such
// as "session_duration". Any other type gives an empty set.
juce::StringPairArray encodeSessionEvent (const AnalyticsEntry& entry, const juce::StringPairArray& metrics)
{
    juce::StringPairArray keys;

    switch (entry.eventType)
    {
    case entryType::sessionBegins:
        keys.set ("begin_session", "1");
        mergeInPlace (keys, metrics);
        break;

    case entryType::sessionEnds:
        keys.set ("end_session", "1");
        mergeInPlace (keys, entry.parameters);
        break;

    case entryType::sessionUpdate:
        mergeInPlace (keys, entry.parameters);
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

    // Entries are merged in batch order, so a repeated key keeps the later entry's value.
    for (const auto& entry : batch)
        if (isSessionEntry (entry))
            mergeInPlace (keys, encodeSessionEvent (entry, metrics));

    return keys;
}

juce::StringPairArray encodeUserEvents (const juce::Array<AnalyticsEntry>& batch)
{
    juce::StringPairArray keys;

    const auto hasCustomEvents =
        std::any_of (batch.begin(), batch.end(),
                     [] (const AnalyticsEntry& entry) { return entry.eventType == entryType::customEvent; });

    // "events" is present only when the batch has at least one custom event.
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

    // With no custom events this yields "[]".
    return "[" + events.joinIntoString (",") + "]";
}

juce::URL appendChecksum256 (const juce::URL& addressWithParameters, const juce::String& salt)
{
    // Hashes the query after the last '?' followed by the salt; without a '?' JUCE returns the
    // whole string. Parameters added after this call are not covered, so it must run last.
    const auto query = addressWithParameters.toString (true).fromLastOccurrenceOf ("?", false, false);
    const auto text = query + salt;
    const juce::SHA256 digest (text.toRawUTF8(), text.getNumBytesAsUTF8());
    // The digest is lowercase hex, appended as "checksum256".
    return addressWithParameters.withParameter ("checksum256", digest.toHexString().toLowerCase());
}

juce::URL getCountlyInputUrl (const juce::URL& serverUrl)
{
    // toString (false) drops any parameters, and trailing slashes are trimmed before "i" is
    // appended.
    return juce::URL (serverUrl.toString (false).trimCharactersAtEnd ("/")).getChildURL ("i");
}

juce::var stringPairArrayToJson (const juce::StringPairArray& pairs)
{
    // Each pair becomes an object {"key": ..., "value": ...} in an array, which keeps the original
    // order.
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

    // Input that is not an array yields an empty set; missing attributes become empty strings, and
    // a repeated key keeps its last value.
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
    // Valid only when the set holds exactly one parameter and it is "session_duration".
    return parameters.size() == 1 && parameters.containsKey ("session_duration");
}

} // namespace trelvane::analytics
