/*
 * Tests utils::TaskSequencerTimer, which pushes a function onto a TaskSequencer once per period,
 * or once after a delay. The tests check that ticks come no earlier than their periods, that
 * nothing is pushed after stop returns, how single-shot timers and restarts behave, and what
 * happens when the timer is destroyed or stopped from inside a tick. TickRecorder logs each tick's
 * tag and time under a mutex and lets a test wait for a count. PushCounter and CountedTick count
 * copies of the tick function, so pushes can be told apart from runs. drain waits for everything
 * queued before it.
 */
#include <utils/TaskSequencerTimer.h>

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using utils::Seconds;

/** Records the ticks that ran on the sequencer and lets the test wait for them. */
class TickRecorder
{
public:
    // The tag tells ticks from different schedules apart in one recorder, which must outlive every
    // tick.
    std::function<void()> tick (int tag = 0)
    {
        return [this, tag]
        {
            std::lock_guard lock (mutex);
            ticks.push_back ({ tag, Clock::now() });
            changed.notify_all();
        };
    }

    /** Waits (bounded) until at least n ticks have run; false if they never came. */
    bool waitForTicks (size_t n, Clock::duration limit = 10s)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (limit), [&] { return ticks.size() >= n; });
    }

    // With no tag every tick counts, otherwise only ticks with that tag.
    size_t count (std::optional<int> tag = {}) const
    {
        std::lock_guard lock (mutex);
        return (size_t)std::count_if (ticks.begin(), ticks.end(), [&] (auto& t) { return ! tag || t.tag == *tag; });
    }

    int tagOf (size_t index) const
    {
        std::lock_guard lock (mutex);
        return ticks.at (index).tag;
    }

    Clock::time_point timeOf (size_t index) const
    {
        std::lock_guard lock (mutex);
        return ticks.at (index).time;
    }

private:
    struct Tick
    {
        int tag;
        Clock::time_point time;
    };

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Tick> ticks;
};

// Queues a no-op and waits for it; since tasks run in push order, this returns once every earlier
// task has run.
void drain (const utils::TaskSequencer& sequencer)
{
    sequencer.push ([] {}).get();
}

TEST (TaskSequencerTimer, PeriodicTicksComeOnePeriodApartMeasuredInSeconds)
{
    utils::TaskSequencer sequencer;
    utils::TaskSequencerTimer timer (sequencer);
    TickRecorder recorder;

    const auto start = Clock::now();
    // With a 100 ms period, tick 0 may come no earlier than 100 ms after start and tick 2 no
    // earlier than 300 ms.
    timer.start (Seconds (0.1), recorder.tick());

    ASSERT_TRUE (recorder.waitForTicks (3)) << "a periodic timer must fire";
    timer.stop();
    // Draining after the stop lets any tick queued before the stop returned run before the times
    // are read.
    drain (sequencer);

    EXPECT_GE (recorder.timeOf (0) - start, 100ms);
    EXPECT_GE (recorder.timeOf (2) - start, 300ms);
}

TEST (TaskSequencerTimer, NoTickIsPushedAfterStopReturns)
{
    utils::TaskSequencer sequencer;
    utils::TaskSequencerTimer timer (sequencer);
    TickRecorder recorder;

    timer.start (Seconds (0.005), recorder.tick());
    ASSERT_TRUE (recorder.waitForTicks (2));
    timer.stop();
    drain (sequencer);
    // After the drain, this count includes every tick pushed before the stop, so waiting 50 ms for
    // one more must time out.
    const auto afterStop = recorder.count();

    EXPECT_FALSE (recorder.waitForTicks (afterStop + 1, 50ms));
}

