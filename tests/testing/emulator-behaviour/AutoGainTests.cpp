/*
 * Starts and cancels the device behaviour's auto gain runs through parameter writes, as the host
 * would, and checks the app space members and notifications they change. Most tests use a Bench
 * whose manual clock fires timers only when advanced, so the ten-second run length, cancellations
 * and restarts can be stepped exactly. Two tests use real time and a short run instead. A run sets
 * autogainInProgress and notifies autoGain when it starts. At its end it stores the channel's
 * preset outcome, clamped to the gain range, and raises one notification with both bits.
 */
#include "BehaviourTestSupport.h"

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

using namespace kalmora::emulator;
using namespace kalmora::emulator::behaviour;
using namespace kalmora::emulator::behaviour::test;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// The start of a run notifies with autoGainBits alone; the end uses endOfRunBits.
constexpr auto autoGainBits = appspace::notification::autoGain;
constexpr auto endOfRunBits = appspace::notification::autoGain | appspace::notification::inputs;

class AutoGain : public testing::Test
{
protected:
    Bench bench;
};

TEST_F (AutoGain, ARunStartedByTheHostEndsAfterTenSecondsInOneNotification)
{
    bench.behaviour.setAutoGainOutcome (1, { 37, 0 });
    bench.requestAutoGain (1, true);

    EXPECT_EQ (bench.value ("autogainInProgress", { 1 }), 1);
    EXPECT_TRUE (bench.behaviour.isAutoGainRunning (1));
    EXPECT_THAT (bench.device.notifications(), ElementsAre (autoGainBits));
    bench.device.clearNotifications();

    // One nanosecond before ten seconds the run is still going; the last nanosecond fires its
    // timer.
    bench.clock->advance (10s - 1ns);
    EXPECT_EQ (bench.value ("autogainInProgress", { 1 }), 1);
    EXPECT_THAT (bench.device.notifications(), IsEmpty());

    bench.clock->advance (1ns);
    EXPECT_EQ (bench.value ("autogainInProgress", { 1 }), 0);
    EXPECT_EQ (bench.value ("preampGainStage", { 1 }), 37);
    EXPECT_EQ (bench.value ("autogainExitStatus", { 1 }), 0);
    // One notification ends the run, so the host re-reads the status with the in-progress flag.
    EXPECT_THAT (bench.device.notifications(), ElementsAre (endOfRunBits));
    EXPECT_FALSE (bench.behaviour.isAutoGainRunning (1));
    EXPECT_EQ (bench.value ("preampGainStage", { 0 }), 0) << "the other channel is untouched";
}

TEST_F (AutoGain, OutcomesAreKeptPerChannelAndClampedToTheGainRange)
{
    // Each channel keeps its own outcome; 90 is above the gain range and is stored as 70.
    bench.behaviour.setAutoGainOutcome (0, { 90, 2 });
    bench.behaviour.setAutoGainOutcome (1, { 20, 1 });
    bench.requestAutoGain (0, true);
    bench.requestAutoGain (1, true);
    bench.clock->advance (10s);

    EXPECT_EQ (bench.value ("preampGainStage", { 0 }), 70);
    EXPECT_EQ (bench.value ("autogainExitStatus", { 0 }), 2);
    EXPECT_EQ (bench.value ("preampGainStage", { 1 }), 20);
    EXPECT_EQ (bench.value ("autogainExitStatus", { 1 }), 1);
}

TEST_F (AutoGain, CancelEndsTheRunWithoutAResult)
{
    bench.requestAutoGain (0, true);
    bench.clock->advance (5s);
    // Cancelling removes the timer, so a minute later nothing has changed and no task is pending.
    bench.requestAutoGain (0, false);
    bench.device.clearNotifications();

    EXPECT_FALSE (bench.behaviour.isAutoGainRunning (0));
    bench.clock->advance (1min);
    EXPECT_EQ (bench.value ("autogainInProgress", { 0 }), 0);
    EXPECT_EQ (bench.value ("preampGainStage", { 0 }), 0);
    EXPECT_THAT (bench.device.notifications(), IsEmpty());
    EXPECT_EQ (bench.clock->pendingTasks(), 0u);
}

TEST_F (AutoGain, AStartWhileRunningNeitherRestartsNorCounts)
{
    bench.requestAutoGain (0, true);
    bench.clock->advance (6s);
    // This second start at 6s is ignored, so the run still ends 10s after the first start and only
    // one run is counted.
    bench.requestAutoGain (0, true);
    bench.clock->advance (4s);

    EXPECT_EQ (bench.value ("autogainInProgress", { 0 }), 0);
    EXPECT_EQ (bench.behaviour.autoGainRunsStarted (0), 1);
}

