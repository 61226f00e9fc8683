/*
 * Converts analytics events to and from the form Countly expects. A CountlyEvent holds a name, a
 * timestamp in whole seconds since 1970, an optional duration and sum, a count and an ordered list
 * of segmentation pairs. asTags flattens the event into string tags for a JUCE AnalyticsEvent,
 * prefixing segmentation keys, and the AnalyticsEvent constructor reads those tags back. asJson
 * builds the Countly event object. The with* methods return modified copies and leave the original
 * unchanged, while add* and set* change the event in place.
 */
#include "trelvane/analytics/CountlyEvent.h"

namespace trelvane::analytics
{

namespace
{

    // Marks segmentation keys among the tags so they stay apart from the fixed tags "dur", "sum",
    // "count" and "timestamp".
    const juce::String segmentationPrefix { "_seg_" };

    std::int64_t secondsSince1970Now()
    {
        // Integer division drops the milliseconds: 1700000000999 ms gives 1700000000.
        return juce::Time::currentTimeMillis() / 1000;
    }

} // namespace

juce::String keyToSegmentationIdentifier (const juce::String& key)
{
    return segmentationPrefix + key;
}

juce::String segmentationIdentifierToKey (const juce::String& identifier)
{
    // Every occurrence of the prefix is removed, not only a leading one.
    return identifier.replace (segmentationPrefix, {});
}

// The timestamp is the moment of construction; the AnalyticsEvent constructor may overwrite it
// afterwards.
CountlyEvent::CountlyEvent (const juce::String& nameToUse)
    : name (nameToUse)
    , timestamp (secondsSince1970Now())
{
}

CountlyEvent::CountlyEvent (const juce::AnalyticsDestination::AnalyticsEvent& entry)
    : CountlyEvent (entry.name)
{
    // Keys and values are read by the same index, since a StringPairArray keeps the two lists in
    // step.
    const auto& keys = entry.parameters.getAllKeys();
    const auto& values = entry.parameters.getAllValues();

    for (int i = 0; i < keys.size(); ++i)
    {
        const auto& key = keys[i];
        const auto& value = values[i];

        // A tag that is absent leaves the constructor's value, so an entry without "timestamp"
        // gets the current time. A key holding the prefix anywhere counts as segmentation, and
        // keys matching no case are ignored.
        if (key == "dur")
            duration = value.getDoubleValue();
        else if (key == "sum")
            sum = value.getDoubleValue();
        else if (key == "count")
            count = value.getIntValue();
        else if (key.contains (segmentationPrefix))
            segmentation.emplace_back (segmentationIdentifierToKey (key), value);
        else if (key == "timestamp")
            timestamp = value.getIntValue();
    }
}

CountlyEvent CountlyEvent::durationEvent (const juce::String& name, double duration)
{
    return CountlyEvent (name).withDuration (duration);
}

CountlyEvent CountlyEvent::sumEvent (const juce::String& name, double sum)
{
    return CountlyEvent (name).withSum (sum);
}

CountlyEvent CountlyEvent::failureEvent (const juce::String& name, const juce::String& reason)
{
    return CountlyEvent (name).withSegmentation ("failure_reason", reason);
}

// The pair is appended even if the key already exists, so duplicates are kept in order.
CountlyEvent CountlyEvent::withSegmentation (const juce::String& key, const juce::String& value) const
{
    auto copy = *this;
    copy.addSegmentation (key, value);
    return copy;
}

CountlyEvent CountlyEvent::withSegmentation (const SegmentationPair& pair) const
{
    return withSegmentation (pair.first, pair.second);
}

CountlyEvent CountlyEvent::withSegmentations (const Segmentation& pairs) const
{
    auto copy = *this;

    for (const auto& pair : pairs)
        copy.addSegmentation (pair);

    return copy;
}

// std::map iterates in key order, so these pairs are appended sorted by key rather than in
// insertion order.
CountlyEvent CountlyEvent::withSegmentations (const std::map<juce::String, juce::String>& pairs) const
{
    auto copy = *this;

    for (const auto& pair : pairs)
        copy.addSegmentation (pair.first, pair.second);

    return copy;
}

CountlyEvent CountlyEvent::withDuration (double newDuration) const
{
    auto copy = *this;
    copy.setDuration (newDuration);
    return copy;
}

CountlyEvent CountlyEvent::withSum (double newSum) const
{
    auto copy = *this;
    copy.setSum (newSum);
    return copy;
}

CountlyEvent CountlyEvent::withCount (int newCount) const
{
    auto copy = *this;
    copy.setCount (newCount);
    return copy;
}

void CountlyEvent::addSegmentation (const juce::String& key, const juce::String& value)
{
    segmentation.emplace_back (key, value);
}

void CountlyEvent::addSegmentation (const SegmentationPair& pair)
{
    segmentation.push_back (pair);
}

void CountlyEvent::setName (const juce::String& newName)
{
    name = newName;
}

void CountlyEvent::setDuration (double newDuration)
{
    duration = newDuration;
}

void CountlyEvent::setSum (double newSum)
{
    sum = newSum;
}

void CountlyEvent::setCount (int newCount)
{
    count = newCount;
}

void CountlyEvent::setTimestamp (std::int64_t secondsSince1970)
{
    timestamp = secondsSince1970;
}

juce::Time CountlyEvent::getTime() const
{
    // Seconds are scaled back to the milliseconds juce::Time expects.
    return juce::Time (timestamp * 1000);
}

// "timestamp" and "count" are always written; "dur" and "sum" only when set. set() replaces an
// existing key, so a later segmentation pair with the same key wins over an earlier one.
juce::StringPairArray CountlyEvent::asTags() const
{
    juce::StringPairArray tags;

    if (duration.has_value())
        tags.set ("dur", juce::String (*duration));

    if (sum.has_value())
        tags.set ("sum", juce::String (*sum));

    tags.set ("timestamp", juce::String (static_cast<juce::int64> (timestamp)));
    tags.set ("count", juce::String (count));

    for (const auto& [key, value] : segmentation)
        tags.set (keyToSegmentationIdentifier (key), value);

    return tags;
}

trelvane::JsonElement CountlyEvent::asJson() const
{
    trelvane::JsonElement json;
    json.setStringAttribute ("key", name);

    if (duration.has_value())
        json.setDoubleAttribute ("dur", *duration);

    if (sum.has_value())
        json.setDoubleAttribute ("sum", *sum);

    json.setIntAttribute ("count", count);
    json.setInt64Attribute ("timestamp", static_cast<long long> (timestamp));

    juce::var segmentationObject;

    if (! segmentation.empty())
    {
        auto* object = new juce::DynamicObject();
        // Assigning the object to the var first hands it to reference counting, so it is released
        // with the var and needs no delete.
        segmentationObject = object;

        // A member needs a name: a pair with an empty key has no place in the object.
        for (const auto& [key, value] : segmentation)
            if (key.isNotEmpty())
                object->setProperty (key, value);
    }

    // With no segmentation pairs the attribute is given a void var rather than an empty object.
    json.setAttribute ("segmentation", segmentationObject);
    return json;
}

} // namespace trelvane::analytics
