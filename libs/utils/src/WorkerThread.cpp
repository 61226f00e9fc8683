#include "utils/WorkerThread.h"

namespace utils
{

WorkerThread::WorkerThread (WorkFunction work, WakeFunction wake)
{
    start (std::move (work), std::move (wake));
}

WorkerThread::~WorkerThread() = default;

void WorkerThread::start (WorkFunction work, WakeFunction wake)
{
    startRun (
        [work = std::move (work), wake = std::move (wake)] (Run& run)
        {
            while (! run.exitFlag.load())
            {
                if (work())
                    continue;

                // The event is auto-reset: a notify between the work and the wait is not lost.
                if (const auto deadline = wake ? wake() : std::nullopt)
                    run.event.waitUntil (*deadline);
                else
                    run.event.wait();
            }
        });
}

} // namespace utils
