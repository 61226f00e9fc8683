/*
 * A bool under a mutex plus a condition variable: notify sets it and every wait clears it on
 * return, so notifications before a wait collapse into one.
 */
#include "utils/WaitableEvent.h"

namespace utils
{

void WaitableEvent::notify() const
{
    {
        std::lock_guard lock (mutex);
        signalled = true;
    }
    // Notified after unlocking, so the woken waiter need not block on the mutex; notify_one
    // suffices since each wake consumes the flag.
    condition.notify_one();
}

void WaitableEvent::reset() const
{
    std::lock_guard lock (mutex);
    signalled = false;
}

void WaitableEvent::wait() const
{
    std::unique_lock lock (mutex);
    condition.wait (lock, [this] { return signalled; });
    signalled = false;
}

bool WaitableEvent::waitUntil (SteadyTimePoint deadline) const
{
    std::unique_lock lock (mutex);
    const auto wasSignalled = condition.wait_until (lock, deadline, [this] { return signalled; });
    signalled = false;
    // Inverted so true means the deadline passed unsignalled; a deadline already past returns at
    // once with the flag's state.
    return ! wasSignalled;
}

bool WaitableEvent::waitFor (Seconds duration) const
{
    return waitUntil (std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration> (duration));
}

} // namespace utils
