#pragma once

#include "utils/ThreadSafeQueue.h"
#include "utils/WorkerThread.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace utils
{

/** A serial task queue with one worker thread. Tasks run one at a time, in push order.

    Tasks still queued when the sequencer is destroyed are dropped unrun, so their futures
    report a broken promise. */
class TaskSequencer
{
public:
    using Task = std::move_only_function<void()>;

    TaskSequencer();
    ~TaskSequencer();

    TaskSequencer (const TaskSequencer&) = delete;
    TaskSequencer& operator= (const TaskSequencer&) = delete;

    /** Queues the callable and returns the future of its result. Never runs it in place,
        never waits, also when called from a task of this sequencer. */
    template <typename Callable>
    auto push (Callable&& callable) const -> std::future<std::invoke_result_t<std::decay_t<Callable>&>>
    {
        using Result = std::invoke_result_t<std::decay_t<Callable>&>;
        std::packaged_task<Result()> task (std::forward<Callable> (callable));
        auto future = task.get_future();
        queue->push (Task { [t = std::move (task)]() mutable { t(); } });
        worker.notify();
        return future;
    }

    /** True when called from a task running on this sequencer. */
    bool isCurrentThread() const;

    /** Ends the worker, as the destructor does: the task or periodic run under way is waited for
        (unless called from this sequencer's thread), and nothing runs afterwards; tasks still queued,
        or pushed later, are dropped unrun when the sequencer goes. For an owner whose periodic
        functions read the owner's members: stopped first, nothing reads them while they go. */
    void stop();

    using PeriodicId = std::uint64_t;

    /** Runs the function on this sequencer's thread once per period, the first time one period from
        now, between queued tasks and never beside one, until stopPeriodic with the id returned. The
        next run is due one period after the last one began, so a late run delays the next instead of
        bunching up. While nothing is queued the thread sleeps until the next run is due: a periodic
        function costs no thread of its own. */
    PeriodicId startPeriodic (Seconds period, std::function<void()> function) const;

    /** No run of that function starts after this returns; a run under way is waited for, unless
        called from this sequencer's thread. An unknown or stopped id is ignored. */
    void stopPeriodic (PeriodicId id) const;

private:
    using Queue = ThreadSafeQueue<Task>;
    struct Periodic;

    // The worker's work function: runs a periodic function that is due, then the front task; true
    // while more tasks are queued.
    static bool runNextTask (Queue& queue, Periodic& periodic);

    // The queue is shared with the worker, so a sequencer released from one of its own tasks
    // leaves the worker something valid to finish with; the periodic functions likewise.
    std::shared_ptr<Queue> queue;
    std::shared_ptr<Periodic> periodic;
    mutable WorkerThread worker;
};

} // namespace utils
