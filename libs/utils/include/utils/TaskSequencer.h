#pragma once

#include "utils/ThreadSafeQueue.h"
#include "utils/WorkerThread.h"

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

private:
    using Queue = ThreadSafeQueue<Task>;

    // The worker's work function: runs the front task; true while more are queued.
    static bool runNextTask (Queue& queue);

    // The queue is shared with the worker, so a sequencer released from one of its own tasks
    // leaves the worker something valid to finish with.
    std::shared_ptr<Queue> queue;
    mutable WorkerThread worker;
};

} // namespace utils
