/*
 * Tests DelayedTask, a one-shot timer around a function that must not be empty. invokeAfter takes
 * seconds, sets the timer interval to the milliseconds truncated and raised to at least one, and
 * refuses negative, non-finite or too-large waits, leaving the timer stopped. Ordering checks use
 * Marker, a second task whose firing shows that every earlier-due task has had its turn, so no
 * test needs a fixed sleep. The tests cover running once with the timer stopped, restarting from
 * inside the function, restarting a pending wait, and cancellation or destruction.
 */
#include <testsupport/MessageLoop.h>
#include <trelvane/DelayedTask.h>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

namespace
{

/** A second task that marks a later point of the timer queue: once it has fired, every task due
    before it has had its turn, and none due after it yet. What it sees when it fires it hands to the
    check given. */
class Marker
{
public:
    // The default check does nothing, for markers that only mark a point in time.
    explicit Marker (double seconds, std::function<void()> onFiring = [] {})
        : check (std::move (onFiring))
    {
        // The wait starts when the Marker is built, so its place in the queue depends on where the
        // test constructs it.
        task.invokeAfter (seconds);
    }

    ::testing::AssertionResult awaitIt()
    {
        return testsupport::runMessageLoopUntil ([this] { return fired; }, "the marker task fires");
    }

    bool hasFired() const { return fired; }

private:
    bool fired = false;
    std::function<void()> check;
    trelvane::DelayedTask task { [this]
                                 {
                                     // check runs before fired is set, so whatever it records is
                                     // taken before awaitIt can return.
                                     check();
                                     fired = true;
                                 } };
};

TEST (DelayedTask, AnEmptyFunctionIsRefused)
{
    // An empty std::function is refused at construction with std::invalid_argument.
    EXPECT_THROW (trelvane::DelayedTask (std::function<void()> {}), std::invalid_argument);
}

struct WaitCase
{
    double seconds;
    int milliseconds;
};

class DelayedTaskWait : public ::testing::TestWithParam<WaitCase>
{
};

TEST_P (DelayedTaskWait, IsTheTruncatedMillisecondsAndAtLeastOne)
{
    trelvane::DelayedTask task ([] {});

    task.invokeAfter (GetParam().seconds);

    EXPECT_TRUE (task.isTimerRunning());
    EXPECT_EQ (task.getTimerInterval(), GetParam().milliseconds);
}

// 0.0015 s is 1.5 ms, truncated to 1. Both 0.0 and 0.0009 s truncate to 0 and are raised to 1.
// 1.9999 s is 1999.9 ms, truncated to 1999.
INSTANTIATE_TEST_SUITE_P (DelayedTask, DelayedTaskWait,
                          ::testing::Values (WaitCase { 0.0015, 1 }, WaitCase { 0.0, 1 }, WaitCase { 0.0009, 1 },
                                             WaitCase { 0.25, 250 }, WaitCase { 1.9999, 1999 },
                                             WaitCase { 2.0, 2000 }));

TEST (DelayedTask, AWaitThatCannotBeTimedIsRefused)
{
    trelvane::DelayedTask task ([] {});

    // A slightly negative wait, NaN, infinity and 3.0e6 seconds are each refused, and none of them
    // may start the timer.
    for (const auto seconds :
         { -0.001, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 3.0e6 })
    {
        EXPECT_THROW (task.invokeAfter (seconds), std::invalid_argument) << seconds;
        EXPECT_FALSE (task.isTimerRunning()) << seconds;
    }
}

TEST (DelayedTask, RunsOnceWithItsTimerAlreadyStopped)
{
    int runs = 0;
    // Starts true, so the check fails if the function never records anything.
    bool timerRunningDuringRun = true;
    // Declared before construction so the function can reach its own task through the pointer.
    std::unique_ptr<trelvane::DelayedTask> task;
    task = std::make_unique<trelvane::DelayedTask> (
        [&]
        {
            ++runs;
            timerRunningDuringRun = task->isTimerRunning();
        });

    task->invokeAfter (0.005);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return runs == 1; }, "the task runs"));
    EXPECT_FALSE (timerRunningDuringRun);
    EXPECT_FALSE (task->isTimerRunning());

    // A marker due 50 ms later shows that no second run followed.
    Marker marker (0.05);
    ASSERT_TRUE (marker.awaitIt());
    EXPECT_EQ (runs, 1);
}

TEST (DelayedTask, TheFunctionMayStartTheWaitAgain)
{
    int runs = 0;
    std::unique_ptr<trelvane::DelayedTask> task;
    task = std::make_unique<trelvane::DelayedTask> (
        [&]
        {
            if (++runs == 1)
                task->invokeAfter (0.001);
        });

    task->invokeAfter (0.001);

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return runs == 2; }, "the task runs a second time"));
    EXPECT_FALSE (task->isTimerRunning());
}

TEST (DelayedTask, StartingAgainWhileWaitingMovesTheWaitOn)
{
    int runs = 0;
    trelvane::DelayedTask task ([&] { ++runs; });

    // Read when the marker fires: however late the loop runs, the marker comes first, and the task
    // would have come before it had its first wait still run.
    int runsBeforeTheMarker = -1;
    // Worked case: the task is due at 20 ms and the marker at 100 ms, then the task is restarted
    // to 300 ms. The marker seeing 0 runs shows the restart replaced the first wait.
    task.invokeAfter (0.02);
    Marker marker (0.1, [&] { runsBeforeTheMarker = runs; });
    task.invokeAfter (0.3);
    // 0.3 s becomes an interval of 300 ms.
    EXPECT_EQ (task.getTimerInterval(), 300);

    ASSERT_TRUE (marker.awaitIt());
    EXPECT_EQ (runsBeforeTheMarker, 0) << "the first wait still ran out";

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return runs == 1; }, "the restarted task runs"));
    EXPECT_FALSE (task.isTimerRunning());
}

TEST (DelayedTask, ACancelledOrDestroyedTaskNeverRuns)
{
    int runs = 0;
    trelvane::DelayedTask cancelled ([&] { ++runs; });
    auto destroyed = std::make_unique<trelvane::DelayedTask> ([&] { ++runs; });

    cancelled.invokeAfter (0.01);
    destroyed->invokeAfter (0.01);
    Marker marker (0.05);
    // Both tasks were due at 10 ms and the marker at 50 ms, so a run that escaped cancel or
    // destruction would show before the marker fires.
    cancelled.cancel();
    destroyed.reset();

    EXPECT_FALSE (cancelled.isTimerRunning());
    ASSERT_TRUE (marker.awaitIt());
    EXPECT_EQ (runs, 0);
}

} // namespace
