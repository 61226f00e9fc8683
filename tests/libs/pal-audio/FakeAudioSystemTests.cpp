/*
 * Tests FakeAudioSystem, an in-process audio system whose devices and streams are built from
 * DeviceConfig values. The fixture registers one device with an output and an input stream, then
 * drains its notification queue so every test starts quiet. Tests read properties through the
 * generic helpers, set formats and clock sources, inject failures per selector, and inspect the
 * fake's call log. Listener delivery is checked through ListenerProbe after waitForNotifications:
 * calls are queued and run on the fake's own notification thread, in the order the changes
 * happened.
 */
#include "ListenerProbe.h"
#include "PropertyAddresses.h"

#include "audio-system/FakeAudioSystem.h"

#include <gtest/gtest.h>

namespace
{

using namespace Pal::audio;
using namespace propertyAddresses;
using audiosystem::DeviceConfig;
using audiosystem::FakeAudioSystem;
using audiosystem::Operation;

// Only the identity of these two values matters: they form the device's clock source list, and
// tests move between them.
constexpr std::uint32_t internalClock = 0x01000029;
constexpr std::uint32_t spdifClock = 0x0200002A;

// The output stream starts in the quad format and offers six fixed-rate formats. The input stream
// starts in stereo and offers one range from 44100 to 96000. Both start at 48000, like the device.
DeviceConfig kalmoraTwo()
{
    const auto stereo = makeLinearPcmFormat (48000.0, 2, 24, 4);
    const auto quad = makeLinearPcmFormat (48000.0, 4, 24, 4);

    DeviceConfig config;
    config.name = "Kalmora Two";
    config.manufacturer = "Kalmora";
    config.nominalSampleRate = 48000.0;
    config.clockSources = { internalClock, spdifClock };
    config.clockSource = internalClock;

    // A StreamConfig is the current format followed by the formats the stream accepts. The
    // output's list is filled by the loop below.
    audiosystem::StreamConfig output { quad, {} };
    // Each rate adds a stereo entry and then a quad entry, giving six entries in rate order. That
    // count is what the available-formats size check relies on.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        auto fixed = stereo;
        fixed.sampleRate = rate;
        output.availableFormats.push_back (makeFixedRateFormat (fixed));
        fixed = quad;
        fixed.sampleRate = rate;
        output.availableFormats.push_back (makeFixedRateFormat (fixed));
    }
    // Because this stream offers a range, any rate between the bounds is accepted. The range test
    // relies on this.
    audiosystem::StreamConfig input { stereo, { makeRateRangeFormat (stereo, 44100.0, 96000.0) } };
    config.streams = { output, input };
    return config;
}

// The members initialize in declaration order, so the system exists before the device is added.
// SetUp drains the notification the addition queued, so no setup notification is still pending
// when a test registers listeners.
class FakeAudioSystemTest : public ::testing::Test
{
protected:
    FakeAudioSystem system;
    audiosystem::DeviceIds kalmora = system.addDevice (kalmoraTwo());

    void SetUp() override { ASSERT_TRUE (system.waitForNotifications()); }
};

