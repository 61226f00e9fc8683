#include "utils/TaskSequencer.h"

namespace utils
{

TaskSequencer::TaskSequencer()
    : queue (std::make_shared<Queue>())
    , worker ([q = queue] { return runNextTask (*q); })
{
}

TaskSequencer::~TaskSequencer()
{
    // Waits for the running task; the tasks still queued go with the queue, unrun.
    worker.stop();
}

bool TaskSequencer::isCurrentThread() const
{
    return worker.isCurrentThread();
}

bool TaskSequencer::runNextTask (Queue& queue)
{
    auto task = queue.pop();

    if (! task.has_value())
        return false;

    (*task)();
    task.reset();
    return ! queue.isEmpty();
}

} // namespace utils
