/*
 * Tests utils::TaskSequencer, which runs pushed callables on its own thread and hands back a
 * std::future for each one. Most tests hold the worker inside a task with a promise or latch used
 * as a gate. That fixes what is queued at a known moment, and the tests then check ordering,
 * non-overlap, exception delivery and destruction. When the sequencer is destroyed, the running
 * task finishes and queued tasks report broken_promise. The second half covers periodic functions
 * started with startPeriodic and ended with stopPeriodic or stop. RunRecorder logs the time and
 * thread of each run under a mutex and lets a test wait for a count with a scaled timeout.
 */
#include <utils/TaskSequencer.h>

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using utils::TaskSequencer;

TEST (TaskSequencer, PushReturnsAFutureOfTheResultWithoutRunningInPlace)
{
    TaskSequencer sequencer;
    std::promise<void> gate;
    // The first task blocks the worker on the gate, so the second task can only be queued when
    // push returns; ran staying false shows that push did not run the callable on the caller's
    // thread.
    auto blocker = sequencer.push ([g = gate.get_future()]() mutable { g.wait(); });

    std::atomic<bool> ran = false;
    auto future = sequencer.push (
        [&]
        {
            ran = true;
            return 42;
        });

    EXPECT_FALSE (ran.load()); // the worker is still blocked on the gate
    gate.set_value();
    EXPECT_EQ (future.get(), 42);
    EXPECT_TRUE (ran.load());
}

TEST (TaskSequencer, TasksFromManyThreadsNeverOverlapAndKeepEachThreadsOrder)
{
    constexpr int threads = 8;
    constexpr int perThread = 500;

    TaskSequencer sequencer;
    // Each inner vector is written only by tasks on the worker. Since tasks are checked not to
    // overlap, no lock is used, and the lists are read only after the final drain.
    std::vector<std::vector<int>> seen (threads); // touched only on the worker
    std::atomic<int> running = 0;
    std::atomic<bool> overlapped = false;
    // The latch releases all eight pushers at once, so their pushes interleave as much as
    // possible.
    std::latch start (threads);

    std::vector<std::jthread> pushers;
    for (int t = 0; t < threads; ++t)
        pushers.emplace_back (
            [&, t]
            {
                start.arrive_and_wait();
                for (int i = 0; i < perThread; ++i)
                    sequencer.push (
                        [&, t, i]
                        {
                            // Any task that finds another one mid-flight sets overlapped; with one
                            // task at a time the counter is always 0 on entry.
                            if (running.fetch_add (1) != 0)
                                overlapped = true;
                            seen[(size_t)t].push_back (i);
                            running.fetch_sub (1);
                        });
            });
    // Clearing the jthreads joins them, so every push has returned before the drain below.
    pushers.clear();

    // This no-op is queued behind every earlier task, so waiting on its future waits for all of
    // them.
    sequencer.push ([] {}).get();

    EXPECT_FALSE (overlapped.load());
    for (const auto& list : seen)
    {
        ASSERT_EQ (list.size(), (size_t)perThread);
        // Thread t pushed i = 0 to 499 in order, so its list must read 0 to 499 exactly.
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ (list[(size_t)i], i);
    }
}

TEST (TaskSequencer, ATaskPushedFromATaskRunsAfterEverythingQueuedBeforeIt)
{
    TaskSequencer sequencer;
    std::vector<std::string> order;
    std::promise<std::future<int>> innerFuture;
    std::promise<void> gate;

    // The outer task pushes the inner one while a third task is already queued, so the inner task
    // must land behind that third task.
    sequencer.push (
        [&, g = gate.get_future()]() mutable
        {
            g.wait();
            order.push_back ("outer");
            innerFuture.set_value (sequencer.push (
                [&]
                {
                    order.push_back ("inner");
                    return 7;
                }));
        });
    sequencer.push ([&] { order.push_back ("queued before inner"); });
    gate.set_value();

    // The promise carries the future that push returned inside the task. The first get unwraps
    // that promise and the second waits for the inner result.
    EXPECT_EQ (innerFuture.get_future().get().get(), 7);
    EXPECT_EQ (order, (std::vector<std::string> { "outer", "queued before inner", "inner" }));
}

TEST (TaskSequencer, AThrowingTaskReportsThroughItsFutureAndTheNextTaskStillRuns)
{
    TaskSequencer sequencer;
    // The exception is stored in the future and rethrown by get, and the worker goes on to the
    // next task.
    auto failing = sequencer.push ([]() -> int { throw std::runtime_error ("boom"); });
    auto next = sequencer.push ([] { return 1; });

    EXPECT_THROW (failing.get(), std::runtime_error);
    EXPECT_EQ (next.get(), 1);
}