TEST (TaskSequencerTimer, SingleShotPushesExactlyOnce)
{
    utils::TaskSequencer sequencer;
    utils::TaskSequencerTimer timer (sequencer);
    TickRecorder recorder;

    const auto start = Clock::now();
    timer.singleShotTimerStart (Seconds (0.02), recorder.tick());
    ASSERT_TRUE (recorder.waitForTicks (1));
    EXPECT_GE (recorder.timeOf (0) - start, 20ms);

    EXPECT_FALSE (recorder.waitForTicks (2, 100ms));
    timer.stop(); // after firing: returns at once
    EXPECT_EQ (recorder.count(), 1u);
}

TEST (TaskSequencerTimer, SingleShotStoppedBeforeItsDelayNeverPushes)
{
    utils::TaskSequencer sequencer;
    utils::TaskSequencerTimer timer (sequencer);
    TickRecorder recorder;

    timer.singleShotTimerStart (Seconds (0.03), recorder.tick());
    // Stopped long before the 30 ms delay; the 100 ms wait would catch a late push.
    timer.stop();
    EXPECT_FALSE (recorder.waitForTicks (1, 100ms));
}

TEST (TaskSequencerTimer, SingleShotRacingAStopFromAnotherThreadNeverDeadlocks)
{
    utils::TaskSequencer sequencer;
    TickRecorder recorder;

    for (int i = 0; i < 300; ++i)
    {
        utils::TaskSequencerTimer timer (sequencer);
        // A zero delay makes the shot fire about when stop runs. Each timer is destroyed at the
        // end of its iteration, and a shot may or may not land, hence at most 300.
        timer.singleShotTimerStart (Seconds (0), recorder.tick());
        timer.stop(); // may meet the timer thread stopping itself
    }
    drain (sequencer);
    EXPECT_LE (recorder.count(), 300u);
}

/** The pushes of a tick: the timer thread queues a copy of the function at each period, so its copies
    count them, and the test can wait for as many as it wants. */
class PushCounter
{
public:
    void add()
    {
        std::lock_guard lock (mutex);
        ++pushes;
        changed.notify_all();
    }

    bool waitFor (int n)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (10s), [&] { return pushes >= n; });
    }

    int count() const
    {
        std::lock_guard lock (mutex);
        return pushes;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    int pushes = 0;
};

struct CountedTick
{
    CountedTick (PushCounter& c, std::function<void()> f)
        : counter (&c)
        , tick (std::move (f))
    {
    }

    // Only copies bump the counter, which, per the class comment, counts the pushes made.
    CountedTick (const CountedTick& other)
        : counter (other.counter)
        , tick (other.tick)
    {
        counter->add();
    }

    // Moves are not counted, so moving the tick into the timer adds no count.
    CountedTick (CountedTick&&) = default;
    CountedTick& operator= (const CountedTick&) = delete;
    CountedTick& operator= (CountedTick&&) = delete;
    ~CountedTick() = default;

    void operator()() const { tick(); }

    PushCounter* counter;
    std::function<void()> tick;
};

TEST (TaskSequencerTimer, TicksQueueUpOnABusySequencerWithoutMerging)
{
    utils::TaskSequencer sequencer;
    utils::TaskSequencerTimer timer (sequencer);
    TickRecorder recorder;
    PushCounter pushes;

    // Busy until four periods have each queued a tick, however late the timer thread wakes.
    std::promise<void> busy;
    sequencer.push (
        [&]
        {
            busy.set_value();
            // The first task holds the worker until four pushes are counted, so at least four
            // ticks queue up behind it.
            EXPECT_TRUE (pushes.waitFor (4));
        });
    busy.get_future().wait();
    // A 10 ms period; the tick is a CountedTick, so each push shows in pushes even while the
    // worker is held.
    timer.start (Seconds (0.01), CountedTick (pushes, recorder.tick()));

    ASSERT_TRUE (recorder.waitForTicks (1));
    timer.stop();
    drain (sequencer);
    EXPECT_GE (recorder.count(), 4u) << "every period while busy queues its own tick (merged ticks would be 1 or 2)";
    // After the stop and the drain, runs must equal pushes: no queued tick was dropped or merged.
    EXPECT_EQ (recorder.count(), static_cast<size_t> (pushes.count())) << "each queued tick runs";
}

