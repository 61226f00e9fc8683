#pragma once

#include "trelvane/analytics/CountlyRequest.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace trelvane::analytics
{

/** The sender's queue: entries in the order logged, each with a number that grows in queue order, at
    most a bound of them.

    When an entry would pass the bound, the oldest go first. A custom event, or an update or end whose
    begin has already left, goes alone; a begin goes with its own session's updates and end, so that
    the service never receives one of those without its begin. When that session is still running,
    its later updates and its end are refused as they come, until the next begin.

    A plain value, not thread-safe: its owner guards it. */
class EventQueue
{
public:
    /** Widely used analytics clients keep on the order of a thousand entries; a returning service
        takes a full queue in well under twenty minutes even one entry a request. */
    static constexpr std::size_t defaultBound = 1000;

    using Entry = std::shared_ptr<const AnalyticsEntry>;

    struct Item
    {
        std::uint64_t number;
        Entry entry;
    };

    explicit EventQueue (std::size_t bound = defaultBound);

    /** Appends the entry, then drops from the front until the bound holds. Returns how many entries
        were dropped or refused (the new one included when it was refused). */
    std::size_t push (Entry entry);
    std::size_t push (const AnalyticsEntry& entry) { return push (std::make_shared<const AnalyticsEntry> (entry)); }

    /** Removes the entries numbered up to and including this one; true when there were any. */
    bool removeUpTo (std::uint64_t number);

    /** Hands over every entry and leaves the queue empty (the numbering goes on). */
    std::deque<Item> takeAll();
    void clear();

    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    std::size_t getBound() const { return bound; }
    const Item& operator[] (std::size_t index) const { return items[index]; }

    std::vector<Entry> snapshot() const;

private:
    /** Drops the front as described above; returns how many entries went. */
    std::size_t dropOldest();

    std::size_t bound;
    std::deque<Item> items;
    std::uint64_t nextNumber = 0;
    /** A dropped begin's session has not ended yet: its updates and end have nowhere to go. */
    bool droppedSessionRuns = false;
};

} // namespace trelvane::analytics
