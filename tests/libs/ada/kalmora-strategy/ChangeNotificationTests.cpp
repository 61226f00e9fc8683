// A change made on the emulated hardware arrives as the right device-listener callback: the emulator's
// notification reaches a control-protocol device over the direct face, whose task thread hands it to
// the Kalmora strategy (made by the default factory), which queues the event.
#include "StrategyTestSupport.h"

#include <ada/Device.h>
#include <testsupport/RecordingDeviceListener.h>

#include <gmock/gmock.h>

#include <functional>

using namespace kalmora::strategytest;
using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::UnorderedElementsAre;

namespace
{

using Event = std::pair<std::string, std::string>;

/** An emulated Kalmora mounted as the application sees it: a control-protocol device and its handle. */
class MountedKalmora
{
public:
    explicit MountedKalmora (Model model)
        : kalmora (model, {}, false)
        , device (std::make_shared<ada::ApxDevice> (kalmora.face))
        , handle (device)
    {
        kalmora.emulator.setNotificationHandler ([this] (std::uint32_t bits) { device->userDcpReceived (bits); });
        kalmora.face->initialise(); // mounts through the device
        handle.addListener (listener);
    }

    ~MountedKalmora()
    {
        kalmora.emulator.setNotificationHandler ({});
        handle.removeListener (listener);
    }

    /** The events after the first `skip`, once `count` of them have arrived in all. */
    std::vector<Event> events (std::size_t count, std::size_t skip = 0) const
    {
        EXPECT_TRUE (listener.waitForEvents (count));
        std::vector<Event> result;
        const auto all = listener.events();
        for (std::size_t i = skip; i < all.size(); ++i)
            result.emplace_back (all[i].callback, all[i].arguments);
        return result;
    }

    /** Returns once everything queued on the device so far has run. */
    void settle() const
    {
        device->getTaskSequencer().push ([] {}).wait();
    }

