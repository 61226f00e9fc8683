#include "trelvane/analytics/EventQueue.h"

#include "trelvane/analytics/CountlyEvent.h"

#include <algorithm>

namespace trelvane::analytics
{

namespace
{
    bool isUpdateOrEnd (int type)
    {
        return type == entryType::sessionUpdate || type == entryType::sessionEnds;
    }
} // namespace

EventQueue::EventQueue (std::size_t boundToUse)
    : bound (std::max<std::size_t> (1, boundToUse))
{
}

std::size_t EventQueue::push (Entry entry)
{
    const auto type = entry->eventType;

    if (type == entryType::sessionBegins)
        droppedSessionRuns = false;
    else if (droppedSessionRuns && isUpdateOrEnd (type))
    {
        if (type == entryType::sessionEnds)
            droppedSessionRuns = false;

        return 1;
    }

    items.push_back ({ nextNumber++, std::move (entry) });

    std::size_t dropped = 0;

    while (items.size() > bound)
        dropped += dropOldest();

    return dropped;
}

std::size_t EventQueue::dropOldest()
{
    const auto front = items.front().entry->eventType;
    items.pop_front();

    if (front != entryType::sessionBegins)
        return 1;

    // One pass: the session's updates up to its end go; everything else keeps its order.
    std::size_t dropped = 1;
    std::size_t kept = 0;
    bool ended = false;
    bool nextSessionReached = false;

    for (std::size_t i = 0; i < items.size(); ++i)
    {
        const auto type = items[i].entry->eventType;

        if (! ended && ! nextSessionReached)
        {
            if (type == entryType::sessionBegins)
                nextSessionReached = true;
            else if (isUpdateOrEnd (type))
            {
                ended = type == entryType::sessionEnds;
                ++dropped;
                continue;
            }
        }

        if (kept != i)
            items[kept] = std::move (items[i]);

        ++kept;
    }

    items.resize (kept);

    if (! ended && ! nextSessionReached)
        droppedSessionRuns = true;

    return dropped;
}

bool EventQueue::removeUpTo (std::uint64_t number)
{
    bool removed = false;

    while (! items.empty() && items.front().number <= number)
    {
        items.pop_front();
        removed = true;
    }

    return removed;
}

std::deque<EventQueue::Item> EventQueue::takeAll()
{
    std::deque<Item> taken;
    taken.swap (items);
    droppedSessionRuns = false;
    return taken;
}

void EventQueue::clear()
{
    items.clear();
    droppedSessionRuns = false;
}

std::vector<EventQueue::Entry> EventQueue::snapshot() const
{
    std::vector<Entry> entries;
    entries.reserve (items.size());

    for (const auto& item : items)
        entries.push_back (item.entry);

    return entries;
}

} // namespace trelvane::analytics
