#include "trelvane/analytics/EventsFile.h"

#include "trelvane/analytics/CountlyEvent.h"
#include "trelvane/analytics/EventQueue.h"

#include <trelvane/JsonDocument.h>

#include <limits>

namespace trelvane::analytics
{

namespace
{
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

    std::size_t getPairsWeight (const juce::StringPairArray& pairs)
    {
        std::size_t weight = 0;

        for (int i = 0; i < pairs.size(); ++i)
            weight += entryPairWeight + pairs.getAllKeys()[i].getNumBytesAsUTF8() +
                      pairs.getAllValues()[i].getNumBytesAsUTF8();

        return weight;
    }

    const AnalyticsEntry& entryOf (const AnalyticsEntry& entry) { return entry; }
    const AnalyticsEntry& entryOf (const std::shared_ptr<const AnalyticsEntry>& entry) { return *entry; }

    template <typename Entries>
    juce::Result writeEntries (const Entries& entries, const juce::File& file)
    {
        juce::Array<juce::var> events;
        events.ensureStorageAllocated (static_cast<int> (entries.size()));

        for (const auto& entry : entries)
            events.add (entryToJson (entryOf (entry)));

        trelvane::JsonElement root;
        root.setAttribute ("events", std::move (events));
        return trelvane::JsonDocument (root).write (file);
    }

    // Only what this product writes: one of the four kinds, stamped with a time the entry can hold.
    bool isEntryWeWrite (const trelvane::JsonElement& json)
    {
        const auto type = json.getInt64Attribute ("eventType", entryType::customEvent);
        const auto timestamp = json.getInt64Attribute ("timestamp", 0);
        return type >= entryType::customEvent && type <= entryType::sessionUpdate && timestamp >= 0 &&
               timestamp <= static_cast<juce::int64> (std::numeric_limits<juce::uint32>::max());
    }
} // namespace

// The reader refuses larger files: a full queue of the heaviest entries must stay below its cap, or
// what was written could not be read back.
static_assert (EventQueue::defaultBound * maximumEntryFileBytes + 64 < trelvane::JsonDocument::maximumFileSize);

std::size_t getEntryWeight (const AnalyticsEntry& entry)
{
    return entry.name.getNumBytesAsUTF8() + entry.userID.getNumBytesAsUTF8() + getPairsWeight (entry.parameters) +
           getPairsWeight (entry.userProperties);
}

juce::Result saveEventQueueToFile (const std::deque<AnalyticsEntry>& queue, const juce::File& file)
{
    return writeEntries (queue, file);
}

juce::Result saveEventQueueToFile (const std::vector<std::shared_ptr<const AnalyticsEntry>>& queue,
                                   const juce::File& file)
{
    return writeEntries (queue, file);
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
            if (event.getDynamicObject() != nullptr && isEntryWeWrite (trelvane::JsonElement (event)))
                queue.push_back (entryFromJson (trelvane::JsonElement (event)));

    return juce::Result::ok();
}

} // namespace trelvane::analytics
