/*
 * Exercises the PCIe run loop, its sources, notification ports and the platform driver services
 * through their public calls. The helpers carry the timing: Trace gathers entries from any thread
 * under one lock, runUntilDrained queues a stop behind the test's work and runs the loop on a
 * fresh thread, and LoopThread keeps a thread's own loop running for a whole test. Each test
 * queues work with perform, signal or deliver, lets a loop run it, then compares what the Trace
 * took. Later tests check source moves, invalidation, lifetimes, races with a thread's end,
 * concurrent signals and thrown errors.
 */
#include <pal/Log.h>
#include <pal/pcie/DriverServices.h>
#include <pal/pcie/RunLoop.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using Pal::pcie::NotificationPort;
using Pal::pcie::RunLoop;
using Pal::pcie::RunLoopSource;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

using namespace std::chrono_literals;

/** What ran, in order, from any thread. */
class Trace
{
public:
    void add (std::string entry)
    {
        // The lock lets work on a loop's thread and checks on the test thread record at the same
        // time.
        std::lock_guard lock (mutex);
        entries.push_back (std::move (entry));
    }

    std::function<void()> adding (std::string entry)
    {
        // The entry is copied into the closure but the Trace is captured by reference, so the
        // Trace must outlive any loop that may still run it.
        return [this, entry] { add (entry); };
    }

    std::vector<std::string> take()
    {
        std::lock_guard lock (mutex);
        // Swapping in an empty vector means the next take sees only what was added after this one.
        return std::exchange (entries, {});
    }

private:
    std::mutex mutex;
    std::vector<std::string> entries;
};

/** Runs a loop on its own thread until the work queued so far is done, then stops it: the work ahead of
    the stop is everything the test handed over. */
void runUntilDrained (RunLoop& loop)
{
    // The stop is queued like any other work, so it sits behind everything already handed over;
    // since work runs in arrival order, all of that runs before the loop stops.
    loop.perform ([&loop] { loop.stop(); });
    std::thread thread ([&loop] { loop.run(); });
    // Joining blocks the test until the stop has run, so the trace is complete when this returns.
    thread.join();
}

/** A loop running on its own thread for the test's whole length. */
class LoopThread
{
public:
    LoopThread()
    {
        std::promise<RunLoop*> started;
        auto future = started.get_future();
        thread = std::thread (
            [this, &started]
            {
                // The loop is this thread's own, so it lives and ends with the thread.
                auto& own = RunLoop::forThisThread();
                own.setEntryObserver ([&started, &own] { started.set_value (&own); });
                own.run();
            });
        // Blocks until the entry observer fires, so the constructor returns only once the loop is
        // inside run and the pointer is set.
        loop = future.get();
    }

    ~LoopThread()
    {
        // Stopping from the test thread ends run on the loop thread, so the join below can finish.
        loop->stop();
        thread.join();
    }

    /** Blocks until the loop has run everything queued before this call. */
    void drain()
    {
        std::promise<void> done;
        // The marker is queued behind all earlier work, so its promise is set only after that work
        // has run.
        loop->perform ([&done] { done.set_value(); });
        // The wait is bounded by a scaled timeout; ASSERT_EQ returns from drain on failure instead
        // of hanging the test.
        ASSERT_EQ (done.get_future().wait_for (testsupport::scaled (10s)), std::future_status::ready);
    }

    RunLoop* loop = nullptr;

private:
    std::thread thread;
};

} // namespace

// perform and signal feed one queue: the three traced items must come out exactly as interleaved.
TEST (PcieRunLoop, WorkRunsInTheOrderItCameOnTheLoopsThread)
{
    Trace trace;
    RunLoop loop;
    auto source = std::make_shared<RunLoopSource>();
    loop.addSource (source);

    std::vector<std::thread::id> threads;
    loop.perform (trace.adding ("perform 1"));
    source->signal (trace.adding ("signal 1"));
    loop.perform (trace.adding ("perform 2"));
    // This signal records the thread it ran on, to compare with the loop's thread below.
    source->signal ([&] { threads.push_back (std::this_thread::get_id()); });

    std::thread::id loopThread;
    loop.perform ([&] { loopThread = std::this_thread::get_id(); });
    runUntilDrained (loop);

    EXPECT_THAT (trace.take(), ElementsAre ("perform 1", "signal 1", "perform 2"));
    ASSERT_EQ (threads.size(), 1u);
    EXPECT_EQ (threads[0], loopThread);
    // runUntilDrained's thread is not the test's, so this shows work never runs on the caller.
    EXPECT_NE (loopThread, std::this_thread::get_id());
}

