/*
 * Runs pushed tasks and periodic functions on one WorkerThread. Each pass of the work function
 * runs at most one due periodic function, then one queued task, and reports whether more tasks
 * remain; the wake function lets the worker sleep until the earliest periodic due time. Periodic
 * entries share a mutex with stopPeriodic, which uses the running id and runEnded to wait out a
 * run in progress.
 */
#include "utils/TaskSequencer.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace utils
{

struct TaskSequencer::Periodic
{
    using Clock = std::chrono::steady_clock;

    struct Entry
    {
        PeriodicId id;
        Clock::duration period;
        Clock::time_point due;
        // Held by shared pointer so runDue can call it outside the lock while stopPeriodic erases
        // the entry.
        std::shared_ptr<std::function<void()>> function;
    };

    std::mutex mutex;
    std::condition_variable runEnded;
    std::vector<Entry> entries;
    PeriodicId nextId = 1;
    /** The id of the function running now; 0 for none. */
    PeriodicId running = 0;

    std::optional<SteadyTimePoint> nextDue()
    {
        std::lock_guard lock (mutex);
        // The earliest due time of all entries, or none, so the worker sleeps until notified.
        const auto earliest = std::ranges::min_element (entries, {}, &Entry::due);
        return earliest != entries.end() ? std::optional (earliest->due) : std::nullopt;
    }

    /** Runs the first function that is due, if any. */
    void runDue()
    {
        std::shared_ptr<std::function<void()>> function;
        {
            std::lock_guard lock (mutex);
            const auto now = Clock::now();
            // Takes only the first due entry; others that are also due run on later passes of the
            // worker loop.
            const auto due = std::ranges::find_if (entries, [now] (const Entry& e) { return e.due <= now; });
            if (due == entries.end())
                return;
            // The next due time counts from now, not from the old due time: period 1 s run late at
            // 5.3 s is next due at 6.3 s, not 6.0 s.
            due->due = now + due->period;
            function = due->function;
            running = due->id;
        }

        (*function)();

        {
            std::lock_guard lock (mutex);
            running = 0;
        }
        // Wakes any stopPeriodic waiting for this id to finish.
        runEnded.notify_all();
    }
};

TaskSequencer::TaskSequencer()
    : queue (std::make_shared<Queue>())
    , periodic (std::make_shared<Periodic>())
    , worker ([q = queue, p = periodic] { return runNextTask (*q, *p); }, [p = periodic] { return p->nextDue(); })
{
}

TaskSequencer::~TaskSequencer()
{
    stop();
}

void TaskSequencer::stop()
{
    // Waits for the running task; the tasks still queued go with the queue, unrun.
    worker.stop();
}

bool TaskSequencer::isCurrentThread() const
{
    return worker.isCurrentThread();
}

TaskSequencer::PeriodicId TaskSequencer::startPeriodic (Seconds period, std::function<void()> function) const
{
    // A zero or negative period is raised to one clock tick, so the next due time always lies
    // after the run began.
    const auto step = std::max (std::chrono::duration_cast<Periodic::Clock::duration> (period),
                                Periodic::Clock::duration (1));
    PeriodicId id = 0;
    {
        std::lock_guard lock (periodic->mutex);
        id = periodic->nextId++;
        periodic->entries.push_back (
            { id, step, Periodic::Clock::now() + step, std::make_shared<std::function<void()>> (std::move (function)) });
    }
    // A worker asleep without a deadline, or with a later one, must look again.
    worker.notify();
    return id;
}

void TaskSequencer::stopPeriodic (PeriodicId id) const
{
    std::unique_lock lock (periodic->mutex);
    std::erase_if (periodic->entries, [id] (const Periodic::Entry& e) { return e.id == id; });
    // On the worker's own thread the running function may be the caller itself, so waiting would
    // never end.
    if (! worker.isCurrentThread())
        periodic->runEnded.wait (lock, [&] { return periodic->running != id; });
}

bool TaskSequencer::runNextTask (Queue& queue, Periodic& periodic)
{
    periodic.runDue();

    auto task = queue.pop();

    if (! task.has_value())
        return false;

    (*task)();
    // Destroys the task and what it captured before the queue check, so captured state does not
    // linger while the worker sleeps.
    task.reset();
    // True keeps the worker calling without sleeping; false lets it ask the wake function for a
    // deadline.
    return ! queue.isEmpty();
}

} // namespace utils