// Reads each kind of property the device and its streams expose, through the list, string and
// scalar helpers.
TEST_F (FakeAudioSystemTest, AnswersEveryPropertyOfTheRegisteredDevice)
{
    std::vector<ObjectId> devices;
    ASSERT_EQ (getPropertyList (system, systemObject, devicesAddress, devices), status::ok);
    EXPECT_EQ (devices, std::vector { kalmora.device });

    std::string name, maker;
    // Name and manufacturer are answered even with a wildcard scope and element 0.
    ASSERT_EQ (getPropertyString (system, kalmora.device, { selector::name, scope::wildcard, 0 }, name), status::ok);
    ASSERT_EQ (getPropertyString (system, kalmora.device, { selector::manufacturer, scope::wildcard, 0 }, maker),
               status::ok);
    EXPECT_EQ (name, "Kalmora Two");
    EXPECT_EQ (maker, "Kalmora");

    double rate = 0;
    std::uint32_t clock = 0, clockListSize = 0;
    std::vector<std::uint32_t> clocks;
    ASSERT_EQ (getPropertyValue (system, kalmora.device, rateAddress, rate), status::ok);
    ASSERT_EQ (getPropertyValue (system, kalmora.device, clockAddress, clock), status::ok);
    // Two 4-byte clock ids give a data size of 8 bytes.
    ASSERT_EQ (system.getPropertyDataSize (kalmora.device, clockListAddress, clockListSize), status::ok);
    ASSERT_EQ (getPropertyList (system, kalmora.device, clockListAddress, clocks), status::ok);
    EXPECT_EQ (rate, 48000.0);
    EXPECT_EQ (clock, internalClock);
    EXPECT_EQ (clockListSize, 8u);
    EXPECT_EQ (clocks, (std::vector { internalClock, spdifClock }));

    std::vector<ObjectId> streams;
    ASSERT_EQ (getPropertyList (system, kalmora.device, streamsAddress, streams), status::ok);
    ASSERT_EQ (streams, kalmora.streams);
    ASSERT_EQ (streams.size(), 2u);

    std::uint32_t formatSize = 0, availableSize = 0;
    ASSERT_EQ (system.getPropertyDataSize (streams[0], formatAddress, formatSize), status::ok);
    ASSERT_EQ (system.getPropertyDataSize (streams[0], availableAddress, availableSize), status::ok);
    // A basic description takes 40 bytes and a ranged one 56 (the description plus two doubles).
    // The output's six formats therefore report 6 × 56 = 336 bytes.
    EXPECT_EQ (formatSize, 40u);
    EXPECT_EQ (availableSize, 6u * 56u);

    AudioStreamBasicDescription format;
    ASSERT_EQ (getPropertyValue (system, streams[0], formatAddress, format), status::ok);
    EXPECT_EQ (format.channelsPerFrame, 4u);
    std::vector<AudioStreamRangedDescription> available;
    // The second stream is the input, whose single entry is the rate range.
    ASSERT_EQ (getPropertyList (system, streams[1], availableAddress, available), status::ok);
    ASSERT_EQ (available.size(), 1u);
    EXPECT_EQ (available[0].sampleRateRange.maximum, 96000.0);
}

// A missing object gives badObject. A selector the object does not have gives unknownProperty: a
// format on the device, a rate on a stream, a rate on the system object.
TEST_F (FakeAudioSystemTest, UnknownObjectsSelectorsAndSmallBuffersFail)
{
    double rate = 0;
    std::uint32_t clock = 0, size = 0;
    EXPECT_EQ (getPropertyValue (system, 0x7777, rateAddress, rate), status::badObject);
    EXPECT_EQ (system.getPropertyDataSize (kalmora.device, formatAddress, size), status::unknownProperty);
    EXPECT_EQ (system.getPropertyDataSize (kalmora.streams[0], rateAddress, size), status::unknownProperty);
    EXPECT_EQ (system.getPropertyDataSize (systemObject, rateAddress, size), status::unknownProperty);

    // Four bytes cannot hold an 8-byte double, and scalars are all-or-nothing, so the read fails
    // on size.
    size = 4; // a double does not fit
    EXPECT_EQ (system.getPropertyData (kalmora.device, rateAddress, size, &clock), status::badPropertySize);
}

// Setting a stream to a format at a new rate also moves the device's nominal rate, while the other
// stream keeps its own format. Each listener then gets exactly one call, carrying only its own
// address, on the notification thread rather than the caller's.
TEST_F (FakeAudioSystemTest, SettingAStreamFormatSetsTheRateAndNotifiesOnTheNotificationThread)
{
    ListenerProbe deviceProbe, streamProbe;
    ASSERT_EQ (system.addPropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &deviceProbe), status::ok);
    ASSERT_EQ (system.addPropertyListener (kalmora.streams[0], formatAddress, ListenerProbe::proc, &streamProbe),
               status::ok);

    // Stereo at 96000 is among the output's fixed formats, so the set is accepted.
    auto wanted = makeLinearPcmFormat (96000.0, 2, 24, 4);
    ASSERT_EQ (setPropertyValue (system, kalmora.streams[0], formatAddress, wanted), status::ok);

    // Queued, never delivered on the caller: the state is already there.
    EXPECT_EQ (system.nominalSampleRate (kalmora.device), 96000.0);
    EXPECT_EQ (system.streamFormat (kalmora.streams[0]), wanted);
    EXPECT_EQ (system.streamFormat (kalmora.streams[1])->sampleRate, 48000.0);

    // Draining before reading the probes guarantees both queued calls have already run.
    ASSERT_TRUE (system.waitForNotifications());
    const auto deviceCalls = deviceProbe.calls();
    const auto streamCalls = streamProbe.calls();
    ASSERT_EQ (deviceCalls.size(), 1u);
    ASSERT_EQ (streamCalls.size(), 1u);
    EXPECT_EQ (deviceCalls[0].objectId, kalmora.device);
    EXPECT_EQ (deviceCalls[0].addresses, std::vector { rateAddress });
    EXPECT_EQ (deviceCalls[0].thread, system.notificationThreadId());
    EXPECT_NE (deviceCalls[0].thread, std::this_thread::get_id());
    EXPECT_EQ (streamCalls[0].addresses, std::vector { formatAddress });

    // The other stream changing to the same rate changes its format only.
    wanted.sampleRate = 96000.0;
    ASSERT_EQ (setPropertyValue (system, kalmora.streams[1], formatAddress, wanted), status::ok);
    ASSERT_TRUE (system.waitForNotifications());
    EXPECT_EQ (deviceProbe.calls().size(), 1u);

    // The probes are registered as raw client pointers, so they must be removed before they go out
    // of scope.
    system.removePropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &deviceProbe);
    system.removePropertyListener (kalmora.streams[0], formatAddress, ListenerProbe::proc, &streamProbe);
}