TEST (TaskSequencerTimer, RestartDropsTheOldScheduleAndCountsFromTheRestart)
{
    utils::TaskSequencer sequencer;
    utils::TaskSequencerTimer timer (sequencer);
    TickRecorder recorder;

    timer.start (Seconds (0.005), recorder.tick (1));
    ASSERT_TRUE (recorder.waitForTicks (1));

    const auto restart = Clock::now();
    // Restarts with a 150 ms period after the 5 ms schedule; the drain then lets any tick that was
    // already queued run before oldTicks is taken.
    timer.start (Seconds (0.15), recorder.tick (2));
    drain (sequencer);
    const auto oldTicks = recorder.count (1);

    // Waits for the first tick of the new schedule.
    ASSERT_TRUE (recorder.waitForTicks (oldTicks + 1));
    timer.stop();
    drain (sequencer);

    EXPECT_EQ (recorder.count (1), oldTicks) << "no tick of the old schedule after the restart";
    EXPECT_EQ (recorder.tagOf (oldTicks), 2) << "the first tick after the restart is the new schedule's";
    EXPECT_GE (recorder.timeOf (oldTicks) - restart, 150ms);
}

TEST (TaskSequencerTimer, DestroyingTheTimerWhileATickRunsStopsItAndQueuedTicksStillRun)
{
    utils::TaskSequencer sequencer;
    std::promise<void> firstTickRunning, release;
    auto gate = release.get_future().share();
    std::atomic<int> ticks = 0;

    {
        utils::TaskSequencerTimer timer (sequencer);
        timer.start (Seconds (0.001),
                     [&, gate]
                     {
                         // The first tick holds the worker on the gate while the timer is
                         // destroyed, so the destructor must return while that tick still runs.
                         if (ticks++ == 0)
                         {
                             firstTickRunning.set_value();
                             gate.wait();
                         }
                     });
        firstTickRunning.get_future().wait();
    } // destroyed while its first tick runs on the sequencer

    release.set_value();
    drain (sequencer);
    const auto afterDestruction = ticks.load();
    // At least the held tick counts; ticks already queued before the destruction may add more.
    EXPECT_GE (afterDestruction, 1);

    std::this_thread::sleep_for (20ms); // room for a stray tick to show
    drain (sequencer);
    EXPECT_EQ (ticks.load(), afterDestruction);
}

TEST (TaskSequencerTimer, ATaskMayStopTheTimerThatFedIt)
{
    // Before the sequencer and the timer: a stray tick must find them alive.
    std::atomic<int> ticks = 0;
    std::atomic<bool> stopHasReturned = false;
    std::atomic<bool> lateTickSeen = false;
    std::promise<void> stopped, lateTick;

    utils::TaskSequencer sequencer;
    utils::TaskSequencerTimer timer (sequencer);

    timer.start (Seconds (0.001),
                 [&]
                 {
                     // A tick that runs after the stopHasReturned task was pushed after stop
                     // returned; exchange makes sure the promise is set only once.
                     if (stopHasReturned && ! lateTickSeen.exchange (true))
                         lateTick.set_value();

                     if (++ticks == 3)
                     {
                         // The stop is called from inside a tick on the sequencer's thread, so it
                         // must not wait on that worker.
                         timer.stop();
                         // Runs after every tick that was queued before stop returned.
                         sequencer.push ([&] { stopHasReturned = true; });
                         stopped.set_value();
                     }
                 });
    stopped.get_future().wait();

    // 30 ms is left for a stray tick to show.
    EXPECT_EQ (lateTick.get_future().wait_for (30ms), std::future_status::timeout)
        << "a tick was pushed after stop returned";
    // A second stop on a stopped timer must still return, and the drain runs every queued task
    // before the locals are destroyed.
    timer.stop();
    drain (sequencer);
}

} // namespace
