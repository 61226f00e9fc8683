/*
 * Keeps analytics entries in arrival order, each numbered in rising order, under a SessionBound
 * rule that refuses the updates and ends of a session it dropped and cuts the queue back to its
 * bound after each push. removeUpTo drops a numbered prefix; takeAll and clear also reset the
 * rule.
 */
#include "trelvane/analytics/EventQueue.h"

#include "trelvane/analytics/CountlyEvent.h"

#include <algorithm>

namespace trelvane::analytics
{

// A bound of zero is taken as one.
SessionBound::SessionBound (std::size_t boundToUse)
    : bound (std::max<std::size_t> (1, boundToUse))
{
}

SessionBound::DroppedSession SessionBound::refuses (int type)
{
    // Read before a begin clears it, so a begin is never refused and starts with no dropped
    // session.
    const auto dropped = droppedSession;

    if (type == entryType::sessionBegins)
        droppedSession = DroppedSession::none;

    if (dropped == DroppedSession::none || ! isUpdateOrEnd (type))
        return DroppedSession::none;

    // An end closes the dropped session, so later entries are no longer refused.
    if (type == entryType::sessionEnds)
        droppedSession = DroppedSession::none;

    return dropped;
}

EventQueue::EventQueue (std::size_t boundToUse)
    : rule (boundToUse)
{
}

std::size_t EventQueue::push (Entry entry)
{
    // A refused entry counts as cut only when the bound dropped its session.
    if (const auto refusal = rule.refuses (entry->eventType); refusal != SessionBound::DroppedSession::none)
        return refusal == SessionBound::DroppedSession::byTheBound ? 1 : 0;

    items.push_back ({ nextNumber++, std::move (entry) });
    return rule.cut (items, [] (const Item& item) { return item.entry->eventType; });
}

bool EventQueue::removeUpTo (std::uint64_t number)
{
    bool removed = false;

    // Numbers rise from front to back, so the removed items are a prefix.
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
    rule.reset();
    return taken;
}

void EventQueue::clear()
{
    items.clear();
    rule.reset();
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
