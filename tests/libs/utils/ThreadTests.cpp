/*
 * Tests WaitableEvent and Thread on real threads, using promises and futures as handshakes so that
 * each step happens in a known order. The WaitableEvent tests show that waitFor returns true on a
 * time-out and false when it consumes a notification. They also show that notifications do not add
 * up and that reset drops a pending one. The Thread tests call stop, start and destruction from
 * the thread's own body, where a join would wait on the calling thread itself, and check that a
 * restart clears the exit flag that shouldExit reports.
 */
#include <utils/Thread.h>
#include <utils/WaitableEvent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using utils::Seconds;

TEST (WaitableEvent, IsAFlagNotACounter)
{
    utils::WaitableEvent event;
    // Two notifies before any wait: a counter would let two waits succeed, while a flag lets only
    // the first one succeed.
    event.notify();
    event.notify();

    EXPECT_FALSE (event.waitFor (0s)) << "the pending notification is consumed at once";
    EXPECT_TRUE (event.waitFor (10ms)) << "two notifications count as one";
}

TEST (WaitableEvent, ResetClearsAPendingNotification)
{
    utils::WaitableEvent event;
    event.notify();
    event.reset();
    // True means the wait timed out, so nothing was left pending after reset.
    EXPECT_TRUE (event.waitFor (1ms));
}

TEST (WaitableEvent, WaitForReportsATimeOutInSeconds)
{
    utils::WaitableEvent event;
    const auto before = std::chrono::steady_clock::now();
    // A fractional Seconds value; the elapsed check below shows it was taken as 50 ms and not as
    // zero.
    EXPECT_TRUE (event.waitFor (Seconds (0.05)));
    EXPECT_GE (std::chrono::steady_clock::now() - before, 50ms);
}

TEST (WaitableEvent, WaitForReturnsFalseWhenNotifiedFromAnotherThread)
{
    utils::WaitableEvent event;
    // The notify may land before or after waitFor begins; either way the pending flag makes the
    // wait return false well inside the bound.
    std::jthread notifier ([&] { event.notify(); });
    EXPECT_FALSE (event.waitFor (10s));
}

TEST (WaitableEvent, WaitBlocksUntilNotified)
{
    utils::WaitableEvent event;
    std::atomic<bool> notified = false;
    std::promise<void> waiting;
    std::promise<bool> returnedAfterTheNotify;
    auto returned = returnedAfterTheNotify.get_future();
    std::jthread waiter (
        [&]
        {
            // Signals only that the waiter is about to block, so the 20 ms check below cannot
            // start before the waiter exists.
            waiting.set_value();
            event.wait();
            returnedAfterTheNotify.set_value (notified.load());
        });
    waiting.get_future().wait();

    // A wait that returns at once has its chance to show here; one that blocks never passes this early.
    EXPECT_EQ (returned.wait_for (20ms), std::future_status::timeout) << "wait returned with nothing notified";
    // Written before notify, so the waiter, which reads it after wait returns, sees true only if
    // wait did not return early.
    notified = true;
    event.notify();
    EXPECT_TRUE (returned.get()) << "wait returned before the notify";
}

TEST (Thread, StopFromItsOwnBodyReturnsWithoutJoiningAndALaterStopJoins)
{
    utils::Thread thread;
    std::promise<void> stoppedItself;
    std::promise<void> proceed;
    std::atomic<bool> bodyEnded = false;

    thread.start (
        [&, p = proceed.get_future().share()]
        {
            thread.stop(); // must not deadlock on itself
            // The main thread waits for this before releasing the body, so the self-stop has run
            // while the body is still live and the later stop has a running thread to join.
            stoppedItself.set_value();
            p.wait();
            // The self-stop set the exit flag even though it did not join.
            EXPECT_TRUE (thread.shouldExit());
            bodyEnded = true;
        });

    stoppedItself.get_future().wait();
    proceed.set_value();
    thread.stop(); // joins
    // True only if that stop waited for the body to finish.
    EXPECT_TRUE (bodyEnded.load());
}

TEST (Thread, StartEndsAndJoinsTheRunningBodyFirst)
{
    utils::Thread thread;
    std::atomic<int> firstRunEnded = 0;
    std::promise<void> firstStarted;

    thread.start (
        [&]
        {
            firstStarted.set_value();
            // Loops on wait until the exit flag is set, so this run ends only when the next start
            // stops it.
            while (! thread.shouldExit())
                thread.wait();
            firstRunEnded = 1;
        });
    firstStarted.get_future().wait();

    std::promise<bool> secondSawExitFlag;
    // start on a running thread must set the exit flag, wake the wait above and join before the
    // new body runs.
    thread.start ([&] { secondSawExitFlag.set_value (thread.shouldExit()); });

    // Read without waiting, because start has already joined the first run.
    EXPECT_EQ (firstRunEnded.load(), 1);
    EXPECT_FALSE (secondSawExitFlag.get_future().get()) << "a restart clears the exit flag";
}

TEST (Thread, DestroyedFromItsOwnBodyDetachesInsteadOfTerminating)
{
    auto thread = std::make_unique<utils::Thread>();
    std::promise<void> released;
    std::promise<void> go;

    thread->start (
        [&, g = go.get_future().share()]
        {
            g.wait();
            // Destroys the Thread from inside its own body, where a join would wait on the calling
            // thread itself.
            thread.reset();
            released.set_value();
        });
    go.set_value();
    released.get_future().wait();
    EXPECT_EQ (thread, nullptr);
}

TEST (Thread, RestartedFromItsOwnBodyEndsTheOldRun)
{
    utils::Thread thread;
    // Shared: the old run is detached and may still be returning from set_value when the test ends.
    const auto oldRunSawExit = std::make_shared<std::promise<bool>>();
    std::promise<bool> newRunSawExit;

    thread.start (
        [&thread, &newRunSawExit, oldRunSawExit]
        {
            // Restart from inside the running body: the old run cannot be joined from itself, so
            // it keeps going and then reads its own exit flag.
            thread.start ([&] { newRunSawExit.set_value (thread.shouldExit()); });
            oldRunSawExit->set_value (thread.shouldExit());
        });

    EXPECT_TRUE (oldRunSawExit->get_future().get()) << "the restart stops the run that made it";
    EXPECT_FALSE (newRunSawExit.get_future().get()) << "the new run starts with a clear exit flag";
    // Joins the new run before the test ends.
    thread.stop();
}

} // namespace
