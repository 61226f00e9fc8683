#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace Pal
{

/** A value that threads read, replace and wait for. Every change wakes all waiters. */
template <typename T>
class ThreadSafeValue
{
public:
    ThreadSafeValue() = default;

    explicit ThreadSafeValue (T initial)
        : value (std::move (initial))
    {
    }

    ThreadSafeValue (const ThreadSafeValue&) = delete;
    ThreadSafeValue& operator= (const ThreadSafeValue&) = delete;

    T get() const
    {
        std::lock_guard lock (mutex);
        return value;
    }

    /** Stores the new value and returns the old one. */
    T exchange (T newValue)
    {
        T old;
        {
            std::lock_guard lock (mutex);
            old = std::exchange (value, std::move (newValue));
        }
        changed.notify_all();
        return old;
    }

    /** Stores `desired` only when the value equals `expected`; true when it did. */
    bool compareExchange (const T& expected, T desired)
    {
        {
            std::lock_guard lock (mutex);
            if (! (value == expected))
                return false;
            value = std::move (desired);
        }
        changed.notify_all();
        return true;
    }

    /** Runs f (T&) with the lock held, then wakes the waiters. f must not call back into this value. */
    template <typename F>
    decltype (auto) update (F&& f)
    {
        struct Notify
        {
            std::condition_variable& c;
            ~Notify() { c.notify_all(); }
        } notify { changed };
        std::lock_guard lock (mutex);
        return f (value);
    }

    /** Waits until the value satisfies the predicate or the time is over, tests once more, and
        returns (matched, current value). */
    template <typename Predicate, typename Rep, typename Period>
    std::pair<bool, T> waitForMatchingCondition (Predicate&& predicate, std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock (mutex);
        changed.wait_for (lock, timeout, [&] { return predicate (std::as_const (value)); });
        return { predicate (std::as_const (value)), value };
    }

    template <typename Rep, typename Period>
    std::pair<bool, T> waitForMatchingValue (const T& wanted, std::chrono::duration<Rep, Period> timeout)
    {
        return waitForMatchingCondition ([&] (const T& v) { return v == wanted; }, timeout);
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    T value {};
};

} // namespace Pal