// Wildcard listeners on the device and the first stream would hear any change. The test checks
// that failed sets, and sets to the current value, change nothing and queue nothing.
TEST_F (FakeAudioSystemTest, RejectedOrUnchangedSetsLeaveStateAndStaySilent)
{
    ListenerProbe probe;
    const PropertyAddress anything { selector::wildcard, scope::wildcard, element::wildcard };
    system.addPropertyListener (kalmora.device, anything, ListenerProbe::proc, &probe);
    system.addPropertyListener (kalmora.streams[0], anything, ListenerProbe::proc, &probe);

    const auto current = *system.streamFormat (kalmora.streams[0]);
    // The output offers no 88200 format, and no format with 8 channels at any rate.
    const auto notOffered = makeLinearPcmFormat (88200.0, 4, 24, 4);
    const auto wrongChannels = makeLinearPcmFormat (96000.0, 8, 24, 4);
    const std::uint32_t unknownClock = 0x09000000;

    EXPECT_EQ (setPropertyValue (system, kalmora.streams[0], formatAddress, current), status::ok);
    EXPECT_EQ (setPropertyValue (system, kalmora.streams[0], formatAddress, notOffered), status::unsupportedFormat);
    EXPECT_EQ (setPropertyValue (system, kalmora.streams[0], formatAddress, wrongChannels), status::unsupportedFormat);
    // A 4-byte value where a format is expected fails on size before any format check.
    EXPECT_EQ (setPropertyValue (system, kalmora.streams[0], formatAddress, std::uint32_t (0)),
               status::badPropertySize);
    // Setting the clock source it already has succeeds but stays silent.
    EXPECT_EQ (setPropertyValue (system, kalmora.device, clockAddress, internalClock), status::ok);
    EXPECT_EQ (setPropertyValue (system, kalmora.device, clockAddress, unknownClock), status::illegalOperation);
    // The device's rate cannot be set directly; it only follows a stream format change, as the
    // previous test shows.
    EXPECT_EQ (setPropertyValue (system, kalmora.device, rateAddress, 96000.0), status::illegalOperation);
    EXPECT_EQ (setPropertyValue (system, 0x7777, clockAddress, internalClock), status::badObject);

    ASSERT_TRUE (system.waitForNotifications());
    EXPECT_TRUE (probe.calls().empty());
    EXPECT_EQ (system.streamFormat (kalmora.streams[0]), current);
    EXPECT_EQ (system.clockSource (kalmora.device), internalClock);
    EXPECT_EQ (system.nominalSampleRate (kalmora.device), 48000.0);

    system.removePropertyListener (kalmora.device, anything, ListenerProbe::proc, &probe);
    system.removePropertyListener (kalmora.streams[0], anything, ListenerProbe::proc, &probe);
}

// 88200 lies inside the input's range and is accepted, which also moves the device rate. 192000
// lies outside it, so the rate stays at 88200.
TEST_F (FakeAudioSystemTest, RangeFormatsAcceptRatesWithinTheRange)
{
    auto wanted = makeLinearPcmFormat (88200.0, 2, 24, 4);
    EXPECT_EQ (setPropertyValue (system, kalmora.streams[1], formatAddress, wanted), status::ok);
    wanted.sampleRate = 192000.0;
    EXPECT_EQ (setPropertyValue (system, kalmora.streams[1], formatAddress, wanted), status::unsupportedFormat);
    EXPECT_EQ (system.nominalSampleRate (kalmora.device), 88200.0);
}

