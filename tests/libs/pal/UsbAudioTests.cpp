/*
 * Tests the audio side of USB devices against the fake audio system. A plugged unit is bound to
 * its own audio device, the rate and clock sources are read at mount, and rate and clock-source
 * changes go through stream formats to the emulator and the delegate. Failure paths are covered
 * too: unreadable formats or stream lists, refused properties, notifications that never arrive,
 * and a device that is shut down. UsbAudioTest uses patient timing and adds plugAndMount.
 * UsbClockSourceWaitRunsOutTest shortens only the clock-source wait.
 */
#include "UsbTestSupport.h"

#include <gmock/gmock.h>

using namespace usbtest;
using kalmora::emulator::AudioFace;
using Pal::audio::makeFixedRateFormat;
using Pal::audio::makeLinearPcmFormat;
using Pal::audio::makeRateRangeFormat;
using testing::Contains;
using testing::IsEmpty;
using testing::Not;

namespace
{

namespace selector = Pal::audio::selector;

// True when any call the fake audio system recorded sets the given selector. Tests clear the calls
// first, so only what follows is seen.
bool setCallOf (const audiosystem::FakeAudioSystem& audio, Pal::audio::FourCharCode which)
{
    return std::ranges::any_of (audio.calls(), [&] (const audiosystem::Call& c)
                                { return c.operation == audiosystem::Operation::set && c.address.selector == which; });
}

class UsbAudioTest : public UsbSystemTest
{
protected:
    explicit UsbAudioTest (Pal::UsbTiming timing = patientTiming())
        : UsbSystemTest (timing)
    {
    }

    /** Plugs a unit and returns its mounted device. */
    std::shared_ptr<Pal::USBDevice> plugAndMount (UsbKalmora& unit, std::size_t index = 0)
    {
        // A unit plugged before the system starts is found at startup; once the system is running,
        // the same call relies on hot-plug. The index picks the nth device to mount.
        unit.plug();
        if (! system)
            startSystem();
        return mountedDevice (index);
    }
};

TEST_F (UsbAudioTest, InitialisationReadsRateClockAndClockSources)
{
    auto& unit = bench.add ({ .model = Model::Two });
    const auto device = plugAndMount (unit);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getSampleRate(), 48000u);
    EXPECT_EQ (device->getClockSource(), AudioFace::clockSourceId (1));
    EXPECT_EQ (device->getClockSources(),
               (std::vector<std::uint32_t> { AudioFace::clockSourceId (1), AudioFace::clockSourceId (2) }));
    // canSampleRate throws for a mounted USB device, even for the rate in effect.
    EXPECT_THROW (device->canSampleRate (48000), std::runtime_error);
}

TEST_F (UsbAudioTest, OnlyTheAudioDeviceOfTheSameMakerIsTaken)
{
    // The decoy copies the One's default audio config and its name and differs only in
    // manufacturer, so only the maker check can tell it apart from the unit's own device.
    auto decoy = AudioFace::defaultsFor (Model::One).config;
    decoy.name = "Kalmora One";
    decoy.manufacturer = "Someone Else";
    const auto decoyId = bench.audio().addDevice (decoy).device;

    auto& unit = bench.add();
    const auto device = plugAndMount (unit);
    ASSERT_NE (device, nullptr);
    EXPECT_NE (device->getAudioObjectId(), decoyId);
    EXPECT_EQ (device->getAudioObjectId(), unit.audio().deviceId());
}