TEST (TaskSequencer, DestructionWaitsForTheRunningTask)
{
    auto sequencer = std::make_unique<TaskSequencer>();
    std::promise<void> started, release;
    std::atomic<bool> runningFinished = false;

    sequencer->push (
        [&, r = release.get_future()]() mutable
        {
            started.set_value();
            r.wait();
            runningFinished = true;
        });
    // Waiting on started makes sure the task is running, not merely queued, before destruction
    // begins.
    started.get_future().wait();

    // The reset runs on its own thread because the destructor is expected to block until release
    // is set; if it did not wait, runningFinished could still be false.
    std::jthread destroyer ([&] { sequencer.reset(); });
    release.set_value();
    destroyer.join();
    EXPECT_TRUE (runningFinished.load());
}

TEST (TaskSequencer, QueuedTasksAreDroppedWithABrokenPromise)
{
    auto sequencer = std::make_unique<TaskSequencer>();
    std::promise<void> gate;
    std::atomic<bool> queuedRan = false;

    // The running task releases the sequencer, so the exit flag is set before it returns.
    sequencer->push (
        [&, g = gate.get_future().share()]
        {
            g.wait();
            sequencer.reset();
        });
    auto queued = sequencer->push (
        [&]
        {
            queuedRan = true;
            return 5;
        });
    gate.set_value();

    try
    {
        // The queued task never ran, so its promise was destroyed unset and get throws
        // future_error with broken_promise.
        queued.get();
        FAIL() << "a dropped task must not produce a value";
    }
    catch (const std::future_error& e)
    {
        EXPECT_EQ (e.code(), std::future_errc::broken_promise);
    }
    EXPECT_FALSE (queuedRan.load());
}

TEST (TaskSequencer, DestroyedFromAnotherThreadItFinishesTheRunningTaskAndRunsNothingAfter)
{
    // Whether the stop comes before or after the running task ends is the threads' business: either way
    // a prefix of the queued tasks ran, in order, the rest report a broken promise, and nothing runs once
    // the destruction has returned.
    constexpr int queuedTasks = 10;
    // Twenty rounds vary whether the stop lands before or after the gate opens.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        auto sequencer = std::make_unique<TaskSequencer>();
        std::promise<void> gate;
        std::atomic<bool> runningFinished = false;
        std::mutex mutex;
        std::vector<int> ran;
        std::latch started (1);
        std::thread::id worker;
        bool eachRanAloneOnTheWorker = true;

        sequencer->push (
            [&, g = gate.get_future()]() mutable
            {
                worker = std::this_thread::get_id();
                started.count_down();
                g.wait();
                runningFinished = true;
            });
        std::vector<std::future<int>> queued;
        for (int i = 0; i < queuedTasks; ++i)
            queued.push_back (sequencer->push (
                [&, i]
                {
                    std::lock_guard lock (mutex);
                    // Each queued task checks that it began after the gated task finished and on
                    // the same thread that task recorded; the &= keeps any single failure.
                    eachRanAloneOnTheWorker &= runningFinished.load() && std::this_thread::get_id() == worker;
                    ran.push_back (i);
                    return i;
                }));

        // Waiting here makes sure worker is set before the destroyer starts, so later reads of it
        // see the right id.
        started.wait();
        std::latch destroying (1);
        std::jthread destroyer (
            [&]
            {
                destroying.count_down();
                sequencer.reset();
            });
        // The gate opens only once the destroyer is about to reset, so destruction races with the
        // end of the running task.
        destroying.wait();
        gate.set_value();
        destroyer.join();

        EXPECT_TRUE (runningFinished.load()) << "the destruction waited for the running task";
        std::vector<int> ranWhenDestroyed;
        {
            std::lock_guard lock (mutex);
            ranWhenDestroyed = ran;
        }

        std::vector<int> answered;
        bool dropped = false;
        // Walks the futures in push order: once one is broken, every later one must be broken too,
        // so the tasks that ran form a prefix.
        for (int i = 0; i < queuedTasks; ++i)
        {
            try
            {
                const auto value = queued[static_cast<std::size_t> (i)].get();
                EXPECT_FALSE (dropped) << "task " << i << " ran after an earlier one was dropped";
                answered.push_back (value);
            }
            catch (const std::future_error& e)
            {
                EXPECT_EQ (e.code(), std::future_errc::broken_promise) << "task " << i;
                dropped = true;
            }
        }
        // The values answered must equal the snapshot taken right after destruction, so no task
        // ran without its result being delivered.
        EXPECT_EQ (answered, ranWhenDestroyed);
        std::lock_guard lock (mutex);
        // Checked again after all the gets, to catch a task that ran after the destructor
        // returned.
        EXPECT_EQ (ran, ranWhenDestroyed) << "nothing ran after the destruction returned";
        EXPECT_TRUE (eachRanAloneOnTheWorker) << "a queued task ran beside the running one or on another thread";
    }
}