TEST (PcieRunLoop, TheEntryObserverRunsAtEachEntryBeforeAnyWork)
{
    Trace trace;
    RunLoop loop;
    // The observer is kept across runs, so each of the two runs below adds an entry before its
    // work.
    loop.setEntryObserver (trace.adding ("entry"));

    loop.perform (trace.adding ("work 1"));
    runUntilDrained (loop);
    loop.perform (trace.adding ("work 2"));
    runUntilDrained (loop);
    EXPECT_THAT (trace.take(), ElementsAre ("entry", "work 1", "entry", "work 2"));

    // An empty function clears the observer: work 3 alone is traced.
    loop.setEntryObserver ({});
    loop.perform (trace.adding ("work 3"));
    runUntilDrained (loop);
    EXPECT_THAT (trace.take(), ElementsAre ("work 3"));
}

TEST (PcieRunLoop, AStopBeforeRunReturnsRightAfterTheObserverAndIsUsedUp)
{
    Trace trace;
    RunLoop loop;
    loop.setEntryObserver (trace.adding ("entry"));
    loop.perform (trace.adding ("work"));

    // The stop comes before run: run still calls the observer, then returns at once and leaves the
    // queued work untouched.
    loop.stop();
    loop.run();
    EXPECT_THAT (trace.take(), ElementsAre ("entry"));
    EXPECT_FALSE (loop.isRunning());

    // That stop was used up, so this run gets past the observer and runs the waiting work.
    runUntilDrained (loop);
    EXPECT_THAT (trace.take(), ElementsAre ("entry", "work"));
}

TEST (PcieRunLoop, CurrentNamesTheLoopOnlyWhileItRuns)
{
    RunLoop loop;
    std::vector<RunLoop*> seen;
    std::vector<bool> running;
    // current() is sampled both in the observer and in the work, giving two entries.
    loop.setEntryObserver ([&] { seen.push_back (RunLoop::current()); });
    loop.perform (
        [&]
        {
            seen.push_back (RunLoop::current());
            running.push_back (loop.isRunning());
        });

    // Outside run no loop is current, and the loop reports not running.
    EXPECT_EQ (RunLoop::current(), nullptr);
    EXPECT_FALSE (loop.isRunning());
    loop.perform ([&] { loop.stop(); });
    loop.run();

    EXPECT_THAT (seen, ElementsAre (&loop, &loop));
    EXPECT_THAT (running, ElementsAre (true));
    EXPECT_EQ (RunLoop::current(), nullptr);
    EXPECT_FALSE (loop.isRunning());
}

TEST (PcieRunLoop, EachThreadHasItsOwnLoopKeptAcrossCalls)
{
    auto* mine = &RunLoop::forThisThread();
    // forThisThread returns the same loop on each call from one thread.
    EXPECT_EQ (mine, &RunLoop::forThisThread());

    RunLoop* theirs = nullptr;
    // Another thread gets a different loop.
    std::thread ([&] { theirs = &RunLoop::forThisThread(); }).join();
    EXPECT_NE (theirs, mine);
}

