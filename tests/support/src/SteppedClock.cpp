/*
 * A clock for tests that moves only when advance is called. Its timers share one State with it.
 * Starting a timer arms a shot due at the current time plus the delay. advance fires the due shots
 * in order of due time, releasing the mutex for each one. A fired function may therefore start or
 * stop timers, and a new shot that falls inside the same advance also fires.
 */
#include "testsupport/SteppedClock.h"

#include <algorithm>
#include <mutex>
#include <chrono>
#include <utility>

namespace testsupport
{

namespace
{
    // Whole nanoseconds, so that steps add up exactly: 9 ms and then 1 ms reach a 10 ms shot.
    using Ticks = std::chrono::nanoseconds;

    // Rounds to the nearest nanosecond, so 0.009 s becomes 9,000,000 ticks.
    Ticks ticksOf (utils::Seconds duration)
    {
        return std::chrono::round<Ticks> (duration);
    }
} // namespace

struct SteppedClock::State
{
    struct Shot
    {
        const void* timer;
        Ticks due;
        std::function<void()> function;
    };

    mutable std::mutex mutex;
    Ticks now { 0 };
    std::vector<Shot> armed;
    std::vector<utils::Seconds> delays;

    void disarm (const void* timer)
    {
        std::erase_if (armed, [timer] (const Shot& shot) { return shot.timer == timer; });
    }
};

namespace
{
    class SteppedTimer final : public utils::OneShotTimer
    {
    public:
        explicit SteppedTimer (std::shared_ptr<SteppedClock::State> clockState)
            : state (std::move (clockState))
        {
        }

        ~SteppedTimer() override { stop(); }

        void start (utils::Seconds delay, std::function<void()> function) override
        {
            std::lock_guard lock (state->mutex);
            // Restarting drops this timer's pending shot, so each timer has at most one shot
            // armed.
            state->disarm (this);
            state->armed.push_back ({ this, state->now + ticksOf (delay), std::move (function) });
            // Every start's delay is kept in order for delaysStarted, and the list is never
            // cleared.
            state->delays.push_back (delay);
        }

        void stop() override
        {
            std::lock_guard lock (state->mutex);
            state->disarm (this);
        }

    private:
        std::shared_ptr<SteppedClock::State> state;
    };
} // namespace

SteppedClock::SteppedClock()
    : state (std::make_shared<State>())
{
}

std::unique_ptr<utils::OneShotTimer> SteppedClock::makeTimer()
{
    return std::make_unique<SteppedTimer> (state);
}

std::function<std::unique_ptr<utils::OneShotTimer>()> SteppedClock::timerMaker()
{
    return [clockState = state]() -> std::unique_ptr<utils::OneShotTimer>
    { return std::make_unique<SteppedTimer> (clockState); };
}

void SteppedClock::advance (utils::Seconds by)
{
    std::unique_lock lock (state->mutex);
    const auto target = state->now + ticksOf (by);

    for (;;)
    {
        // The earliest shot due by the target; the first armed of those due at the same time.
        const auto next = std::ranges::min_element (state->armed, {}, &State::Shot::due);
        if (next == state->armed.end() || next->due > target)
            break;

        // Time never goes backwards, even for a shot armed with a due time before the current one.
        state->now = std::max (state->now, next->due);
        // The function is moved out and its shot erased before the call, because the call may
        // change armed and invalidate next.
        auto function = std::move (next->function);
        state->armed.erase (next);

        // Unlocked so the function can start or stop timers, or read the clock, without
        // deadlocking on this mutex.
        lock.unlock();
        function();
        lock.lock();
    }

    // The clock ends exactly at the target. From 0, advancing 5 ms with a shot due at 2 ms fires
    // that shot with now at 2 ms, then leaves now at 5 ms.
    state->now = target;
}

utils::Seconds SteppedClock::now() const
{
    std::lock_guard lock (state->mutex);
    return state->now;
}

std::vector<utils::Seconds> SteppedClock::delaysStarted() const
{
    std::lock_guard lock (state->mutex);
    return state->delays;
}

int SteppedClock::armedShots() const
{
    std::lock_guard lock (state->mutex);
    return static_cast<int> (state->armed.size());
}

} // namespace testsupport