TEST_F (AutoGain, TheTimerOfACancelledRunNeverEndsTheNextRun)
{
    // The cancelled run's timer would have fired at 10s. The new run starts at 6s, is still going
    // at 15s and ends at 16s, so the old timer had no effect.
    bench.requestAutoGain (0, true);
    bench.clock->advance (5s);
    bench.requestAutoGain (0, false);
    bench.clock->advance (1s);
    bench.requestAutoGain (0, true);

    bench.clock->advance (9s);
    EXPECT_EQ (bench.value ("autogainInProgress", { 0 }), 1);
    bench.clock->advance (1s);
    EXPECT_EQ (bench.value ("autogainInProgress", { 0 }), 0);
    EXPECT_EQ (bench.behaviour.autoGainRunsStarted (0), 2);
}

TEST_F (AutoGain, CompleteEndsARunAtOnceAndOnlyARunningOne)
{
    // completeAutoGain fails when no run is active. On a running channel it applies the outcome at
    // once and drops the timer, after which it fails again.
    EXPECT_FALSE (bench.behaviour.completeAutoGain (0));

    bench.behaviour.setAutoGainOutcome (0, { 25, 0 });
    bench.requestAutoGain (0, true);
    EXPECT_TRUE (bench.behaviour.completeAutoGain (0));
    EXPECT_EQ (bench.value ("preampGainStage", { 0 }), 25);
    EXPECT_EQ (bench.clock->pendingTasks(), 0u);
    EXPECT_FALSE (bench.behaviour.completeAutoGain (0));
}

TEST_F (AutoGain, AResetDuringARunEndsItSilently)
{
    bench.requestAutoGain (0, true);
    // The reset request ends the run. After its notifications are cleared, ten seconds pass with
    // no notification and no change of gain.
    bench.device.emulator.handle (Request { 0, 3, 1, {} });
    bench.device.clearNotifications();

    bench.clock->advance (10s);
    EXPECT_FALSE (bench.behaviour.isAutoGainRunning (0));
    EXPECT_THAT (bench.device.notifications(), IsEmpty());
    EXPECT_EQ (bench.value ("preampGainStage", { 0 }), 0);
}

TEST_F (AutoGain, AnIgnoredParameterWriteStartsNothing)
{
    // Channel 7 does not exist on the Two, so the write is counted as ignored and no run or timer
    // starts.
    bench.requestAutoGain (7, true);
    EXPECT_EQ (bench.device.appSpace.ignoredParameterWrites(), 1u);
    EXPECT_FALSE (bench.behaviour.isAutoGainRunning (7));
    EXPECT_EQ (bench.clock->pendingTasks(), 0u);
}

TEST (AutoGainInRealTime, ARunEndsOnItsOwnAfterItsDuration)
{
    appspace::test::Device device (Model::One);
    // No clock is given and the run lasts 20ms, so a real timer ends it. The end-of-run inputs
    // notification fulfils the promise, and with no outcome set the gain comes out as 42.
    DeviceBehaviour behaviour (device.emulator, device.appSpace, DeviceBehaviour::Options { {}, 20ms });
    std::promise<void> ended;
    device.emulator.setNotificationHandler (
        [&] (std::uint32_t bits)
        {
            if (bits & appspace::notification::inputs)
                ended.set_value();
        });

    device.parameterWrite (0, 1, appspace::message::autoGain);
    ASSERT_EQ (ended.get_future().wait_for (testsupport::scaled (10s)), std::future_status::ready);
    EXPECT_EQ (device.appSpace.get ("autogainInProgress", { 0 }), 0);
    EXPECT_EQ (device.appSpace.get ("preampGainStage", { 0 }), 42);
}

TEST (AutoGainInRealTime, DestroyingTheBehaviourCancelsRunsInFlight)
{
    appspace::test::Device device (Model::One);
    {
        // Destroying the behaviour mid-run cancels the run without finishing it, so the
        // in-progress flag stays 1.
        DeviceBehaviour behaviour (device.emulator, device.appSpace);
        device.parameterWrite (0, 1, appspace::message::autoGain);
        EXPECT_TRUE (behaviour.isAutoGainRunning (0));
    }
    EXPECT_EQ (device.appSpace.get ("autogainInProgress", { 0 }), 1);
}

} // namespace