TEST (PcieRunLoop, SourcesKeepWorkUntilTheyAreOnALoop)
{
    // What a source does with its work, by where it is: each row a source's story and what ran.
    struct Row
    {
        const char* name;
        std::function<void (RunLoop& first, RunLoop& second, RunLoopSource& source,
                            const std::shared_ptr<RunLoopSource>& shared, Trace& trace)>
            story;
        // onFirst and onSecond hold the traces expected from each loop's run; staysValid is the
        // expected isValid after the story.
        std::vector<std::string> onFirst, onSecond;
        bool staysValid = true;
    };

    const std::vector<Row> rows {
        { "work signalled before the source is added runs once it is, in order",
          [] (RunLoop& first, RunLoop&, RunLoopSource& source, const auto& shared, Trace& trace)
          {
              source.signal (trace.adding ("early 1"));
              source.signal (trace.adding ("early 2"));
              // Performed before the add, so it is queued ahead of the two early signals, which
              // the source holds until it joins the loop.
              first.perform (trace.adding ("performed"));
              first.addSource (shared);
              // Once on the loop, a signal goes straight behind the moved-over early work.
              source.signal (trace.adding ("late"));
          },
          { "performed", "early 1", "early 2", "late" },
          {} },
        { "a removed source keeps its work for the next loop",
          [] (RunLoop& first, RunLoop& second, RunLoopSource& source, const auto& shared, Trace& trace)
          {
              first.addSource (shared);
              source.signal (trace.adding ("on first"));
              // Work signalled while on the first loop stays queued there; only later signals are
              // held by the source.
              first.removeSource (shared);
              source.signal (trace.adding ("kept"));
              second.addSource (shared);
          },
          { "on first" },
          { "kept" } },
        { "a source added to a second loop leaves the first",
          [] (RunLoop& first, RunLoop& second, RunLoopSource& source, const auto& shared, Trace& trace)
          {
              first.addSource (shared);
              // A source is on one loop at a time: adding it to second takes it off first.
              second.addSource (shared);
              source.signal (trace.adding ("moved"));
          },
          {},
          { "moved" } },
        { "removing a source from a loop it is not on changes nothing",
          [] (RunLoop& first, RunLoop& second, RunLoopSource& source, const auto& shared, Trace& trace)
          {
              first.addSource (shared);
              // second never had the source, so first keeps it.
              second.removeSource (shared);
              source.signal (trace.adding ("still first"));
          },
          { "still first" },
          {} },
        { "an invalidated source drops what waits and what comes later",
          [] (RunLoop& first, RunLoop&, RunLoopSource& source, const auto& shared, Trace& trace)
          {
              source.signal (trace.adding ("waiting"));
              // Invalidation drops the held work, and adding to a loop afterwards does not bring
              // signals back.
              source.invalidate();
              first.addSource (shared);
              source.signal (trace.adding ("later"));
          },
          {},
          {},
          false },
        { "invalidating drops work already queued on the loop",
          [] (RunLoop& first, RunLoop&, RunLoopSource& source, const auto& shared, Trace& trace)
          {
              first.addSource (shared);
              source.signal (trace.adding ("queued"));
              first.perform (trace.adding ("performed"));
              // Only the source's own work is dropped from the loop's queue; performed work still
              // runs.
              source.invalidate();
          },
          { "performed" },
          {},
          false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each row gets fresh loops, source and trace so no state leaks between rows.
        RunLoop firstLoop, secondLoop;
        auto source = std::make_shared<RunLoopSource>();
        Trace trace;
        row.story (firstLoop, secondLoop, *source, source, trace);

        // The loops run one after the other, so what each ran is told apart.
        runUntilDrained (firstLoop);
        EXPECT_EQ (trace.take(), row.onFirst);
        runUntilDrained (secondLoop);
        EXPECT_EQ (trace.take(), row.onSecond);
        EXPECT_EQ (source->isValid(), row.staysValid);
    }
}

TEST (PcieRunLoop, SourcesAndLoopsOutliveEachOther)
{
    Trace trace;
    auto source = std::make_shared<RunLoopSource>();
    {
        RunLoop gone;
        gone.addSource (source);
        // This signal is queued on a loop that is destroyed unrun, so it is dropped with it.
        source->signal (trace.adding ("dropped with its loop"));
    }

    // The loop that went left the source free: it waits again and can join another loop.
    source->signal (trace.adding ("after"));
    RunLoop next;
    next.addSource (source);
    runUntilDrained (next);
    EXPECT_THAT (trace.take(), ElementsAre ("after"));

    // A loop whose source is dropped by everyone else keeps it alive until the loop goes.
    std::weak_ptr<RunLoopSource> watched = source;
    source.reset();
    // The weak pointer stays live because the loop next still holds the source.
    EXPECT_FALSE (watched.expired());
}

TEST (PcieRunLoop, RemovingASourceWhileItsLoopThreadEndsIsSafe)
{
    // The loop is a thread's own and goes with the thread, while another thread removes the source.
    for (int round = 0; round < 50; ++round)
    {
        auto source = std::make_shared<RunLoopSource>();
        RunLoop* loop = nullptr;
        // added ensures loop is set and the source added before the remover starts; released lets
        // the owner thread end, destroying its loop.
        std::latch added (1);
        std::latch released (1);
        std::thread owner (
            [&]
            {
                loop = &RunLoop::forThisThread();
                loop->addSource (source);
                added.count_down();
                released.wait();
            });
        added.wait();
        released.count_down();
        // Only the source's own record is consulted once the loop is gone: this may race the thread's end.
        std::thread remover ([&] { loop->removeSource (source); });
        owner.join();
        remover.join();

        // Whichever came first, the source is left free and whole: nothing else holds it, and its work
        // waits for the next loop and runs there once.
        SCOPED_TRACE (round);
        // A count of one means neither the ended loop nor the removal kept a reference to the
        // source.
        EXPECT_EQ (source.use_count(), 1);
        ASSERT_TRUE (source->isValid());
        Trace trace;
        source->signal (trace.adding ("after"));
        RunLoop next;
        next.addSource (source);
        runUntilDrained (next);
        EXPECT_THAT (trace.take(), ElementsAre ("after"));
    }
}

TEST (PcieRunLoop, SignalsFromManyThreadsReachARunningLoop)
{
    LoopThread loopThread;
    auto source = std::make_shared<RunLoopSource>();
    loopThread.loop->addSource (source);

    // Four threads send 100 signals each; values are t*each+i, so v/each recovers the sender, e.g.
    // thread 2's sixth signal is 205 and 205/100 is 2.
    constexpr int threads = 4, each = 100;
    std::mutex mutex;
    std::vector<int> seen;
    std::thread::id ranOn;
    std::latch start (threads);
    std::vector<std::thread> signallers;

    for (int t = 0; t < threads; ++t)
        signallers.emplace_back (
            [&, t]
            {
                // The latch holds all senders until each is ready, so their signals interleave.
                start.arrive_and_wait();
                for (int i = 0; i < each; ++i)
                    source->signal (
                        [&, value = t * each + i]
                        {
                            std::lock_guard lock (mutex);
                            seen.push_back (value);
                            ranOn = std::this_thread::get_id();
                        });
            });

    for (auto& t : signallers)
        t.join();

    // Every signal was queued before the joins ended, so drain's marker comes after all of them.
    loopThread.drain();
    // The lock guards seen against the loop thread, which may still be writing ranOn's neighbours.
    std::lock_guard lock (mutex);
    EXPECT_EQ (seen.size(), std::size_t (threads * each));

    // Each thread's own signals keep their order.
    for (int t = 0; t < threads; ++t)
    {
        int last = -1;
        for (auto v : seen)
            if (v / each == t)
            {
                // Values from one sender must rise, since each sender's signals keep their order
                // on the queue.
                EXPECT_GT (v, last);
                last = v;
            }
    }

    // ranOn holds the thread of the last signal run, which must be the loop's, not the test's.
    EXPECT_NE (ranOn, std::this_thread::get_id());
}

TEST (PcieRunLoop, AThrowingPieceOfWorkDoesNotStopTheLoop)
{
    struct Capture : Pal::log::Sink
    {
        std::vector<std::string> lines;
        void write (Pal::log::Level level, std::string_view message) override
        {
            lines.push_back (Pal::log::formatLine (level, message));
        }
    };
    auto capture = std::make_shared<Capture>();
    // Routes log lines at verbose and above into capture for this test's scope.
    Pal::log::ScopedSink scope (capture, Pal::log::Level::verbose);

    Trace trace;
    RunLoop loop;
    // The exception is caught by the loop and logged as one error line; the work after it still
    // runs.
    loop.perform ([] { throw std::runtime_error ("broken"); });
    loop.perform (trace.adding ("next"));
    runUntilDrained (loop);
    EXPECT_THAT (trace.take(), ElementsAre ("next"));
    EXPECT_THAT (capture->lines, ElementsAre ("ERR:\"Unhandled error in run loop work: broken\""));
}

TEST (PcieNotificationPort, DeliversThroughItsSourceUntilDestroyed)
{
    Trace trace;
    RunLoop loop;
    auto port = std::make_shared<NotificationPort> (std::make_shared<RunLoopSource>());
    // A port built with a source hands that source back.
    ASSERT_NE (port->getRunLoopSource(), nullptr);

    // Delivered before the source is on a loop, this waits in the source like a signal.
    port->deliver (trace.adding ("before the loop"));
    loop.addSource (port->getRunLoopSource());
    port->deliver (trace.adding ("on the loop"));
    runUntilDrained (loop);
    EXPECT_THAT (trace.take(), ElementsAre ("before the loop", "on the loop"));

    port->deliver (trace.adding ("queued, then destroyed"));
    // Destroying invalidates the port's source, dropping both the queued delivery and any after
    // it.
    port->destroy();
    port->deliver (trace.adding ("after destroy"));
    runUntilDrained (loop);
    EXPECT_THAT (trace.take(), IsEmpty());
    EXPECT_FALSE (port->getRunLoopSource()->isValid());

    // A port without a source returns null, and deliver and destroy do nothing.
    NotificationPort withoutSource (nullptr);
    EXPECT_EQ (withoutSource.getRunLoopSource(), nullptr);
    withoutSource.deliver (trace.adding ("nowhere"));
    withoutSource.destroy();
    EXPECT_THAT (trace.take(), IsEmpty());
}

TEST (PcieDriverServices, TheLinuxServicesListNothingAndOpenNothing)
{
    auto services = Pal::pcie::platformDriverServices();
    ASSERT_NE (services, nullptr);
    // This platform reports that services never appear.
    EXPECT_FALSE (services->servicesCanAppear());

    auto port = services->createNotificationPort();
    ASSERT_NE (port, nullptr);
    EXPECT_NE (port->getRunLoopSource(), nullptr);

    for (auto event : { Pal::pcie::ServiceEvent::firstPublish, Pal::pcie::ServiceEvent::terminate })
    {
        // Each notification kind still yields an iterator, whose next returns zero at once.
        auto iterator = services->addMatchingNotification (*port, event, Pal::pcie::driverClassName, [] {});
        ASSERT_NE (iterator, nullptr);
        EXPECT_EQ (iterator->next(), 0u);
    }

    auto listed = services->getMatchingServices (Pal::pcie::driverClassName);
    ASSERT_TRUE (listed.has_value());
    EXPECT_THAT (*listed, IsEmpty());

    // status starts as success so the check below shows open wrote error into it.
    Pal::pcie::Status status = Pal::pcie::status::success;
    EXPECT_EQ (services->open (1, Pal::pcie::connectionType, status), nullptr);
    EXPECT_EQ (status, Pal::pcie::status::error);
    // Releasing the id that failed to open is called without any return to check.
    services->release (1);
}

TEST (PcieDriverServices, TheDefaultLoopIsTheThreadsOwnAndTheObserverIsItsEntryObserver)
{
    auto services = Pal::pcie::platformDriverServices();
    // The services' current loop is the calling thread's own loop.
    EXPECT_EQ (services->getCurrentRunLoop(), &RunLoop::forThisThread());

    RunLoop loop;
    int entries = 0;
    // addEntryObserver sets the loop's entry observer, so one run counts one entry.
    EXPECT_TRUE (services->addEntryObserver (loop, [&] { ++entries; }));
    runUntilDrained (loop);
    EXPECT_EQ (entries, 1);

    // Removing clears the observer: the second run leaves the count at one.
    services->removeEntryObserver (loop);
    runUntilDrained (loop);
    EXPECT_EQ (entries, 1);
}