TEST_F (UsbAudioTest, TwoIdenticalUnitsBindToTwoAudioDevices)
{
    auto& first = bench.add();
    // The two units differ only in serial number. Waiting for the second unit's mount means both
    // are bound before their ids are compared.
    auto& second = bench.add ({ .serialNumber = 777 });
    first.plug();
    second.plug();
    startSystem();
    ASSERT_TRUE (journal.waitFor ("unit 1 mount"));

    const auto a = delegate.usbDevice (0);
    const auto b = delegate.usbDevice (1);
    ASSERT_NE (a->getAudioObjectId(), 0u);
    ASSERT_NE (b->getAudioObjectId(), 0u);
    EXPECT_NE (a->getAudioObjectId(), b->getAudioObjectId());

    // A rate change on one unit leaves the other's audio device alone.
    a->setSampleRate (96000);
    ASSERT_TRUE (journal.waitFor ("unit 0 sampleRateChanged"));
    EXPECT_EQ (bench.audio().nominalSampleRate (a->getAudioObjectId()), 96000.0);
    EXPECT_EQ (bench.audio().nominalSampleRate (b->getAudioObjectId()), 48000.0);
    EXPECT_EQ (b->getSampleRate(), 48000u);
}

TEST_F (UsbAudioTest, AudioDeviceThatShowsUpDuringTheWaitIsFound)
{
    // The system is already running and the unit has no audio device, so binding cannot happen at
    // plug time.
    startSystem();
    auto& unit = bench.add ({ .withAudioDevice = false });
    unit.plug();

    // Hand-off: the device now waits for the device list to change.
    ASSERT_TRUE (waitUntil (
        [&]
        {
            return std::ranges::any_of (bench.audio().calls(),
                                        [] (const audiosystem::Call& c)
                                        {
                                            return c.operation == audiosystem::Operation::addListener &&
                                                   c.objectId == Pal::audio::systemObject &&
                                                   c.address.selector == selector::devices;
                                        });
        }));
    // The audio device is added only after the device has registered a listener on the system
    // object's device list, so the test exercises the listener path rather than an early lookup.
    unit.audio().add();
    const auto device = mountedDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getAudioObjectId(), unit.audio().deviceId());
}

TEST_F (UsbAudioTest, SampleRateChangeReachesStreamsDeviceEmulatorAndDelegate)
{
    auto& unit = bench.add ({ .model = Model::Two });
    const auto device = plugAndMount (unit);

    device->setSampleRate (96000);
    ASSERT_TRUE (journal.waitFor ("unit 0 sampleRateChanged"));
    EXPECT_EQ (device->getSampleRate(), 96000u);
    // Every stream of the unit must now run at the new rate.
    for (const auto stream : unit.audio().streamIds())
    {
        const auto format = bench.audio().streamFormat (stream);
        ASSERT_TRUE (format.has_value());
        EXPECT_EQ (format->sampleRate, 96000.0);
        // The output stream offers 4 and 2 channels; the wider one is chosen.
        EXPECT_EQ (format->channelsPerFrame, 4u);
        EXPECT_EQ (format->bitsPerChannel, 24u);
    }
    // The emulator learns of the new rate only through the audio system's notifications, so those
    // are drained before its state is read.
    ASSERT_TRUE (bench.audio().waitForNotifications());
    EXPECT_EQ (unit.emulator().withState ([] (auto& s) { return s.sampleRate; }), 96000.0);
}

TEST_F (UsbAudioTest, SampleRateAlreadySetChangesNothing)
{
    auto& unit = bench.add();
    const auto device = plugAndMount (unit);
    bench.audio().clearCalls();
    device->setSampleRate (48000);
    // Asking for the rate already in effect sets no stream format.
    EXPECT_FALSE (setCallOf (bench.audio(), selector::virtualFormat));
}

// As on Linux while nothing has the streams open: their formats cannot be read or set.
TEST_F (UsbAudioTest, StreamsWhoseFormatCannotBeReadRunAtTheDeviceRate)
{
    auto& unit = bench.add();
    const auto device = plugAndMount (unit);
    for (const auto stream : unit.audio().streamIds())
        bench.audio().failProperty (stream, selector::virtualFormat, Pal::audio::status::notRunning);
    bench.audio().clearCalls();

    // The rate in effect succeeds without touching any format; any other rate throws because no
    // format can be set.
    EXPECT_NO_THROW (device->setSampleRate (48000));
    EXPECT_FALSE (setCallOf (bench.audio(), selector::virtualFormat));
    EXPECT_THROW (device->setSampleRate (96000), std::runtime_error);
}

