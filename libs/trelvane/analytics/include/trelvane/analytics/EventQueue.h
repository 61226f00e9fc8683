#pragma once

#include "trelvane/analytics/CountlyEvent.h"
#include "trelvane/analytics/CountlyRequest.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace trelvane::analytics
{

/** The bound's rule on its own, for any item that knows its entry type: EventQueue applies it to
    entries, the events.json reader to positions in the file, so that both cut a long queue alike. */
class SessionBound
{
public:
    explicit SessionBound (std::size_t bound);

    /** Why the running session's begin is gone, if it is: what goes with it counts as the bound's drop
        only when the bound dropped it; a begin too heavy to keep is logged as such, once. */
    enum class DroppedSession
    {
        none,
        byTheBound,
        forItsWeight
    };

    /** Whether an entry of this type is refused before it is appended (an update or end whose begin
        was dropped while its session ran): why its begin went, or none when it is not refused. */
    DroppedSession refuses (int type);

    /** Drops from the front until the bound holds; returns how many items went. */
    template <typename Item, typename TypeOf>
    std::size_t cut (std::deque<Item>& items, TypeOf typeOf)
    {
        std::size_t dropped = 0;

        while (items.size() > bound)
            dropped += dropOldest (items, typeOf);

        return dropped;
    }

    /** Forgets a dropped session that still ran: what follows starts afresh. */
    void reset() { droppedSession = DroppedSession::none; }

    std::size_t getBound() const { return bound; }
    DroppedSession dropsTheRunningSession() const { return droppedSession; }
    void setDropsTheRunningSession (DroppedSession dropped) { droppedSession = dropped; }
    /** True: the running session's begin was too heavy to keep, so its updates and end go too. */
    void setDropsTheRunningSession (bool drops)
    {
        droppedSession = drops ? DroppedSession::forItsWeight : DroppedSession::none;
    }

private:
    /** Drops the front item, and with a begin its own session's updates and end. Costs what that
        session spans in the queue, not the queue's length: a long run of begins must not make every
        drop walk the whole queue. */
    template <typename Item, typename TypeOf>
    std::size_t dropOldest (std::deque<Item>& items, TypeOf typeOf)
    {
        if (typeOf (items.front()) != entryType::sessionBegins)
        {
            items.pop_front();
            return 1;
        }

        // Its session spans up to its end or the next begin: find the last update or end in it.
        std::size_t last = 0;
        bool ended = false;
        bool nextSessionReached = false;

        for (std::size_t i = 1; i < items.size() && ! ended && ! nextSessionReached; ++i)
        {
            const auto type = typeOf (items[i]);
            nextSessionReached = type == entryType::sessionBegins;

            if (isUpdateOrEnd (type))
            {
                last = i;
                ended = type == entryType::sessionEnds;
            }
        }

        if (! ended && ! nextSessionReached)
            droppedSession = DroppedSession::byTheBound;

        // What the session's span keeps before its last update or end moves back over the gaps, in
        // order; then everything in front of it goes.
        std::size_t firstKept = last + 1;

        for (std::size_t i = last; i-- > 1;)
            if (! isUpdateOrEnd (typeOf (items[i])))
                items[--firstKept] = std::move (items[i]);

        items.erase (items.begin(), items.begin() + static_cast<std::ptrdiff_t> (firstKept));
        return firstKept;
    }

    static bool isUpdateOrEnd (int type)
    {
        return type == entryType::sessionUpdate || type == entryType::sessionEnds;
    }

    std::size_t bound;
    /** A dropped begin's session has not ended yet: its updates and end have nowhere to go. */
    DroppedSession droppedSession = DroppedSession::none;
};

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
        the bound dropped or refused (the new one included when it was refused because the bound had
        dropped its begin); an update or end refused because its begin was too heavy to keep is not
        counted: the queue was not full. */
    std::size_t push (Entry entry);
    std::size_t push (const AnalyticsEntry& entry) { return push (std::make_shared<const AnalyticsEntry> (entry)); }

    /** Removes the entries numbered up to and including this one; true when there were any. */
    bool removeUpTo (std::uint64_t number);

    /** Hands over every entry and leaves the queue empty (the numbering goes on). */
    std::deque<Item> takeAll();
    void clear();

    bool empty() const { return items.empty(); }
    std::size_t size() const { return items.size(); }
    std::size_t getBound() const { return rule.getBound(); }
    const Item& operator[] (std::size_t index) const { return items[index]; }

    std::vector<Entry> snapshot() const;

    /** Whether a dropped begin's session was still running, so that its updates and end are refused;
        a queue built from another's entries carries it over (getDroppedSession, with the reason). */
    bool dropsTheRunningSession() const { return rule.dropsTheRunningSession() != SessionBound::DroppedSession::none; }
    SessionBound::DroppedSession getDroppedSession() const { return rule.dropsTheRunningSession(); }
    void setDropsTheRunningSession (SessionBound::DroppedSession dropped) { rule.setDropsTheRunningSession (dropped); }
    /** True: the running session's begin was too heavy to keep (see SessionBound). */
    void setDropsTheRunningSession (bool drops) { rule.setDropsTheRunningSession (drops); }

private:
    SessionBound rule;
    std::deque<Item> items;
    std::uint64_t nextNumber = 0;
};

} // namespace trelvane::analytics
