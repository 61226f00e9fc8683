#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace utils
{

using SteadyTimePoint = std::chrono::steady_clock::time_point;
using Seconds = std::chrono::duration<double>;

/** An auto-reset event: a flag, not a counter. Several notifications before a wait count as one. */
class WaitableEvent
{
public:
    WaitableEvent() = default;
    WaitableEvent (const WaitableEvent&) = delete;
    WaitableEvent& operator= (const WaitableEvent&) = delete;

    void notify() const;
    void reset() const;

    /** Blocks until signalled, then clears the flag. */
    void wait() const;

    /** Blocks until signalled or the deadline passes and clears the flag either way.
        Returns true when it timed out with the flag still clear, false when signalled. */
    bool waitUntil (SteadyTimePoint deadline) const;

    /** As waitUntil, with the deadline now + duration. */
    bool waitFor (Seconds duration) const;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable condition;
    mutable bool signalled = false;
};

} // namespace utils
