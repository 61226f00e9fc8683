// The Kalmora strategy through the whole stack: device handle, device task thread, strategy, app space,
// USB transport, libusb shim and the emulated units.
#include "StrategyTestSupport.h"

#include <ada/Device.h>
#include <pal/System.h>
#include <testsupport/RecordingDeviceListener.h>

#include <kalmora-emulator/UsbTestBench.h>

#include <gmock/gmock.h>

using namespace kalmora::strategytest;
using namespace std::chrono_literals;

namespace
{

/** Makes a control-protocol device for each platform device, as discovery does, and keeps it. */
class Devices : public Pal::SystemDelegate
{
public:
    // The platform system calls this once for each device it finds. Each device is wrapped at once
    // in a control-protocol device, and the wrapper is kept under the mutex so that all() and
    // clear() on the test thread see a consistent list.
    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        std::lock_guard lock (mutex);
        devices.push_back (std::make_shared<ada::ApxDevice> (std::move (device)));
    }
    // Both answers accept any USB device, so the emulated unit is never filtered out by its
    // product id.
    bool supportsUsb() override { return true; }
    bool supportsUsbDevice (std::uint32_t) override { return true; }

    // Returns a copy taken under the lock, so the caller can index or iterate it without holding
    // the mutex.
    std::vector<std::shared_ptr<ada::ApxDevice>> all()
    {
        std::lock_guard lock (mutex);
        return devices;
    }

    void clear()
    {
        std::lock_guard lock (mutex);
        devices.clear();
    }

private:
    std::mutex mutex;
    std::vector<std::shared_ptr<ada::ApxDevice>> devices;
};

class OverUsb : public testing::TestWithParam<Model>
{
protected:
    // The unit is plugged before the system is created so that discovery finds it. The assertions
    // then require exactly one device, already mounted, before a handle and listener are attached.
    void SetUp() override
    {
        unit.plug();
        system = Pal::System::createSystem (&devices); // mounts the plugged unit before it returns
        ASSERT_EQ (devices.all().size(), 1u);
        device = devices.all().front();
        ASSERT_TRUE (device->isMounted());
        handle = std::make_unique<ada::Device> (device);
        handle->addListener (listener);
    }

    void TearDown() override
    {
        // The handle is null when an assertion in SetUp stopped before creating it, hence the
        // check before detaching the listener.
        if (handle)
            handle->removeListener (listener);
        // The handle is released first, then the system, then the remaining device references, so
        // the device list is emptied last.
        handle.reset();
        system.reset();
        device.reset();
        devices.clear();
    }

    // Members are initialised in declaration order: the clock precedes the behaviour that takes
    // it, and the unit comes from the bench before the firmware and behaviour bind to its
    // emulator.
    std::shared_ptr<emu::behaviour::ManualScheduler> clock = std::make_shared<emu::behaviour::ManualScheduler>();
    emu::UsbTestBench bench;
    emu::UsbKalmora& unit = bench.add ({ .model = GetParam() });
    emu::appspace::AppSpace firmware { unit.emulator() };
    emu::behaviour::DeviceBehaviour behaviour { unit.emulator(), firmware, { clock } };
    Devices devices;
    std::shared_ptr<Pal::System> system;
    std::shared_ptr<ada::ApxDevice> device;
    std::unique_ptr<ada::Device> handle;
    testsupport::RecordingDeviceListener listener;
};

// Every OverUsb case runs once per model.
INSTANTIATE_TEST_SUITE_P (Models, OverUsb, testing::Values (Model::One, Model::Two));

TEST_P (OverUsb, TheDeviceIsMountedWithTheKalmoraStrategy)
{
    EXPECT_EQ (handle->getProductName().get(), GetParam() == Model::One ? "Kalmora One" : "Kalmora Two");
    EXPECT_EQ (handle->getProductId().get(), emu::productIdOf (GetParam()));
    // The firmware version expected here is the one the emulated unit reports for both models.
    EXPECT_EQ (handle->getFirmwareVersion().get(), "1769.0");
}

TEST_P (OverUsb, ARequestedGainIsConfirmedByTheDeviceOverTheInterruptEndpoint)
{
    // 30 dB is sent as a gain; the device confirms it with a single notification that the listener
    // receives as onPreampGainChanged, and the app space then holds stage 30.
    ASSERT_TRUE (handle->setPreampGainForChannel (0, decibels (30)).get());
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (listener.events().front().callback, "onPreampGainChanged");
    EXPECT_EQ (firmware.get ("preampGainStage", { 0 }), 30);
    EXPECT_FLOAT_EQ (handle->getPreampGainForChannel (0).get()->toGain(), decibels (30).toGain());
}

TEST_P (OverUsb, AKnobTurnedOnTheDeviceReachesTheListener)
{
    // The change starts on the device side, so the only route to the listener is the device's
    // notification.
    behaviour.turnGainKnob (0, 12);
    ASSERT_TRUE (listener.waitForEvents (1));
    // The expected gain goes through gainText so that it is formatted the way the recording
    // listener prints floats.
    EXPECT_EQ (listener.events().front().arguments, "0, " + gainText (decibels (12).toGain()));
}

