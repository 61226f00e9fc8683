/*
 * Builds a one-shot timer from TimerThread: the wrapped function first ends the timer from its own
 * thread, then runs once.
 */
#include "utils/OneShotTimer.h"

#include <utility>

namespace utils
{

ThreadOneShotTimer::~ThreadOneShotTimer()
{
    timer.stop();
}

void ThreadOneShotTimer::start (Seconds delay, std::function<void()> function)
{
    timer.startWithSelfStop (delay,
                             [function = std::move (function)] (const std::function<void()>& stopSelf)
                             {
                                 // Sets the exit flag before the call, so the timer loop ends
                                 // after this single run.
                                 stopSelf();
                                 function();
                             });
}

void ThreadOneShotTimer::stop()
{
    timer.stop();
}

} // namespace utils
