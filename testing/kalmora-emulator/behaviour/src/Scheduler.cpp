/*
 * Implements both schedulers on one layout. Pending tasks sit in a map keyed by (deadline, id), so
 * begin() is always the earliest, and ids, issued in increasing order, break ties in scheduling
 * order. ManualScheduler keeps a virtual clock and runs due tasks on the thread that calls
 * advance; RealTimeScheduler runs them on its own thread against the steady clock. Both take a
 * task out of the map before running it with the lock released, so cancelling a task that has
 * started finds nothing to erase.
 */
#include "kalmora-emulator/behaviour/Scheduler.h"

#include <algorithm>

#if defined(__linux__)
    #include <pthread.h>
#endif

namespace kalmora::emulator::behaviour
{

namespace
{
    template <typename Map>
    bool eraseById (Map& tasks, Scheduler::TaskId id)
    {
        // A linear scan, because the map is ordered by deadline and an id alone does not give its
        // key.
        const auto it = std::ranges::find_if (tasks, [id] (const auto& entry) { return entry.first.second == id; });
        if (it == tasks.end())
            return false;
        tasks.erase (it);
        return true;
    }
} // namespace

//==============================================================================

Scheduler::TaskId ManualScheduler::schedule (Duration delay, std::function<void()> task)
{
    std::lock_guard lock (mutex);
    const auto id = nextId++;
    // Negative delays count as zero, which makes the task due at the current time.
    tasks.emplace (Key { current + std::max (delay, Duration::zero()), id }, std::move (task));
    return id;
}

bool ManualScheduler::cancel (TaskId id)
{
    std::lock_guard lock (mutex);
    return eraseById (tasks, id);
}

void ManualScheduler::cancelAndWait (TaskId id)
{
    // Tasks run only inside advance(), on the thread that advances.
    cancel (id);
}

std::optional<std::function<void()>> ManualScheduler::takeDue (Duration until)
{
    std::lock_guard lock (mutex);
    // When nothing is due by until, the clock still moves to until, so advance ends with now() at
    // its target.
    if (tasks.empty() || tasks.begin()->first.first > until)
    {
        current = std::max (current, until);
        return std::nullopt;
    }
    // Tasks are taken one at a time, so a task that another task schedules inside the window is
    // found on a later call. The clock steps to each task's deadline, so a task calling now() sees
    // its own due time.
    auto node = tasks.extract (tasks.begin());
    current = std::max (current, node.key().first);
    return std::move (node.mapped());
}

void ManualScheduler::advance (Duration duration)
{
    // The target is fixed up front, and the tasks then run on this thread with no lock held.
    const auto until = now() + std::max (duration, Duration::zero());
    while (auto task = takeDue (until))
        (*task)();
}

bool ManualScheduler::runNext()
{
    // Advancing by exactly the gap to the earliest deadline runs every task that shares that
    // deadline.
    const auto next = timeToNextTask();
    if (! next)
        return false;
    advance (*next);
    return true;
}

Scheduler::Duration ManualScheduler::now() const
{
    std::lock_guard lock (mutex);
    return current;
}

std::size_t ManualScheduler::pendingTasks() const
{
    std::lock_guard lock (mutex);
    return tasks.size();
}

std::optional<Scheduler::Duration> ManualScheduler::timeToNextTask() const
{
    std::lock_guard lock (mutex);
    if (tasks.empty())
        return std::nullopt;
    // The result is never negative, because current only moves to a deadline already taken or to a
    // point before every pending deadline.
    return tasks.begin()->first.first - current;
}

//==============================================================================

RealTimeScheduler::RealTimeScheduler()
    : thread ([this] { run(); })
{
}

RealTimeScheduler::~RealTimeScheduler()
{
    {
        // Pending tasks are dropped under the lock, so the thread sees stopping when it wakes and
        // exits; a task that is already running finishes before join returns.
        std::lock_guard lock (mutex);
        stopping = true;
        tasks.clear();
    }
    wake.notify_all();
    thread.join();
}

Scheduler::TaskId RealTimeScheduler::schedule (Duration delay, std::function<void()> task)
{
    TaskId id = 0;
    {
        std::lock_guard lock (mutex);
        id = nextId++;
        // The deadline is fixed against the steady clock at scheduling time; the notify below
        // wakes the thread in case this deadline is now the earliest.
        tasks.emplace (Key { Clock::now() + std::max (delay, Duration::zero()), id }, std::move (task));
    }
    wake.notify_all();
    return id;
}

bool RealTimeScheduler::cancel (TaskId id)
{
    std::lock_guard lock (mutex);
    return eraseById (tasks, id);
}

void RealTimeScheduler::cancelAndWait (TaskId id)
{
    std::unique_lock lock (mutex);
    eraseById (tasks, id);
    // Waits only when called off the scheduler thread, because from inside the scheduler's own
    // task the wait could never end.
    if (std::this_thread::get_id() != thread.get_id())
        finished.wait (lock, [&] { return running != id; });
}

void RealTimeScheduler::run()
{
#if defined(__linux__)
    // Named so that measurements of a process carrying the emulator can tell its share from the product's.
    ::pthread_setname_np (::pthread_self(), "emulator");
#endif
    std::unique_lock lock (mutex);
    while (! stopping)
    {
        if (tasks.empty())
        {
            // Nothing is pending, so the thread sleeps until schedule or the destructor notifies.
            wake.wait (lock);
            continue;
        }
        const auto deadline = tasks.begin()->first.first;
        if (Clock::now() < deadline)
        {
            // When woken early by a new task or by the destructor, the loop re-reads the earliest
            // deadline.
            wake.wait_until (lock, deadline);
            continue;
        }
        auto node = tasks.extract (tasks.begin());
        // Recorded under the lock before unlocking, so cancelAndWait can see which task is in
        // progress.
        running = node.key().second;
        lock.unlock();
        node.mapped()();
        lock.lock();
        running = 0;
        // Wakes every cancelAndWait caller so that each rechecks its id.
        finished.notify_all();
    }
}

} // namespace kalmora::emulator::behaviour