TEST_F (UsbAudioTest, WithoutAReadableStreamListOnlyTheRateInEffectSucceeds)
{
    auto& unit = bench.add();
    const auto device = plugAndMount (unit);
    bench.audio().failProperty (unit.audio().deviceId(), selector::streams, Pal::audio::status::badDevice);

    EXPECT_NO_THROW (device->setSampleRate (48000));
    try
    {
        device->setSampleRate (96000);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_THAT (e.what(), testing::StartsWith ("Unable to read the device's streams: "));
    }
    // The failed change leaves the device's nominal rate as it was.
    EXPECT_EQ (bench.audio().nominalSampleRate (unit.audio().deviceId()), 48000.0);
}

TEST_F (UsbAudioTest, RateNoStreamOffersIsRefused)
{
    auto& unit = bench.add();
    const auto device = plugAndMount (unit);
    try
    {
        device->setSampleRate (32000);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        // No stream offers 32000 Hz, so the request fails with the rate in its message and the
        // rate in effect stays as it was.
        EXPECT_STREQ (e.what(), "Error no suitable format found for samplerate: 32000");
    }
    EXPECT_EQ (device->getSampleRate(), 48000u);
}

TEST_F (UsbAudioTest, RangeFormatsMatchRatesWithinTheirLimitsOnly)
{
    // One stream offering any rate from 44.1 to 96 kHz at 2 channels, and 48 kHz only at 8 channels.
    auto audio = AudioFace::defaultsFor (Model::One);
    audiosystem::StreamConfig stream;
    stream.format = makeLinearPcmFormat (48000.0, 2, 24, 4);
    stream.availableFormats = { makeRateRangeFormat (makeLinearPcmFormat (0.0, 2, 24, 4), 44100.0, 96000.0),
                                makeFixedRateFormat (makeLinearPcmFormat (48000.0, 8, 24, 4)) };
    audio.config.streams = { stream };
    auto& unit = bench.add ({ .audio = audio });
    const auto device = plugAndMount (unit);
    const auto streamId = unit.audio().streamIds().at (0);

    device->setSampleRate (88200);
    // 88200 Hz falls inside the 44.1–96 kHz range, so the 2-channel range format is chosen. The
    // 8-channel format is fixed at 48 kHz and cannot match. 192000 Hz lies above the range and is
    // refused.
    EXPECT_EQ (bench.audio().streamFormat (streamId)->sampleRate, 88200.0);
    EXPECT_EQ (bench.audio().streamFormat (streamId)->channelsPerFrame, 2u);
    EXPECT_THROW (device->setSampleRate (192000), std::runtime_error);
}

TEST_F (UsbAudioTest, ClockSourceIsChosenByTheNumberInItsTopByte)
{
    auto& unit = bench.add ({ .model = Model::Two });
    const auto device = plugAndMount (unit);

    // Number 2 selects the source whose id is AudioFace::clockSourceId(2).
    device->setClockSource (2);
    ASSERT_TRUE (journal.waitFor ("unit 0 clockSourceChanged"));
    EXPECT_EQ (device->getClockSource(), AudioFace::clockSourceId (2));
    // The emulated device relocks to the new source and says so.
    ASSERT_TRUE (journal.waitFor ("unit 0 clockLockChanged"));
    EXPECT_EQ (unit.emulator().withState ([] (auto& s) { return s.clockSource; }), AudioFace::clockSourceId (2));

    // The current number sets nothing; an unknown one falls back to the first of the list.
    bench.audio().clearCalls();
    device->setClockSource (2);
    EXPECT_FALSE (setCallOf (bench.audio(), selector::clockSource));
    device->setClockSource (7);
    // The count of 2 is needed because the first change already logged one clockSourceChanged.
    ASSERT_TRUE (journal.waitFor ("unit 0 clockSourceChanged", 2));
    EXPECT_EQ (device->getClockSource(), AudioFace::clockSourceId (1));
}