// Silencing affects only clock source sets made through setPropertyData. A change made with
// changeClockSource on the device side still reaches listeners, so the probe's count climbs to
// two.
TEST_F (FakeAudioSystemTest, ClockSourceSetsNotifyUnlessSilenced)
{
    ListenerProbe probe;
    system.addPropertyListener (kalmora.device, clockAddress, ListenerProbe::proc, &probe);

    ASSERT_EQ (setPropertyValue (system, kalmora.device, clockAddress, spdifClock), status::ok);
    ASSERT_TRUE (system.waitForNotifications());
    ASSERT_EQ (probe.calls().size(), 1u);
    EXPECT_EQ (probe.calls()[0].addresses, std::vector { clockAddress });

    system.setClockSourceChangesSilent (kalmora.device, true);
    ASSERT_EQ (setPropertyValue (system, kalmora.device, clockAddress, internalClock), status::ok);
    ASSERT_TRUE (system.waitForNotifications());
    EXPECT_EQ (probe.calls().size(), 1u);
    EXPECT_EQ (system.clockSource (kalmora.device), internalClock);

    // A change on the device itself is still heard.
    system.changeClockSource (kalmora.device, spdifClock);
    ASSERT_TRUE (probe.waitForCalls (2));

    system.removePropertyListener (kalmora.device, clockAddress, ListenerProbe::proc, &probe);
}

// Each device addition and each successful removal queues one device-list notification on the
// system object. Even though the listener was registered with wildcards, the call carries the
// concrete global/main address.
TEST_F (FakeAudioSystemTest, AddingAndRemovingDevicesNotifiesTheDeviceList)
{
    ListenerProbe probe;
    ASSERT_EQ (system.addPropertyListener (systemObject, devicesListener, ListenerProbe::proc, &probe), status::ok);

    auto twin = kalmoraTwo();
    twin.manufacturer = "Other";
    const auto second = system.addDevice (twin);
    ASSERT_TRUE (probe.waitForCalls (1));
    EXPECT_EQ (system.devices(), (std::vector { kalmora.device, second.device }));

    ASSERT_TRUE (system.removeDevice (kalmora.device));
    // Removing an id that is already gone returns false, and the later count of two shows it
    // queued nothing.
    EXPECT_FALSE (system.removeDevice (kalmora.device));
    ASSERT_TRUE (probe.waitForCalls (2));
    // Draining the queue makes sure no third call can still arrive after the count is taken.
    ASSERT_TRUE (system.waitForNotifications());

    const auto calls = probe.calls();
    ASSERT_EQ (calls.size(), 2u);
    for (const auto& call : calls)
    {
        EXPECT_EQ (call.objectId, systemObject);
        EXPECT_EQ (call.addresses,
                   (std::vector { PropertyAddress { selector::devices, scope::global, element::main } }));
        EXPECT_EQ (call.thread, system.notificationThreadId());
    }

    double rate = 0;
    // Removing the device removes its streams too, so both kinds of id now answer badObject.
    EXPECT_EQ (getPropertyValue (system, kalmora.device, rateAddress, rate), status::badObject);
    EXPECT_EQ (getPropertyValue (system, kalmora.streams[0], formatAddress, rate), status::badObject);

    // Ids are never handed out again, so a stale id cannot reach a newcomer.
    const auto third = system.addDevice (kalmoraTwo());
    EXPECT_NE (third.device, kalmora.device);
    EXPECT_NE (third.device, kalmora.streams[0]);

    system.removePropertyListener (systemObject, devicesListener, ListenerProbe::proc, &probe);
}

// failProperty makes the chosen operations on one object and selector return the given status,
// chosen through a bitmask of operations. Other operations on the same selector are unaffected,
// and passing status ok brings the rate read back.
TEST_F (FakeAudioSystemTest, FailureKnobFailsTheChosenOperationsUntilCleared)
{
    double rate = 0;
    std::uint32_t size = 0;
    ListenerProbe probe;

    system.failProperty (kalmora.device, selector::nominalSampleRate, status::badDevice,
                         std::uint32_t (Operation::get));
    EXPECT_EQ (getPropertyValue (system, kalmora.device, rateAddress, rate), status::badDevice);
    EXPECT_EQ (system.getPropertyDataSize (kalmora.device, rateAddress, size), status::ok);
    EXPECT_EQ (system.addPropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &probe), status::ok);

    system.failProperty (kalmora.device, selector::clockSources, status::unknownProperty,
                         std::uint32_t (Operation::getSize));
    EXPECT_EQ (system.getPropertyDataSize (kalmora.device, clockListAddress, size), status::unknownProperty);

    // Two operations are combined into one mask by OR.
    system.failProperty (kalmora.device, selector::clockSource, status::illegalOperation,
                         std::uint32_t (Operation::set) | std::uint32_t (Operation::addListener));
    EXPECT_EQ (setPropertyValue (system, kalmora.device, clockAddress, spdifClock), status::illegalOperation);
    EXPECT_EQ (system.addPropertyListener (kalmora.device, clockAddress, ListenerProbe::proc, &probe),
               status::illegalOperation);
    // The failed set left the clock source where it was.
    EXPECT_EQ (system.clockSource (kalmora.device), internalClock);

    system.failProperty (kalmora.device, selector::nominalSampleRate, status::ok);
    EXPECT_EQ (getPropertyValue (system, kalmora.device, rateAddress, rate), status::ok);
    EXPECT_EQ (rate, 48000.0);

    system.removePropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &probe);
}

