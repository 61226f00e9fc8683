/*
 * Drives a periodic call from a Thread body: it sleeps on the run's event until the deadline,
 * calls the function on a timeout and ignores early wake-ups. startWithSelfStop hands the function
 * a callback that sets the same run's exit flag, so a tick can end the loop without any join.
 */
#include "utils/TimerThread.h"

namespace utils
{

TimerThread::~TimerThread() = default;

void TimerThread::start (Seconds period, std::function<void()> function)
{
    startRun ([period, function = std::move (function)] (Run& run) { body (run, period, function); });
}

void TimerThread::startWithSelfStop (Seconds period, std::function<void (const std::function<void()>&)> function)
{
    startRun (
        [period, function = std::move (function)] (Run& run)
        {
            const std::function<void()> stopSelf = [&run]
            {
                run.exitFlag.store (true);
                run.event.notify();
            };
            // stopSelf refers to this run, so the callback is good only while this body runs.
            body (run, period, [&] { function (stopSelf); });
        });
}

void TimerThread::body (Run& run, Seconds period, const std::function<void()>& function)
{
    using Clock = std::chrono::steady_clock;
    const auto step = std::chrono::duration_cast<Clock::duration> (period);

    // A stop that came before the body began ends it without a single call.
    if (run.exitFlag.load())
        return;

    auto deadline = Clock::now() + step;

    while (! run.exitFlag.load())
    {
        if (! run.event.waitUntil (deadline))
            continue; // woken by a notify (a stop, say): same deadline

        // Measured from waking, so late wake-ups drift rather than burst.
        deadline = Clock::now() + step;
        // The deadline is set before the call, so time spent in the function counts toward the
        // next period.
        function();
    }
}

} // namespace utils
