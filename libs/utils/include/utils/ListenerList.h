#pragma once

#include "utils/Log.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace utils
{

/** A list of listener pointers, called in registration order. Listeners are not owned: their
    owners remove them before they end. The same listener may be added more than once.

    There is no lock: the list belongs to one thread (in the device library, the owner's task
    sequencer), which alone adds, removes and calls; other threads change it by queuing the change
    there. A listener may add or remove listeners of the same list from inside its callback. */
template <typename Listener>
class ListenerList
{
public:
    ListenerList() = default;

    // A copy or a moved list starts with no call of its own running, whatever the source was doing.
    ListenerList (const ListenerList& other)
        : entries (other.entries)
    {
    }

    ListenerList (ListenerList&& other) noexcept
        : entries (std::exchange (other.entries, {}))
    {
    }

    ListenerList& operator= (ListenerList other) noexcept
    {
        entries.swap (other.entries);
        return *this;
    }

    /** Appends the listener; a listener added twice is called twice. Added during a call, it is
        not called by that call. */
    void add (Listener& listener)
    {
        if (runningCalls == 0)
            std::erase (entries, nullptr);

        entries.push_back (&listener);
    }

    /** Takes every entry of the listener away; the others keep their order. Removed during a
        call, it is not called by that call any more. */
    void remove (Listener& listener)
    {
        // A running call walks the entries by position: it gets a hole to skip instead of a shift.
        if (runningCalls == 0)
            std::erase_if (entries, [&listener] (Listener* entry) { return entry == &listener || entry == nullptr; });
        else
            std::ranges::replace (entries, &listener, nullptr);
    }

    bool isEmpty() const noexcept { return begin() == end(); }
    std::size_t size() const noexcept { return static_cast<std::size_t> (std::distance (begin(), end())); }

    /** Walks the listeners in registration order. */
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Listener*;
        using difference_type = std::ptrdiff_t;
        using pointer = Listener* const*;
        using reference = Listener* const&;

        Iterator() = default;

        reference operator*() const noexcept { return *position; }

        Iterator& operator++() noexcept
        {
            ++position;
            skipRemoved();
            return *this;
        }

        Iterator operator++ (int) noexcept
        {
            auto before = *this;
            ++*this;
            return before;
        }

        bool operator== (const Iterator& other) const noexcept { return position == other.position; }

    private:
        friend class ListenerList;

        using Position = typename std::vector<Listener*>::const_iterator;

        Iterator (Position p, Position e) noexcept
            : position (p)
            , end (e)
        {
            skipRemoved();
        }

        void skipRemoved() noexcept
        {
            while (position != end && *position == nullptr)
                ++position;
        }

        Position position {};
        Position end {};
    };

    Iterator begin() const noexcept { return Iterator (entries.begin(), entries.end()); }
    Iterator end() const noexcept { return Iterator (entries.end(), entries.end()); }

    /** Calls the callback on every listener, first registered first, with the same arguments.

        Every listener registered when the call starts and not removed before its turn is called
        once per entry, whatever the callbacks add or remove; one added during the call is not
        called by it. A listener that throws does not keep the notification from the listeners
        after it: the exception is logged and the call goes on. */
    template <typename... Parameters, typename... Arguments>
    void call (void (Listener::*callback) (Parameters...), Arguments&&... arguments) const
    {
        const RunningCall running (runningCalls);
        const auto count = entries.size();

        // Also bounded by the live size: an assignment from a callback may have shrunk the list.
        for (std::size_t i = 0; i < count && i < entries.size(); ++i)
        {
            auto* const listener = entries[i];

            if (listener == nullptr)
                continue;

            try
            {
                (listener->*callback) (arguments...);
            }
            catch (const std::exception& e)
            {
                log::error ("listener " + std::to_string (i + 1) + " of " + std::to_string (count)
                            + " threw while being notified: " + e.what());
            }
            catch (...)
            {
                log::error ("listener " + std::to_string (i + 1) + " of " + std::to_string (count)
                            + " threw an exception of unknown type while being notified");
            }
        }
    }

private:
    /** Counts a call for as long as it runs; nested calls from callbacks count too. */
    class RunningCall
    {
    public:
        explicit RunningCall (std::size_t& c) noexcept
            : counter (c)
        {
            ++counter;
        }

        ~RunningCall() { --counter; }

        RunningCall (const RunningCall&) = delete;
        RunningCall& operator= (const RunningCall&) = delete;

    private:
        std::size_t& counter;
    };

    // Null entries are listeners removed while a call was running; the next change outside a call
    // erases them.
    std::vector<Listener*> entries;
    mutable std::size_t runningCalls = 0;
};

} // namespace utils