TEST (TaskSequencer, DestroyingAnIdleSequencerReturns)
{
    // Alternates between a sequencer that never ran a task and one that ran a task and went idle;
    // both destructions must return rather than hang.
    for (int i = 0; i < 100; ++i)
    {
        TaskSequencer sequencer;
        if (i % 2 == 0)
            sequencer.push ([] {}).get();
    }
}

TEST (TaskSequencer, ReleasedFromItsOwnTaskItFinishesThatTaskAndDropsTheRest)
{
    auto sequencer = std::make_unique<TaskSequencer>();
    std::promise<void> gate;
    std::promise<void> destroyed;

    sequencer->push (
        [&, g = gate.get_future()]() mutable
        {
            g.wait();
            // The reset runs inside the sequencer's own task, so destruction must not wait for the
            // thread it is running on.
            sequencer.reset(); // the owner lets go from the worker thread itself
            destroyed.set_value();
        });
    auto queued = sequencer->push ([] { return 1; });
    gate.set_value();

    // The sequencer is gone, so there is no drain; the promise signals that the task finished
    // after the reset.
    destroyed.get_future().get();
    EXPECT_EQ (sequencer, nullptr);
    EXPECT_THROW (queued.get(), std::future_error);
}

TEST (TaskSequencer, MoveOnlyCallablesAndResults)
{
    TaskSequencer sequencer;
    auto value = std::make_unique<int> (3);
    // A move-only capture and a move-only result need push to accept callables and results that
    // cannot be copied.
    auto future = sequencer.push ([v = std::move (value)]() mutable { return std::move (v); });
    EXPECT_EQ (*future.get(), 3);
}

TEST (TaskSequencer, IsCurrentThreadOnlyInsideItsTasks)
{
    TaskSequencer sequencer;
    EXPECT_FALSE (sequencer.isCurrentThread());
    // The calling thread is not the worker, while the same query made inside a task must answer
    // true.
    EXPECT_TRUE (sequencer.push ([&] { return sequencer.isCurrentThread(); }).get());
}

} // namespace

//==============================================================================
// Periodic functions

namespace
{

/** The moments a periodic function ran, and whether each ran on the sequencer's thread. */
class RunRecorder
{
public:
    // The returned callable holds this recorder and the sequencer by reference, so both must
    // outlive every run. Each run stamps its time, ANDs in whether it was on the sequencer's
    // thread, and wakes any waiters.
    std::function<void()> runOn (const TaskSequencer& sequencer)
    {
        return [this, &sequencer]
        {
            std::lock_guard lock (mutex);
            runs.push_back (std::chrono::steady_clock::now());
            onWorker = onWorker && sequencer.isCurrentThread();
            changed.notify_all();
        };
    }

    // Returns false if n runs have not arrived within a scaled ten seconds.
    bool waitForRuns (std::size_t n)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (std::chrono::seconds (10)),
                                 [&] { return runs.size() >= n; });
    }

    std::vector<std::chrono::steady_clock::time_point> times() const
    {
        std::lock_guard lock (mutex);
        return runs;
    }

    bool allOnWorker() const
    {
        std::lock_guard lock (mutex);
        return onWorker;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::chrono::steady_clock::time_point> runs;
    // Starts true and turns false for good after the first run seen off the worker.
    bool onWorker = true;
};

} // namespace

TEST (TaskSequencer, PeriodicFunctionsRunOnItsThreadAPeriodApartUntilEachIsStopped)
{
    using namespace std::chrono_literals;
    TaskSequencer sequencer;
    RunRecorder fast, slow;

    // The worker has run a task and gone to sleep with nothing to do: starting a function must wake it.
    sequencer.push ([] {}).get();
    const auto start = std::chrono::steady_clock::now();
    // Periods of 20 ms and 50 ms; the two ids must differ, so each can be stopped alone.
    const auto fastId = sequencer.startPeriodic (utils::Seconds (0.02), fast.runOn (sequencer));
    const auto slowId = sequencer.startPeriodic (utils::Seconds (0.05), slow.runOn (sequencer));
    ASSERT_NE (fastId, slowId);
    ASSERT_TRUE (fast.waitForRuns (4));
    ASSERT_TRUE (slow.waitForRuns (2));

    for (const auto* recorder : { &fast, &slow })
        EXPECT_TRUE (recorder->allOnWorker());

    // Each run is due a period after the previous one began, which was at or after its own due time:
    // the n-th run (from 0) comes n + 1 periods after the start at the earliest, however late any ran.
    // (Two recorded times may lie closer than a period: a run may record its time late.)
    const auto fastTimes = fast.times();
    // With 20 ms periods, run 3 may come no earlier than 80 ms after start.
    for (std::size_t i = 0; i < fastTimes.size(); ++i)
        EXPECT_GE (fastTimes[i] - start, 20ms * static_cast<int> (i + 1)) << "run " << i;
    EXPECT_GE (slow.times()[0] - start, 50ms);

    // Stopped, the fast one runs no more while the slow one goes on.
    sequencer.stopPeriodic (fastId);
    // Snapshots taken right after the stop. Three more slow runs, at least 150 ms, give a stray
    // fast run time to appear.
    const auto stoppedAt = fast.times().size();
    const auto slowSoFar = slow.times().size();
    ASSERT_TRUE (slow.waitForRuns (slowSoFar + 3));
    EXPECT_EQ (fast.times().size(), stoppedAt);

    sequencer.stopPeriodic (slowId);
    sequencer.stopPeriodic (slowId); // twice, and an id never given: nothing happens
    sequencer.stopPeriodic (12345);
    // After both stops an ordinary task still runs and returns.
    EXPECT_EQ (sequencer.push ([] { return 7; }).get(), 7);
}

