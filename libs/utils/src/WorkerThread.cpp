#include "utils/WorkerThread.h"

namespace utils
{

WorkerThread::WorkerThread (WorkFunction work)
{
    start (std::move (work));
}

WorkerThread::~WorkerThread() = default;

void WorkerThread::start (WorkFunction work)
{
    startRun (
        [work = std::move (work)] (Run& run)
        {
            while (! run.exitFlag.load())
            {
                if (work())
                    continue;

                run.event.wait();
            }
        });
}

} // namespace utils