TEST_P (OverUsb, AnAutoGainRunsToCompletion)
{
    // The outcome sets stage 44; starting the run raises one in-progress event, and the rest wait
    // for the clock.
    behaviour.setAutoGainOutcome (0, { 44, 0 });
    ASSERT_TRUE (handle->startAutoGainForChannel (0).get());
    ASSERT_TRUE (listener.waitForEvents (1));

    // Advancing by the default duration ends the run, bringing the total to three events: in
    // progress on, the new gain, and in progress off. They are compared unordered because their
    // arrival order is not fixed.
    clock->advance (emu::behaviour::DeviceBehaviour::defaultAutoGainDuration);
    ASSERT_TRUE (listener.waitForEvents (3));
    EXPECT_THAT (listener.callbackNames(),
                 testing::UnorderedElementsAre ("onAutoGainInProgressChanged", "onPreampGainChanged",
                                                "onAutoGainInProgressChanged"));
    EXPECT_EQ (handle->getAutoGainResultForChannel (0).get(), ada::AutoGainResult::success);
    EXPECT_EQ (firmware.get ("preampGainStage", { 0 }), 44);
}

TEST_P (OverUsb, MetersAreReadAndCleared)
{
    // Peak 1 is set to 0.5; the first read returns it, and the second read returns 0, which shows
    // that a read clears the meters.
    behaviour.setPeak (1, 0.5);
    const auto levels = handle->getMeterLevels().get();
    ASSERT_TRUE (levels);
    ASSERT_EQ (levels->size(), behaviour.numberOfPeaks());
    EXPECT_NEAR ((*levels)[1].level.toGain(), 0.5f, 1e-6);
    EXPECT_EQ (handle->getMeterLevels().get()->at (1).level.toGain(), 0.0f);
}

// The show-mix return into the right side of the show mix, and the last preamp's meter: the highest
// crosspoint and meter position the product's layouts use.
TEST_P (OverUsb, TheHighestCrosspointAndMeterTheLayoutsUseAreOnTheDevice)
{
    // Model Two checks mix 9, input 11 and meter 17; model One checks mix 7, input 7 and meter 12.
    const bool two = GetParam() == Model::Two;
    const int mix = two ? 9 : 7;
    const int input = two ? 11 : 7;
    const std::size_t meter = two ? 17 : 12;

    const auto written = handle->setMixerLevel (ada::MixId { mix }, ada::ChannelId (input), decibels (-6)).get();
    ASSERT_TRUE (written) << errorText (written);
    const auto coefficient = unit.emulator().withState (
        [&] (emu::DeviceState& state)
        { return state.coefficients.at (static_cast<std::size_t> (mix) * state.mixerInputs + input); });
    // 4096 is unity in the stored coefficient: -6 dB is a gain of about 0.5012, which gives about
    // 2053, allowed to be off by one.
    EXPECT_NEAR (coefficient, decibels (-6).toGain() * 4096, 1);
    const auto readBack = handle->getMixerLevel (ada::MixId { mix }, ada::ChannelId (input)).get();
    ASSERT_TRUE (readBack) << errorText (readBack);
    EXPECT_NEAR (readBack->toGain(), decibels (-6).toGain(), 1e-4);

    behaviour.setPeak (meter, 0.5);
    const auto levels = handle->getMeterLevels().get();
    ASSERT_TRUE (levels) << errorText (levels);
    ASSERT_GT (levels->size(), meter);
    EXPECT_NEAR ((*levels)[meter].level.toGain(), 0.5f, 1e-6);
}

TEST_P (OverUsb, FiltersUseTheAudioDevicesSampleRate)
{
    // The filter goes to channel 0 at index 2, the first band behind the compressor, so its five
    // coefficients are elements 0 to 4 of PEQCoeffs. They are computed with the rate the handle
    // reports.
    const ada::filters::Peaking filter { 2000.0f, 1.0f, decibels (3) };
    ASSERT_TRUE (handle->setFilterParametersForChannel (0, 2, filter).get());
    const auto expected = ada::kalmora::calculateCoefficients (
        ada::FilterParameters { filter }, static_cast<double> (handle->getSampleRate().get().value()));
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ (firmware.getField ("PEQCoeffs", { 0 }, "filterCoefficients", i), expected[i]);
    EXPECT_TRUE (handle->getFilterParametersForChannel (0, 2).get());
}

TEST_P (OverUsb, ASampleRateTheAudioSystemRefusesIsAnErrorAtTheHandle)
{
    // 32000 Hz is refused by the audio system, and the nominal rate stays at 48000.
    const auto refused = handle->setSampleRate (32000).get();
    ASSERT_FALSE (refused);
    EXPECT_THAT (errorText (refused), testing::HasSubstr ("no suitable format found for samplerate: 32000"));
    EXPECT_EQ (bench.audio().nominalSampleRate (unit.audio().deviceId()), 48000.0);
}

// As on Linux while nothing has the streams open: their formats can be neither read nor set.
TEST_P (OverUsb, WithClosedStreamsTheRateInEffectIsKeptAndAnyOtherIsRefused)
{
    // Every stream's format property fails as not running. clearCalls then drops earlier calls so
    // that only those made by setSampleRate are recorded.
    for (const auto stream : unit.audio().streamIds())
        bench.audio().failProperty (stream, Pal::audio::selector::virtualFormat, Pal::audio::status::notRunning);
    bench.audio().clearCalls();

    // 48000 is the rate already in effect, so it succeeds without any set call, while 96000 would
    // need a format change and fails.
    const auto kept = handle->setSampleRate (48000).get();
    EXPECT_TRUE (kept) << errorText (kept);
    for (const auto& call : bench.audio().calls())
        EXPECT_NE (call.operation, audiosystem::Operation::set) << "the rate in effect needs no change";

    const auto refused = handle->setSampleRate (96000).get();
    ASSERT_FALSE (refused);
    EXPECT_THAT (errorText (refused), testing::HasSubstr ("Unable to change stream format"));
}

} // namespace