TEST (TaskSequencer, APeriodicRunIsNeverBesideATaskAndStopWaitsForTheRunUnderWay)
{
    using namespace std::chrono_literals;
    TaskSequencer sequencer;
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    std::atomic<int> runs { 0 };

    // Only the first run blocks until released; later runs return at once, so the counter shows
    // any run after the stop.
    const auto id = sequencer.startPeriodic (utils::Seconds (0.005),
                                             [&, released]
                                             {
                                                 if (runs++ == 0)
                                                 {
                                                     entered.set_value();
                                                     released.wait();
                                                 }
                                             });
    entered.get_future().wait();

    // Held in its first run: a task waits for it, and so does a stop from another thread.
    auto task = sequencer.push ([] { return true; });
    auto stopped = std::async (std::launch::async, [&] { sequencer.stopPeriodic (id); });
    // A task queued behind the held run cannot start within 50 ms.
    EXPECT_EQ (task.wait_for (50ms), std::future_status::timeout);
    // A stop from another thread must not return while the run is held.
    EXPECT_EQ (stopped.wait_for (0ms), std::future_status::timeout);

    release.set_value();
    stopped.get();
    EXPECT_TRUE (task.get());
    // This task is pushed after the stop returned and reads runs on the worker, so it sees every
    // run that happened.
    EXPECT_EQ (sequencer.push ([&] { return runs.load(); }).get(), 1) << "no run after the stop returned";
}

TEST (TaskSequencer, StopWaitsForThePeriodicRunUnderWayAndNothingRunsAfterIt)
{
    auto sequencer = std::make_unique<TaskSequencer>();
    std::promise<void> running;
    std::latch release { 1 };
    std::atomic<int> runs { 0 };
    // A 1 ms period; the first run holds on the latch, and later runs only count.
    sequencer->startPeriodic (utils::Seconds (0.001),
                              [&]
                              {
                                  if (++runs == 1)
                                  {
                                      running.set_value();
                                      release.wait();
                                  }
                              });
    running.get_future().wait();

    // The owner stops its sequencer while a run reads what the owner is about to let go.
    auto stopping = std::async (std::launch::async, [&] { sequencer->stop(); });
    // stop() must still be blocked while the first run waits on the latch.
    EXPECT_EQ (stopping.wait_for (std::chrono::seconds (0)), std::future_status::timeout) << "the run is under way";
    release.count_down();
    stopping.get();

    // Its thread has ended: a task pushed now would run within microseconds on a live one.
    const auto runsAtStop = runs.load();
    auto late = sequencer->push ([] { return 1; });
    EXPECT_EQ (late.wait_for (std::chrono::milliseconds (200)), std::future_status::timeout);
    EXPECT_EQ (runs.load(), runsAtStop) << "no periodic run after the stop";
    // Destroying the stopped sequencer breaks the late task's promise.
    sequencer.reset();
    EXPECT_THROW (late.get(), std::future_error) << "dropped unrun";
}

TEST (TaskSequencer, APeriodicFunctionMayStopItselfOnItsThread)
{
    TaskSequencer sequencer;
    std::atomic<int> runs { 0 };
    std::promise<void> stopped;
    // startPeriodic may run the function before the assignment to id completes, so the idKnown
    // latch holds every run until the id is set.
    TaskSequencer::PeriodicId id = 0;
    std::latch idKnown { 1 };

    id = sequencer.startPeriodic (utils::Seconds (0.005),
                                  [&]
                                  {
                                      idKnown.wait();
                                      if (++runs == 2)
                                      {
                                          // The function stops itself on the worker, so the stop
                                          // must not wait for the run it is called from.
                                          sequencer.stopPeriodic (id);
                                          stopped.set_value();
                                      }
                                  });
    idKnown.count_down();
    stopped.get_future().wait();
    // Exactly two runs: nothing ran after the self-stop.
    EXPECT_EQ (sequencer.push ([&] { return runs.load(); }).get(), 2);
}
