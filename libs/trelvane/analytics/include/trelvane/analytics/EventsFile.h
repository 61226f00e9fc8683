#pragma once

#include "trelvane/analytics/CountlyRequest.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace trelvane::analytics
{

/** events.json, the queue that outlives the process: {"events": [...]}, one object per entry in queue
    order with "name", "eventType", "timestamp", "parameters", "userID" and "userProperties" (the
    two lists as arrays of {"key", "value"} objects), written indented with CR LF line ends. Plain
    functions; any thread, one writer per file at a time. */

/** What one entry may weigh: the UTF-8 bytes of its name, user id and every key and value, plus
    entryPairWeight for each pair. A heavier entry is refused when it is logged. */
inline constexpr std::size_t maximumEntryWeight = 8 * 1024;
inline constexpr std::size_t entryPairWeight = 128;

/** An entry's weight as above. */
std::size_t getEntryWeight (const AnalyticsEntry& entry);

/** The most bytes one entry can take in the file: every text byte written as a six-byte escape,
    each pair's own members and indentation within its weight, and the entry's own members. */
inline constexpr std::size_t maximumEntryFileBytes = 6 * maximumEntryWeight + 512;

/** Writes the entries as events.json, replacing the file whole. */
juce::Result saveEventQueueToFile (const std::deque<AnalyticsEntry>& queue, const juce::File& file);
juce::Result saveEventQueueToFile (const std::vector<std::shared_ptr<const AnalyticsEntry>>& queue,
                                   const juce::File& file);

/** Replaces the queue with the file's entries. A missing or empty file gives none; text that does
    not parse is logged ("Failed to parse events" and the parser's message) and gives none. Members
    missing or null read as empty, 0 or no pairs; an element that is not an object is no entry. The
    file is left as it is; the result says whether it parsed. */
juce::Result restoreEventQueueFromFile (const juce::File& file, std::deque<AnalyticsEntry>& queue);

} // namespace trelvane::analytics