    EmulatedKalmora kalmora;
    std::shared_ptr<ada::ApxDevice> device;
    ada::Device handle;
    testsupport::RecordingDeviceListener listener;
};

struct HardwareCase
{
    const char* name;
    Model model;
    std::function<void (emu::behaviour::DeviceBehaviour&)> act;
    std::vector<Event> expected;
};

void PrintTo (const HardwareCase& c, std::ostream* os)
{
    *os << c.name;
}

class HardwareChanges : public testing::TestWithParam<HardwareCase>
{
};

INSTANTIATE_TEST_SUITE_P (
    Table, HardwareChanges,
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
                     HardwareCase { "PhoneVolume",
                                    Model::Two,
                                    [] (auto& b) { b.setBluetoothVolume (-20); },
                                    { { "onMixerLevelChanged", "mix 0, 4, " + gainText (decibels (-20).toGain()) } } },
                     HardwareCase { "PhoneSilenced",
                                    Model::Two,
                                    [] (auto& b) { b.setBluetoothVolume (-128); },
                                    { { "onMixerLevelChanged", "mix 0, 4, 0" } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_P (HardwareChanges, ArriveAsTheirListenerCallbacks)
{
    const auto& c = GetParam();
    MountedKalmora mounted (c.model);

    c.act (mounted.kalmora.behaviour);

    EXPECT_EQ (mounted.events (c.expected.size()), c.expected);
    mounted.settle();
    EXPECT_EQ (mounted.listener.events().size(), c.expected.size()) << "nothing more";
}

TEST (HardwareChangesInTurn, EachPhantomSwitchIsAnnouncedForItsChannel)
{
    MountedKalmora mounted (Model::Two);
    mounted.kalmora.behaviour.pressPhantomPower (0, true);
    mounted.events (1);
    mounted.kalmora.behaviour.pressPhantomPower (1, true);
    mounted.events (2);
    mounted.kalmora.behaviour.pressPhantomPower (0, false);
    EXPECT_THAT (mounted.events (3), ElementsAre (Event { "onPhantomPowerChanged", "0, true" },
                                                  Event { "onPhantomPowerChanged", "1, true" },
                                                  Event { "onPhantomPowerChanged", "0, false" }));
}

// The device may change both switches before the host reads them: one read, one event per channel.
TEST (HardwareChangesInTurn, BothPhantomSwitchesInOneReadAreAnnouncedChannelZeroFirst)
{
    MountedKalmora mounted (Model::Two);
    mounted.kalmora.firmware.set ("enablePhantomPower", { 0 }, 0b11);
    EXPECT_THAT (mounted.events (2), ElementsAre (Event { "onPhantomPowerChanged", "0, true" },
                                                  Event { "onPhantomPowerChanged", "1, true" }));
}

TEST (HardwareChangesQuietly, PhantomPowerBeyondTheTwoPreampsRaisesNothing)
{
    MountedKalmora mounted (Model::Two);
    mounted.kalmora.behaviour.pressPhantomPower (2, true);
    mounted.kalmora.behaviour.pressInputMute (1, true);
    EXPECT_THAT (mounted.events (1), ElementsAre (Event { "onPreampMuteChanged", "1, true" }));
    EXPECT_EQ (mounted.handle.getPhantomPowerForChannel (2).get(), true);
}

TEST (HardwareChangesQuietly, ThePhoneVolumeIsCopiedIntoBothBluetoothMixerChannels)
{
    MountedKalmora mounted (Model::Two);
    mounted.kalmora.behaviour.setBluetoothVolume (-30);
    mounted.events (1);
    mounted.settle();
    EXPECT_EQ (mounted.kalmora.value ("mixerLevels", { 4 }), -30);
    EXPECT_EQ (mounted.kalmora.value ("mixerLevels", { 5 }), -30);
    EXPECT_FLOAT_EQ (mounted.handle.getMixerLevel (ada::MixId { 0 }, ada::ChannelId (5)).get()->toGain(),
                     decibels (-30).toGain());
}

// What the application does for auto gain: start it, wait for the run to end, then read the result.
TEST (AutoGainThroughTheDevice, ARunEndsWithTheNewGainThenTheEndOfTheRun)
{
    MountedKalmora mounted (Model::Two);
    mounted.kalmora.behaviour.setAutoGainOutcome (1, { 51, 0 });

    ASSERT_TRUE (mounted.handle.startAutoGainForChannel (1).get());
    EXPECT_THAT (mounted.events (1), ElementsAre (Event { "onAutoGainInProgressChanged", "1, true" }));
    EXPECT_EQ (mounted.handle.isAutoGainInProgressForChannel (1).get(), true);

    // One notification ends the run: both changes are read before either event runs, in any order.
    mounted.kalmora.clock->advance (emu::behaviour::DeviceBehaviour::defaultAutoGainDuration);
    EXPECT_THAT (mounted.events (3, 1),
                 UnorderedElementsAre (Event { "onPreampGainChanged", "1, " + gainText (decibels (51).toGain()) },
                                       Event { "onAutoGainInProgressChanged", "1, false" }));
    EXPECT_EQ (mounted.handle.getAutoGainResultForChannel (1).get(), ada::AutoGainResult::success);
    EXPECT_FLOAT_EQ (mounted.handle.getPreampGainForChannel (1).get()->toGain(), decibels (51).toGain());
}

TEST (AutoGainThroughTheDevice, AFailedRunIsReadInTheSameNotificationThatEndsIt)
{
    MountedKalmora mounted (Model::One);
    mounted.kalmora.behaviour.setAutoGainOutcome (0, { 0, 1 });
    mounted.handle.startAutoGainForChannel (0).get();
    mounted.events (1);

    // A listener that reads the result the moment the run ends sees this run's status.
    struct ResultReader : ada::DeviceListener
    {
        explicit ResultReader (ada::ApxDevice& d)
            : device (d)
        {
        }
        void onAutoGainInProgressChanged (int channel, bool running) override
        {
            if (! running)
                result.set_value (*device.getAutoGainResultForChannel (channel));
        }
        ada::ApxDevice& device;
        std::promise<ada::AutoGainResult> result;
    } reader (*mounted.device);
    mounted.handle.addListener (reader);

    mounted.kalmora.clock->advance (10s);
    auto result = reader.result.get_future();
    ASSERT_EQ (result.wait_for (10s), std::future_status::ready);
    EXPECT_EQ (result.get(), ada::AutoGainResult::failure);
    mounted.handle.removeListener (reader);
}

TEST (AutoGainThroughTheDevice, CancellingEndsTheRunWithoutChangingTheGain)
{
    MountedKalmora mounted (Model::One);
    mounted.handle.startAutoGainForChannel (0).get();
    mounted.handle.cancelAutoGainForChannel (0).get();
    EXPECT_THAT (mounted.events (2), ElementsAre (Event { "onAutoGainInProgressChanged", "0, true" },
                                                  Event { "onAutoGainInProgressChanged", "0, false" }));
    mounted.kalmora.clock->advance (1min);
    mounted.settle();
    EXPECT_EQ (mounted.listener.events().size(), 2u);
}

TEST (RequestedChanges, AreConfirmedByTheDevicesNotification)
{
    MountedKalmora mounted (Model::Two);
    mounted.handle.setPreampGainForChannel (0, decibels (20)).get();
    mounted.handle.setPreampMuteForChannel (1, true).get();
    mounted.handle.setPhantomPowerForChannel (1, true).get();
    mounted.handle.setDspForChannel (0, true).get();

    EXPECT_THAT (mounted.events (4),
                 ElementsAre (Event { "onPreampGainChanged", "0, " + gainText (decibels (20).toGain()) },
                              Event { "onPreampMuteChanged", "1, true" }, Event { "onPhantomPowerChanged", "1, true" },
                              Event { "onDspChanged", "0, true" }));
}

TEST (RequestedChanges, ABluetoothLevelSetOnTheMixerIsAnnouncedAsTheVolume)
{
    MountedKalmora mounted (Model::Two);
    mounted.handle.setMixerLevel (ada::MixId { 0 }, ada::ChannelId (4), decibels (-10.5)).get();
    EXPECT_THAT (mounted.events (1),
                 ElementsAre (Event { "onMixerLevelChanged", "mix 0, 4, " + gainText (decibels (-11).toGain()) }));
}

} // namespace
