#pragma once

#include <utils/OneShotTimer.h>
#include <utils/WaitableEvent.h>

#include <functional>
#include <memory>
#include <vector>

namespace testsupport
{

/** A clock that stands still until the test moves it, and the one-shot timers that run on it. A shot
    fires, on the thread that moves the clock, when the clock reaches its due time while it is armed.
    Timers may be started and stopped on any thread; they may outlive the clock. */
class SteppedClock
{
public:
    SteppedClock();

    /** A timer on this clock. */
    std::unique_ptr<utils::OneShotTimer> makeTimer();

    /** What makes timers on this clock, for owners that make their own. */
    std::function<std::unique_ptr<utils::OneShotTimer>()> timerMaker();

    /** Moves the clock on by that much, firing every shot that falls due on the way, in the order of
        their due times, each with the clock at its due time. A shot may arm another one. */
    void advance (utils::Seconds by);

    /** Time since the clock was made. */
    utils::Seconds now() const;

    /** The delay of every start so far, of all its timers, in order. */
    std::vector<utils::Seconds> delaysStarted() const;

    /** How many shots are armed now. */
    int armedShots() const;

    struct State;

private:
    std::shared_ptr<State> state;
};

} // namespace testsupport
