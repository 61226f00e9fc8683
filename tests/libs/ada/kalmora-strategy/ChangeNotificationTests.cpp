// A change made on the emulated hardware arrives as the right device-listener callback. Along the
// handle path the emulator's notification is handed, from the test's thread as the platform's USB
// worker would, to a control-protocol device (default factory), whose task thread gives it to the
// Kalmora strategy, which queues the event; along the strategy path it goes to the strategy itself.
#include "DevicePaths.h"

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <functional>
#include <future>

using namespace kalmora::strategytest;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

namespace
{

using Event = std::pair<std::string, std::string>;

/** The events after the first `skip`, once `count` of them have arrived in all. */
std::vector<Event> events (const KalmoraOnPath& kalmora, std::size_t count, std::size_t skip = 0)
{
    // On timeout the failure is recorded but whatever did arrive is still returned, so the
    // caller's comparison shows the actual events.
    EXPECT_TRUE (kalmora.listener.waitForEvents (count));
    std::vector<Event> result;
    const auto all = kalmora.listener.events();
    // Starting at skip drops events an earlier call already checked; if no more than skip have
    // arrived, the result is empty.
    for (std::size_t i = skip; i < all.size(); ++i)
        result.emplace_back (all[i].callback, all[i].arguments);
    return result;
}

std::string pathTestName (const testing::TestParamInfo<Path>& info)
{
    return pathName (info.param);
}

// One row of the hardware table: the model to emulate, an action on the emulated device's
// behaviour, and the callbacks with their argument text, expected in that order.
struct HardwareCase
{
    const char* name;
    Model model;
    std::function<void (emu::behaviour::DeviceBehaviour&)> act;
    std::vector<Event> expected;
};

// Lets gtest print a case by its name rather than dumping its bytes, which include a
// std::function.
void PrintTo (const HardwareCase& c, std::ostream* os)
{
    *os << c.name;
}

class HardwareChanges : public testing::TestWithParam<std::tuple<Path, HardwareCase>>
{
};

// Every case runs on both paths, and each test is named by the path's name followed by the case
// name. A phone volume of -128 is expected as a gain of exactly 0 on mixer channel 4, not as a
// decibel conversion.
INSTANTIATE_TEST_SUITE_P (
    Table, HardwareChanges,
    testing::Combine (
        bothPaths(),
        testing::Values (HardwareCase { "GainKnob",
                                        Model::Two,
                                        [] (auto& b) { b.turnGainKnob (1, 33); },
                                        { { "onPreampGainChanged", "1, " + gainText (decibels (33).toGain()) } } },
                         HardwareCase { "MuteButton",
                                        Model::One,
                                        [] (auto& b) { b.pressInputMute (0, true); },
                                        { { "onPreampMuteChanged", "0, true" } } },
                         HardwareCase { "DspButton",
                                        Model::Two,
                                        [] (auto& b) { b.pressInputDsp (1, true); },
                                        { { "onDspChanged", "1, true" } } },
                         HardwareCase { "PhantomSwitch",
                                        Model::Two,
                                        [] (auto& b) { b.pressPhantomPower (1, true); },
                                        { { "onPhantomPowerChanged", "1, true" } } },
                         HardwareCase {
                             "PhoneVolume",
                             Model::Two,
                             [] (auto& b) { b.setBluetoothVolume (-20); },
                             { { "onMixerLevelChanged", "mix 0, 4, " + gainText (decibels (-20).toGain()) } } },
                         HardwareCase { "PhoneSilenced",
                                        Model::Two,
                                        [] (auto& b) { b.setBluetoothVolume (-128); },
                                        { { "onMixerLevelChanged", "mix 0, 4, 0" } } })),
    [] (const auto& testInfo)
    { return std::string (pathName (std::get<0> (testInfo.param))) + std::get<1> (testInfo.param).name; });

TEST_P (HardwareChanges, ArriveAsTheirListenerCallbacks)
{
    const auto& c = std::get<1> (GetParam());
    // Construction mounts the emulated device along the chosen path before the action runs.
    KalmoraOnPath kalmora (c.model, std::get<0> (GetParam()));

    // The action only changes the emulated device; nothing reaches the listener until deliver
    // hands over the collected notifications.
    c.act (kalmora.kalmora.behaviour);
    kalmora.deliver();

    EXPECT_EQ (events (kalmora, c.expected.size()), c.expected);
    // Letting queued work finish first means the count check catches extra events, not only
    // missing ones.
    kalmora.settle();
    EXPECT_EQ (kalmora.listener.events().size(), c.expected.size()) << "nothing more";
    // Every callback must arrive on the single thread listeners are served on, on either path.
    const auto listenerThread = kalmora.listenerThread();
    for (const auto& event : kalmora.listener.events())
        EXPECT_EQ (event.thread, listenerThread) << event.callback;
}

class HardwareChangesInTurn : public testing::TestWithParam<Path>
{
};

INSTANTIATE_TEST_SUITE_P (Paths, HardwareChangesInTurn, bothPaths(), pathTestName);

TEST_P (HardwareChangesInTurn, AGainBeyondTheRangeIsAnnouncedAsTheHighestGain)
{
    KalmoraOnPath mounted (Model::Two, GetParam());
    // Both raw stages are beyond the range, and each is expected to be announced as the 70 dB
    // gain, the highest.
    mounted.kalmora.firmware.set ("preampGainStage", { 1 }, 75);
    mounted.deliver();
    // Waiting for the first event before the second change keeps the two notifications apart, so
    // their order is fixed.
    events (mounted, 1);
    mounted.kalmora.firmware.set ("preampGainStage", { 0 }, 255);
    mounted.deliver();
    const auto highest = gainText (decibels (70).toGain());
    EXPECT_THAT (events (mounted, 2), ElementsAre (Event { "onPreampGainChanged", "1, " + highest },
                                                   Event { "onPreampGainChanged", "0, " + highest }));
}

TEST_P (HardwareChangesInTurn, EachPhantomSwitchIsAnnouncedForItsChannel)
{
    KalmoraOnPath mounted (Model::Two, GetParam());
    mounted.kalmora.behaviour.pressPhantomPower (0, true);
    mounted.deliver();
    events (mounted, 1);
    mounted.kalmora.behaviour.pressPhantomPower (1, true);
    mounted.deliver();
    events (mounted, 2);
    mounted.kalmora.behaviour.pressPhantomPower (0, false);
    mounted.deliver();
    EXPECT_THAT (events (mounted, 3), ElementsAre (Event { "onPhantomPowerChanged", "0, true" },
                                                   Event { "onPhantomPowerChanged", "1, true" },
                                                   Event { "onPhantomPowerChanged", "0, false" }));
}

// The device may change both switches before the host reads them: one read, one event per channel.
TEST_P (HardwareChangesInTurn, BothPhantomSwitchesInOneReadAreAnnouncedChannelZeroFirst)
{
    KalmoraOnPath mounted (Model::Two, GetParam());
    // One write sets both channels' bits, so a single read must give two events, channel 0 first.
    mounted.kalmora.firmware.set ("enablePhantomPower", { 0 }, 0b11);
    mounted.deliver();
    EXPECT_THAT (events (mounted, 2), ElementsAre (Event { "onPhantomPowerChanged", "0, true" },
                                                   Event { "onPhantomPowerChanged", "1, true" }));
}

class HardwareChangesQuietly : public testing::TestWithParam<Path>
{
};

INSTANTIATE_TEST_SUITE_P (Paths, HardwareChangesQuietly, bothPaths(), pathTestName);

TEST_P (HardwareChangesQuietly, PhantomPowerBeyondTheTwoPreampsRaisesNothing)
{
    KalmoraOnPath mounted (Model::Two, GetParam());
    // Channel 2 lies past the two preamps and must raise no event; the mute on channel 1 gives one
    // event to wait for, and the stored phantom value is still read back as true below.
    mounted.kalmora.behaviour.pressPhantomPower (2, true);
    mounted.kalmora.behaviour.pressInputMute (1, true);
    mounted.deliver();
    EXPECT_THAT (events (mounted, 1), ElementsAre (Event { "onPreampMuteChanged", "1, true" }));
    EXPECT_EQ (mounted.operations().getPhantomPowerForChannel (2), true);
}

TEST_P (HardwareChangesQuietly, ThePhoneVolumeIsCopiedIntoBothBluetoothMixerChannels)
{
    KalmoraOnPath mounted (Model::Two, GetParam());
    // The phone volume is copied into mixer channels 4 and 5; settling first lets that copy finish
    // before the emulator's values are read.
    mounted.kalmora.behaviour.setBluetoothVolume (-30);
    mounted.deliver();
    events (mounted, 1);
    mounted.settle();
    EXPECT_EQ (mounted.kalmora.value ("mixerLevels", { 4 }), -30);
    EXPECT_EQ (mounted.kalmora.value ("mixerLevels", { 5 }), -30);
    EXPECT_FLOAT_EQ (mounted.operations().getMixerLevel (ada::MixId { 0 }, ada::ChannelId (5))->toGain(),
                     decibels (-30).toGain());
}

class AutoGainRun : public testing::TestWithParam<Path>
{
};

INSTANTIATE_TEST_SUITE_P (Paths, AutoGainRun, bothPaths(), pathTestName);

// What the application does for auto gain: start it, wait for the run to end, then read the result.
TEST_P (AutoGainRun, EndsWithTheNewGainThenTheEndOfTheRun)
{
    KalmoraOnPath mounted (Model::Two, GetParam());
    // This outcome is expected to end the run on channel 1 with a 51 dB gain and a success result.
    mounted.kalmora.behaviour.setAutoGainOutcome (1, { 51, 0 });

    ASSERT_TRUE (mounted.operations().startAutoGainForChannel (1));
    mounted.deliver();
    EXPECT_THAT (events (mounted, 1), ElementsAre (Event { "onAutoGainInProgressChanged", "1, true" }));
    EXPECT_EQ (mounted.operations().isAutoGainInProgressForChannel (1), true);

    // One notification ends the run: both changes are read before either event runs, in any order.
    mounted.kalmora.clock->advance (emu::behaviour::DeviceBehaviour::defaultAutoGainDuration);
    mounted.deliver();
    // Skipping 1 leaves out the start event already checked, so only the two events from ending
    // the run are compared, in any order.
    EXPECT_THAT (events (mounted, 3, 1),
                 UnorderedElementsAre (Event { "onPreampGainChanged", "1, " + gainText (decibels (51).toGain()) },
                                       Event { "onAutoGainInProgressChanged", "1, false" }));
    EXPECT_EQ (mounted.operations().getAutoGainResultForChannel (1), ada::AutoGainResult::success);
    EXPECT_FLOAT_EQ (mounted.operations().getPreampGainForChannel (1)->toGain(), decibels (51).toGain());
}

TEST_P (AutoGainRun, CancellingEndsTheRunWithoutChangingTheGain)
{
    KalmoraOnPath mounted (Model::One, GetParam());
    // Start and cancel are delivered separately, so the start and end events arrive in that order.
    mounted.operations().startAutoGainForChannel (0);
    mounted.deliver();
    mounted.operations().cancelAutoGainForChannel (0);
    mounted.deliver();
    EXPECT_THAT (events (mounted, 2), ElementsAre (Event { "onAutoGainInProgressChanged", "0, true" },
                                                   Event { "onAutoGainInProgressChanged", "0, false" }));
    // A later clock advance would end a run that was still going; the count staying at 2 shows the
    // cancelled run raises nothing more.
    mounted.kalmora.clock->advance (1min);
    mounted.deliver();
    mounted.settle();
    EXPECT_EQ (mounted.listener.events().size(), 2u);
}

// A listener on the device's task thread may ask the device at once; only the handle path has a device.
TEST (AutoGainThroughTheDevice, AFailedRunIsReadInTheSameNotificationThatEndsIt)
{
    // Only the handle path has a control-protocol device; apxDevice throws on the strategy path.
    KalmoraOnPath mounted (Model::One, Path::handle);
    mounted.kalmora.behaviour.setAutoGainOutcome (0, { 0, 1 });
    mounted.operations().startAutoGainForChannel (0);
    mounted.deliver();
    // The start event is awaited before the reader is added, so the reader sees only the end of
    // the run.
    events (mounted, 1);

    // A listener that reads the result the moment the run ends sees this run's status.
    struct ResultReader : ada::DeviceListener
    {
        explicit ResultReader (ada::ApxDevice& d)
            : device (d)
        {
        }
        // Called on the device's task thread; the result is read from the device inside the
        // callback, before anything else runs there.
        void onAutoGainInProgressChanged (int channel, bool running) override
        {
            if (! running)
                result.set_value (*device.getAutoGainResultForChannel (channel));
        }
        ada::ApxDevice& device;
        std::promise<ada::AutoGainResult> result;
    } reader (mounted.apxDevice());
    // Added after the start event has been recorded, so the only call with running false comes
    // from this run's end.
    mounted.addListener (reader);

    mounted.kalmora.clock->advance (10s);
    mounted.deliver();
    auto result = reader.result.get_future();
    // The wait is bounded and scaled by the test limits, so a missing callback fails the test
    // instead of hanging it.
    ASSERT_EQ (result.wait_for (testsupport::scaled (10s)), std::future_status::ready);
    EXPECT_EQ (result.get(), ada::AutoGainResult::failure);
    // Removed before the reader leaves scope, as the path requires of added listeners.
    mounted.removeListener (reader);
}

class RequestedChanges : public testing::TestWithParam<Path>
{
};

INSTANTIATE_TEST_SUITE_P (Paths, RequestedChanges, bothPaths(), pathTestName);

TEST_P (RequestedChanges, AreConfirmedByTheDevicesNotification)
{
    KalmoraOnPath mounted (Model::Two, GetParam());
    auto& operations = mounted.operations();
    // Each request is delivered before the next, so the confirming notifications come back in
    // request order.
    operations.setPreampGainForChannel (0, decibels (20));
    mounted.deliver();
    operations.setPreampMuteForChannel (1, true);
    mounted.deliver();
    operations.setPhantomPowerForChannel (1, true);
    mounted.deliver();
    operations.setDspForChannel (0, true);
    mounted.deliver();

    EXPECT_THAT (events (mounted, 4),
                 ElementsAre (Event { "onPreampGainChanged", "0, " + gainText (decibels (20).toGain()) },
                              Event { "onPreampMuteChanged", "1, true" }, Event { "onPhantomPowerChanged", "1, true" },
                              Event { "onDspChanged", "0, true" }));
}

TEST_P (RequestedChanges, ABluetoothLevelSetOnTheMixerIsAnnouncedAsTheVolume)
{
    KalmoraOnPath mounted (Model::Two, GetParam());
    // A level of -10.5 dB is expected back as -11 dB: the announced volume carries a whole number
    // of decibels.
    mounted.operations().setMixerLevel (ada::MixId { 0 }, ada::ChannelId (4), decibels (-10.5));
    mounted.deliver();
    EXPECT_THAT (events (mounted, 1),
                 ElementsAre (Event { "onMixerLevelChanged", "mix 0, 4, " + gainText (decibels (-11).toGain()) }));
}

} // namespace