/** The wait for a clock source change to be reported is the only one that may run out. */
class UsbClockSourceWaitRunsOutTest : public UsbAudioTest
{
protected:
    static Pal::UsbTiming timing()
    {
        auto t = patientTiming();
        // Only the clock-source wait takes the bench's fast value; every other wait stays patient.
        t.clockSourceTimeout = UsbTestBench::fastTiming().clockSourceTimeout;
        return t;
    }

    UsbClockSourceWaitRunsOutTest()
        : UsbAudioTest (timing())
    {
    }
};

TEST_F (UsbClockSourceWaitRunsOutTest, ClockSourceChangeNeverReportedReturnsWithoutError)
{
    auto& unit = bench.add ({ .model = Model::Two });
    const auto device = plugAndMount (unit);
    bench.audio().setClockSourceChangesSilent (unit.audio().deviceId(), true);

    // When the change is never reported, setClockSource waits out its timeout and returns. The
    // cached source stays unchanged and the delegate is not told.
    EXPECT_NO_THROW (device->setClockSource (2));
    EXPECT_EQ (device->getClockSource(), AudioFace::clockSourceId (1));
    EXPECT_EQ (journal.count ("unit 0 clockSourceChanged"), 0u);
}

TEST_F (UsbAudioTest, ClockSourceTheSystemRefusesIsAnError)
{
    auto& unit = bench.add ({ .model = Model::Two });
    const auto device = plugAndMount (unit);
    // The failure applies only to set operations, so reading the clock source still works.
    bench.audio().failProperty (unit.audio().deviceId(), selector::clockSource, Pal::audio::status::illegalOperation,
                                static_cast<std::uint32_t> (audiosystem::Operation::set));
    try
    {
        device->setClockSource (2);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "Unable to change clock source: nope");
    }
}

TEST_F (UsbAudioTest, UnreadableRateAfterAChangeIsLoggedAndNotReported)
{
    auto& unit = bench.add ({ .model = Model::Two });
    const auto device = plugAndMount (unit);
    bench.audio().failProperty (unit.audio().deviceId(), selector::nominalSampleRate, Pal::audio::status::badDevice,
                                static_cast<std::uint32_t> (audiosystem::Operation::get));
    // The rate change comes from the audio system, not from the device. Reading the new rate then
    // fails, so the error is only logged, the cached 48000 Hz stays, and the delegate hears
    // nothing.
    bench.audio().changeSampleRate (unit.audio().deviceId(), 44100.0);
    ASSERT_TRUE (bench.audio().waitForNotifications());
    EXPECT_TRUE (log->contains ("Error getting audio properties from device"));
    EXPECT_EQ (journal.count ("unit 0 sampleRateChanged"), 0u);
    EXPECT_EQ (device->getSampleRate(), 48000u);
}

TEST_F (UsbAudioTest, ShutDownDeviceIsDetachedFromItsAudioDevice)
{
    auto& unit = bench.add();
    const auto device = plugAndMount (unit);
    const auto audioId = device->getAudioObjectId();
    // Only the USB side goes away; the audio device stays in the fake audio system.
    unit.usb().unplug(); // the audio device stays
    ASSERT_TRUE (journal.waitFor ("removed"));

    // The shut-down device drops its audio object id, refuses both setters, and ignores later
    // changes on its old audio device.
    EXPECT_EQ (device->getAudioObjectId(), 0u);
    EXPECT_THROW (device->setSampleRate (96000), std::runtime_error);
    EXPECT_THROW (device->setClockSource (1), std::runtime_error);
    bench.audio().changeSampleRate (audioId, 96000.0);
    ASSERT_TRUE (bench.audio().waitForNotifications());
    EXPECT_EQ (journal.count ("unit 0 sampleRateChanged"), 0u);

    // The same audio device is free for the unit when it comes back.
    unit.usb().plug();
    // The unit comes back as a new device object, the second to mount, and binds to the same audio
    // device again.
    const auto again = mountedDevice (1);
    ASSERT_NE (again, nullptr);
    EXPECT_EQ (again->getAudioObjectId(), audioId);
}

} // namespace
