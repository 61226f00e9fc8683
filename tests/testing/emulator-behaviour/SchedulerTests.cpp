/*
 * Tests for the two schedulers. ManualScheduler runs tasks only when the test moves its clock with
 * advance or runNext, so ordering and the clock's value can be checked exactly. RealTimeScheduler
 * runs tasks on real time, so those tests wait on futures with a scaled timeout rather than exact
 * times.
 */
#include <kalmora-emulator/behaviour/Scheduler.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <future>
#include <vector>

using namespace kalmora::emulator::behaviour;
using namespace std::chrono_literals;
using testing::ElementsAre;

namespace
{

// The two 1s tasks share a deadline and run in the order they were scheduled. Advancing to 3s runs
// 1, 2 and then 3, and leaves the 5s task pending, 5s - 3s = 2s away.
TEST (ManualSchedulerTest, RunsDueTasksInDeadlineThenSchedulingOrder)
{
    ManualScheduler clock;
    std::vector<int> ran;
    clock.schedule (3s, [&] { ran.push_back (3); });
    clock.schedule (1s, [&] { ran.push_back (1); });
    clock.schedule (1s, [&] { ran.push_back (2); });
    clock.schedule (5s, [&] { ran.push_back (5); });

    // Every task due at or before the new time runs during this call.
    clock.advance (3s);
    EXPECT_THAT (ran, ElementsAre (1, 2, 3));
    EXPECT_EQ (clock.now(), 3s);
    EXPECT_EQ (clock.timeToNextTask(), 2s);
    EXPECT_EQ (clock.pendingTasks(), 1u);
}

// Delays count from the clock's time when schedule is called. A task running at 1s adds tasks due
// at 2s and 6s; only the 2s one falls inside the 3s window.
TEST (ManualSchedulerTest, TasksScheduledByTasksRunWhenTheyFallInsideTheWindow)
{
    ManualScheduler clock;
    std::vector<std::chrono::nanoseconds> times;
    clock.schedule (1s,
                    [&]
                    {
                        // Inside a task, now() reads that task's deadline, not the end of the
                        // window.
                        times.push_back (clock.now());
                        clock.schedule (1s, [&] { times.push_back (clock.now()); });
                        clock.schedule (5s, [&] { times.push_back (clock.now()); });
                    });
    clock.advance (3s);
    EXPECT_THAT (times, ElementsAre (1s, 2s));
    EXPECT_EQ (clock.now(), 3s);
}

TEST (ManualSchedulerTest, CancelRemovesOnlyPendingTasks)
{
    ManualScheduler clock;
    int runs = 0;
    // Both ids stay valid after cancellation or running; cancel reports false for a task no longer
    // pending.
    const auto id = clock.schedule (1s, [&] { ++runs; });
    const auto other = clock.schedule (2s, [&] { ++runs; });
    EXPECT_TRUE (clock.cancel (id));
    EXPECT_FALSE (clock.cancel (id));
    // Only the 2s task is left, so runNext runs it and returns true.
    EXPECT_TRUE (clock.runNext());
    EXPECT_EQ (runs, 1);
    EXPECT_FALSE (clock.cancel (other));
    // runNext returns false when nothing is pending.
    EXPECT_FALSE (clock.runNext());
}

TEST (RealTimeSchedulerTest, RunsATaskWhenItFallsDue)
{
    RealTimeScheduler scheduler;
    std::promise<void> ran;
    scheduler.schedule (1ms, [&] { ran.set_value(); });
    // scaled stretches the 10s limit so that slow machines do not fail the test.
    EXPECT_EQ (ran.get_future().wait_for (testsupport::scaled (10s)), std::future_status::ready);
}

// The task blocks on release until cancelAndWait has been called from another thread. done being
// true when cancelAndWait returns shows that it waited for the running task to end.
TEST (RealTimeSchedulerTest, CancelAndWaitReturnsOnlyAfterTheRunningTaskEnded)
{
    RealTimeScheduler scheduler;
    std::promise<void> started;
    std::promise<void> release;
    std::atomic<bool> done { false };
    const auto id = scheduler.schedule (0ms,
                                        [&]
                                        {
                                            started.set_value();
                                            release.get_future().wait();
                                            done = true;
                                        });
    // Wait until the task is really running, so cancelAndWait meets a running task rather than a
    // pending one.
    ASSERT_EQ (started.get_future().wait_for (testsupport::scaled (10s)), std::future_status::ready);

    auto cancelled = std::async (std::launch::async,
                                 [&]
                                 {
                                     scheduler.cancelAndWait (id);
                                     return done.load();
                                 });
    // Unblocks the task so it can finish and cancelAndWait can return.
    release.set_value();
    ASSERT_EQ (cancelled.wait_for (testsupport::scaled (10s)), std::future_status::ready);
    EXPECT_TRUE (cancelled.get());
}

TEST (RealTimeSchedulerTest, DestructionDropsPendingTasks)
{
    std::atomic<int> runs { 0 };
    {
        RealTimeScheduler scheduler;
        // A 1h delay cannot fall due within the scope, so any run would have to come from the
        // destructor.
        scheduler.schedule (1h, [&] { ++runs; });
    }
    EXPECT_EQ (runs, 0);
}

} // namespace
