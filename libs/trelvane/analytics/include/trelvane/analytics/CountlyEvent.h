#pragma once

#include <trelvane/JsonElement.h>

#include <juce_analytics/juce_analytics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace trelvane::analytics
{

/** The event types of the dispatcher's entries that this client logs; the sender tells session
    entries from custom events by them. */
namespace entryType
{
    constexpr int customEvent = 0;
    constexpr int sessionBegins = 1;
    constexpr int sessionEnds = 2;
    constexpr int sessionUpdate = 3;
} // namespace entryType

/** "_seg_" followed by the key: how a segmentation pair travels among an entry's parameters. */
juce::String keyToSegmentationIdentifier (const juce::String& key);
/** Removes every "_seg_" from the text. */
juce::String segmentationIdentifierToKey (const juce::String& identifier);

/** One custom event of the Countly protocol: name, count, optional duration and sum, timestamp in
    whole seconds since 1970, and segmentation pairs in the order they were added (a key may come
    twice). A plain value, freely copied and used on any one thread at a time. */
class CountlyEvent
{
public:
    using SegmentationPair = std::pair<juce::String, juce::String>;
    using Segmentation = std::vector<SegmentationPair>;

    /** Count 1, no duration, no sum, no segmentation, stamped with the current time. */
    explicit CountlyEvent (const juce::String& name);

    /** Rebuilt from a dispatcher entry's name and parameters ("dur", "sum", "count", "timestamp" and
        "_seg_" keys; others are ignored, and a value that is not a number reads as 0). */
    explicit CountlyEvent (const juce::AnalyticsDestination::AnalyticsEvent& entry);

    static CountlyEvent durationEvent (const juce::String& name, double duration);
    static CountlyEvent sumEvent (const juce::String& name, double sum);
    /** Carries the pair ("failure_reason", reason). */
    static CountlyEvent failureEvent (const juce::String& name, const juce::String& reason);

    CountlyEvent withSegmentation (const juce::String& key, const juce::String& value) const;
    CountlyEvent withSegmentation (const SegmentationPair& pair) const;
    CountlyEvent withSegmentations (const Segmentation& pairs) const;
    /** Appended in the map's key order. */
    CountlyEvent withSegmentations (const std::map<juce::String, juce::String>& pairs) const;
    CountlyEvent withDuration (double duration) const;
    CountlyEvent withSum (double sum) const;
    CountlyEvent withCount (int count) const;

    void addSegmentation (const juce::String& key, const juce::String& value);
    void addSegmentation (const SegmentationPair& pair);
    void setName (const juce::String& name);
    void setDuration (double duration);
    void setSum (double sum);
    void setCount (int count);
    /** Whole seconds since 1970. */
    void setTimestamp (std::int64_t secondsSince1970);

    const juce::String& getName() const { return name; }
    std::optional<double> getDuration() const { return duration; }
    std::optional<double> getSum() const { return sum; }
    int getCount() const { return count; }
    juce::Time getTime() const;
    std::int64_t getTimestamp() const { return timestamp; }
    Segmentation getSegmentation() const { return segmentation; }

    /** The entry parameters: "dur" and "sum" when set, "timestamp", "count", then one "_seg_" key per
        pair (a repeated key keeps its first place and takes the later value). */
    juce::StringPairArray asTags() const;

    /** The protocol's object: "key", "dur" and "sum" when set, "count", "timestamp", then
        "segmentation" (an object of texts, a later pair replacing an earlier one of the same key; null
        when there is no pair). */
    trelvane::JsonElement asJson() const;

private:
    juce::String name;
    std::optional<double> duration;
    std::optional<double> sum;
    int count = 1;
    Segmentation segmentation;
    std::int64_t timestamp = 0;
};

} // namespace trelvane::analytics
