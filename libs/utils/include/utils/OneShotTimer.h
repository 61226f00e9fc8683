#pragma once

#include "utils/TimerThread.h"
#include "utils/WaitableEvent.h"

#include <functional>

namespace utils
{

/** Runs a function once, a delay after it is started, on a thread of the timer's kind. Owners that wait
    take one, so that the clock their waits run on can be another than the real one. */
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;

    /** Arms the shot; a shot still armed is dropped. */
    virtual void start (Seconds delay, std::function<void()> function) = 0;

    /** No shot is started after this returns; one already on its way may still come. */
    virtual void stop() = 0;
};

/** The shot comes on a timer thread of its own. */
class ThreadOneShotTimer final : public OneShotTimer
{
public:
    ThreadOneShotTimer() = default;
    ~ThreadOneShotTimer() override;

    void start (Seconds delay, std::function<void()> function) override;
    void stop() override;

private:
    TimerThread timer;
};

} // namespace utils