// The call log keeps one entry per call, with its operation, object and address, in call order.
// clearCalls drops the setup's entries first. The total of three shows that getPropertyValue
// issued a single get.
TEST_F (FakeAudioSystemTest, RecordsEveryCallWithItsAddress)
{
    system.clearCalls();
    double rate = 0;
    ListenerProbe probe;
    getPropertyValue (system, kalmora.device, rateAddress, rate);
    system.addPropertyListener (systemObject, devicesListener, ListenerProbe::proc, &probe);
    system.removePropertyListener (systemObject, devicesListener, ListenerProbe::proc, &probe);

    const auto calls = system.calls();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].operation, Operation::get);
    EXPECT_EQ (calls[0].address, rateAddress);
    EXPECT_EQ (calls[1].operation, Operation::addListener);
    EXPECT_EQ (calls[1].objectId, systemObject);
    EXPECT_EQ (calls[1].address.scope, scope::wildcard);
    EXPECT_EQ (calls[1].address.element, element::wildcard);
    EXPECT_EQ (calls[2].operation, Operation::removeListener);
}

// A listener is identified by its proc and client pair. Adding the same pair twice keeps one
// registration and one removal ends it, so a second removal fails, while the other client is
// unaffected.
TEST_F (FakeAudioSystemTest, ListenersAreIdentifiedByProcAndClient)
{
    ListenerProbe first, second;
    ASSERT_EQ (system.addPropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &first), status::ok);
    ASSERT_EQ (system.addPropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &first), status::ok);
    ASSERT_EQ (system.addPropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &second), status::ok);

    // changeSampleRate is a change made on the device side, not a property set.
    system.changeSampleRate (kalmora.device, 96000.0);
    ASSERT_TRUE (system.waitForNotifications());
    EXPECT_EQ (first.calls().size(), 1u); // added twice, registered once
    EXPECT_EQ (second.calls().size(), 1u);

    ASSERT_EQ (system.removePropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &first), status::ok);
    EXPECT_NE (system.removePropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &first), status::ok);

    system.changeSampleRate (kalmora.device, 44100.0);
    ASSERT_TRUE (system.waitForNotifications());
    EXPECT_EQ (first.calls().size(), 1u);
    EXPECT_EQ (second.calls().size(), 2u);

    system.removePropertyListener (kalmora.device, rateAddress, ListenerProbe::proc, &second);
}

// One wildcard probe on all three objects shows the delivery order for a device-side rate change:
// each stream's format in stream order, then the device's rate, then the later clock change.
TEST_F (FakeAudioSystemTest, NotificationsArriveInTheOrderOfTheChanges)
{
    ListenerProbe probe;
    const PropertyAddress anything { selector::wildcard, scope::wildcard, element::wildcard };
    for (const auto id : { kalmora.device, kalmora.streams[0], kalmora.streams[1] })
        system.addPropertyListener (id, anything, ListenerProbe::proc, &probe);

    system.changeSampleRate (kalmora.device, 96000.0);
    system.changeClockSource (kalmora.device, spdifClock);
    ASSERT_TRUE (system.waitForNotifications());

    std::vector<std::pair<ObjectId, FourCharCode>> heard;
    for (const auto& call : probe.calls())
        heard.emplace_back (call.objectId, call.addresses.at (0).selector);
    const std::vector<std::pair<ObjectId, FourCharCode>> expected {
        { kalmora.streams[0], selector::virtualFormat },
        { kalmora.streams[1], selector::virtualFormat },
        { kalmora.device, selector::nominalSampleRate },
        { kalmora.device, selector::clockSource },
    };
    EXPECT_EQ (heard, expected);

    for (const auto id : { kalmora.device, kalmora.streams[0], kalmora.streams[1] })
        system.removePropertyListener (id, anything, ListenerProbe::proc, &probe);
}

} // namespace
