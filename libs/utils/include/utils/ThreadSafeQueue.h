/*
 * Wraps a deque in one mutex so several threads can push at the back and pop from the front, each
 * call holding the lock for its whole body. isEmpty and size describe a moment that may have
 * passed by the time the caller acts on it.
 */
#pragma once

#include <deque>
#include <mutex>
#include <optional>

namespace utils
{

/** A locked FIFO without a capacity limit. */
template <typename Element>
class ThreadSafeQueue
{
public:
    void push (Element&& element)
    {
        std::lock_guard lock (mutex);
        elements.push_back (std::move (element));
    }

    std::optional<Element> pop()
    {
        std::lock_guard lock (mutex);

        // An empty queue yields nullopt at once instead of blocking.
        if (elements.empty())
            return std::nullopt;

        std::optional<Element> front (std::move (elements.front()));
        elements.pop_front();
        return front;
    }

    bool isEmpty() const
    {
        std::lock_guard lock (mutex);
        return elements.empty();
    }

    std::size_t size() const
    {
        std::lock_guard lock (mutex);
        return elements.size();
    }

private:
    mutable std::mutex mutex;
    std::deque<Element> elements;
};

} // namespace utils
