#pragma once

#include "trelvane/analytics/CountlyRequest.h"
#include "trelvane/analytics/EventQueue.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace trelvane::analytics
{

/** events.json, the queue that outlives the process: {"events": [...]}, one object per entry in queue
    order with "name", "eventType", "timestamp", "parameters", "userID" and "userProperties" (the
    two lists as arrays of {"key", "value"} objects), written indented with CR LF line ends. Plain
    functions; any thread, one writer per file at a time. */

/** What one entry may weigh: what its name, user id and every key and value take in the file as
    written (a printable ASCII character one byte, a quote, a backslash and the control characters
    with a short escape two, any other character below U+10000 a six-byte escape, one above it two
    such escapes), plus entryPairWeight for each pair. A heavier entry is refused when it is logged
    and left out when it is read. */
inline constexpr std::size_t maximumEntryWeight = 8 * 1024;
inline constexpr std::size_t entryPairWeight = 128;

/** An entry's weight as above. */
std::size_t getEntryWeight (const AnalyticsEntry& entry);

/** The most bytes one entry can take in the file: its texts as weighed, each pair's own members and
    indentation within its weight, and the entry's own members. */
inline constexpr std::size_t maximumEntryFileBytes = maximumEntryWeight + 512;

/** Writes the entries as events.json, replacing the file whole. */
juce::Result saveEventQueueToFile (const std::deque<AnalyticsEntry>& queue, const juce::File& file);
juce::Result saveEventQueueToFile (const std::vector<std::shared_ptr<const AnalyticsEntry>>& queue,
                                   const juce::File& file);

/** What reading events.json gave. */
struct EventsFileRead
{
    /** Failed when the file was refused (not a regular file, larger than the cap, unreadable) or its
        text does not parse; the queue then holds nothing. */
    juce::Result result = juce::Result::ok();
    /** Entries heavier than maximumEntryWeight, left out. */
    std::size_t tooHeavy = 0;
    /** Entries the queue's bound dropped or refused. */
    std::size_t cut = 0;
    /** keepReading said stop before the end: the queue holds nothing. */
    bool abandoned = false;
    /** The file was refused unread, or could not be read to its end; result says why. */
    bool refused = false;
};

/** Reads events.json into the queue, which it empties first. Entries go in as pushing them one at a
    time would leave them: the bound cuts a longer file whole sessions at a time. The text is read as
    it streams: once, the entries built as they are read until the bound first drops one, and then
    the kept entries not built yet alone, so what is held while reading stays near a full queue
    whatever the file holds. A missing or empty file gives none.
    Members missing or null read as empty, 0 or no pairs; an element that is not an object, or whose
    members are of other kinds than the product writes, or of a type or time it never writes, is no
    entry; an entry heavier than maximumEntryWeight (every pair listed counting) is left out, a
    begin with its session's updates and end. Text is read as the document reader (JsonDocument on
    the file) read it; the analytics README lists where it differs. keepReading, when given, is asked before each block of the file is read. Logs nothing; the file
    is left as it is. */
EventsFileRead readEventsFile (const juce::File& file, EventQueue& queue,
                               const std::function<bool()>& keepReading = {});
/** The same from the file's bytes. */
EventsFileRead readEventsText (const void* data, std::size_t size, EventQueue& queue);

/** Files larger than this are refused unread: far above a full queue of the heaviest entries. */
inline constexpr std::size_t maximumEventsFileSize = 64 * 1024 * 1024;

/** readEventsFile, logging what went: a file refused unread and why (too large, not a regular file,
    unreadable), one that does not parse ("Failed to parse events in <full path>", then the parser's
    message with the byte of the file where it stopped), and entries too heavy to keep (one line for
    all of them). */
EventsFileRead restoreEventQueueFromFile (const juce::File& file, EventQueue& queue,
                                          const std::function<bool()>& keepReading = {});

/** The same without a bound, into a plain list; the result says whether the file was read. */
juce::Result restoreEventQueueFromFile (const juce::File& file, std::deque<AnalyticsEntry>& queue);

} // namespace trelvane::analytics
