// The strategy base and its defaults, the change broadcaster, the single-processor firmware update,
// the forwarding decorator and the meter and clock helpers.
#include "ForwardingTable.h"
#include "TestSupport.h"

#include <ada/apx-device/ApxDeviceDecorator.h>
#include <ada/apx-device/ApxDeviceStrategy.h>
#include <ada/apx-device/SingleProcessorDeviceStrategy.h>
#include <ada/apx-device/StrategyHelpers.h>
#include <apx/PalDeviceProxy.h>
#include <testsupport/RecordingDeviceListener.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace apxtest;
using kalmora::emulator::Emulator;
using kalmora::emulator::Model;

namespace
{

/** The smallest device a broadcaster can post to. */
class EventDevice : public ada::Device::Implementation
{
public:
    // Broadcasters post to this sequencer; the tests push tasks onto it and wait with get().
    const utils::TaskSequencer& getTaskSequencer() const override { return sequencer; }
    utils::TaskSequencer sequencer;
};

// Every defaulted operation fails with an error whose text is the operation's own name.
TEST (ApxDeviceStrategy, DefaultsAnswerNotImplementedByNameAndNothingForTheDeviceHooks)
{
    ada::ApxDeviceStrategy strategy { ada::ApxDevice::ChangeBroadcaster() };
    EXPECT_EQ (errorText (strategy.getEsp32FirmwareVersion()), "getEsp32FirmwareVersion");
    EXPECT_EQ (errorText (strategy.setMixerLevel ({}, {}, utils::Level (1.0f))), "setMixerLevel");
    EXPECT_EQ (errorText (strategy.request (std::any())), "request");
    // Metadata and meter read frequency are empty optionals, and the three hooks below return
    // without effect, even for an all-ones mask.
    EXPECT_FALSE (strategy.getMetadata());
    EXPECT_FALSE (strategy.getMeterReadFrequency());
    strategy.initialiseRoutings();
    strategy.userDcpReceived (0xFFFFFFFF);
    strategy.sampleRateChanged();
    // An empty broadcaster silences the event; nothing to wait for.
    strategy.notifyListeners (&ada::DeviceListener::onDspChanged, 0, true);
}

TEST (ChangeBroadcaster, EventsArriveLaterInOrderOnTheDeviceThread)
{
    EventDevice device;
    testsupport::RecordingDeviceListener listener;
    device.addListener (listener);
    // Records the id of the sequencer's thread so that the delivery thread can be checked later.
    const auto deviceThread = device.sequencer.push ([] { return std::this_thread::get_id(); }).get();

    const ada::ApxDevice::ChangeBroadcaster broadcaster (&device);
    // The copy posts to the same device as the original.
    const auto copy = broadcaster;
    bool calledInside = true;
    device.sequencer
        .push (
            [&]
            {
                broadcaster.notifyListeners (&ada::DeviceListener::onDspChanged, 1, true);
                copy.notifyListeners (&ada::DeviceListener::onPhantomPowerChanged, 0, false);
                // Events raised inside a sequencer task have not reached the listener when the
                // task ends, so delivery happens later, not during the notify call.
                calledInside = ! listener.events().empty();
            })
        .get();

    // Waits for both events. Their order then shows that posting keeps the order of the calls.
    ASSERT_TRUE (listener.waitForEvents (2));
    EXPECT_FALSE (calledInside);
    const auto events = listener.events();
    EXPECT_EQ (events[0].callback, "onDspChanged");
    EXPECT_EQ (events[1].callback, "onPhantomPowerChanged");
    EXPECT_EQ (events[0].thread, deviceThread);
    device.removeListener (listener);
}

class SingleProcessorTest : public ::testing::Test
{
protected:
    // The face is initialised before the listener is added; the destructor undoes both steps in
    // reverse order.
    SingleProcessorTest()
    {
        face->initialise();
        device.addListener (listener);
    }

    ~SingleProcessorTest() override
    {
        device.removeListener (listener);
        face->shutdown();
    }

    // Reads the emulator's reset counter so that each update can be checked for whether it reset
    // the unit.
    std::uint32_t resets()
    {
        return emulator.withState ([] (kalmora::emulator::DeviceState& s) { return s.resetCount; });
    }

    // Sets the segment's erase steps to { 0 }, which the update test uses as an erase that never
    // finishes. The change stays in the emulator for later rows.
    void neverFinishErasing (const std::string& segment)
    {
        emulator.withState ([&] (kalmora::emulator::DeviceState& s)
                            { s.segments[static_cast<std::size_t> (s.findSegment (segment))].eraseSteps = { 0 }; });
    }

    // The unit takes the test's 100 bytes as a whole image; anything shorter it refuses to start.
    Emulator emulator { Emulator::Options {
        Model::Two, 9, 1024, {}, kalmora::emulator::FirmwareImage { { 1769, 0 }, 100 } } };
    std::shared_ptr<TestFace> face = std::make_shared<TestFace> (emulator);
    apx::PalDeviceProxy proxy { face };
    EventDevice device;
    testsupport::RecordingDeviceListener listener;
    // The strategy announces results through the broadcaster, so they reach the listener on the
    // device's sequencer.
    ada::SingleProcessorDeviceStrategy strategy { proxy, ada::ApxDevice::ChangeBroadcaster (&device) };
};

TEST_F (SingleProcessorTest, ListsTheDeviceSegmentsInIndexOrder)
{
    std::vector<std::string> names;
    const auto segments = strategy.getFirmwareSegments();
    for (const auto& segment : segments.value())
        names.push_back (segment.name);
    // Expects the three segments in the device's index order, with no ESP32 entry.
    EXPECT_EQ (names, (std::vector<std::string> { "App_Upgrade", "App_Env", "App_Settings" }));
}

TEST_F (SingleProcessorTest, UpdatesResetOnlyAfterTheUpgradeSegmentAndAnnounceTheOutcome)
{
    struct Row
    {
        std::string segment;
        bool eraseHangs;
        std::uint32_t resets;
        std::string event;
    };
    // App_Settings succeeds without a reset. App_Upgrade resets once whether it succeeds or its
    // erase hangs. ESP32 is refused as an invalid index and never resets.
    const std::vector<Row> rows {
        { "App_Settings", false, 0, "onFirmwareUpdateSucceeded App_Settings" },
        { "App_Upgrade", false, 1, "onFirmwareUpdateSucceeded App_Upgrade" },
        { "App_Upgrade", true, 1, "onFirmwareUpdateFailed App_Upgrade, failed to update segment" },
        { "ESP32", false, 0, "onFirmwareUpdateFailed ESP32, invalid segment index" },
    };
    // Each update announces exactly one event, so the expected count grows by one per row.
    std::size_t expectedEvents = 0;
    for (const auto& row : rows)
    {
        if (row.eraseHangs)
            neverFinishErasing (row.segment);
        const auto resetsBefore = resets();

        const auto result =
            strategy.updateFirmwareSegment ({ row.segment }, std::vector<std::byte> (100, std::byte { 1 }));
        // A value is returned exactly when the announced event is a success.
        EXPECT_EQ (result.has_value(), row.event.starts_with ("onFirmwareUpdateSucceeded")) << row.segment;
        EXPECT_EQ (resets() - resetsBefore, row.resets) << row.segment;

        ASSERT_TRUE (listener.waitForEvents (++expectedEvents));
        EXPECT_EQ (listener.events().back().callback + " " + listener.events().back().arguments, row.event);
    }
}

TEST (ApxDeviceDecorator, ForwardsAllButTheCoProcessorVersionLoopbackPairAndSampleRateChange)
{
    struct Inner : ada::ApxDeviceStrategy
    {
        Inner()
            : ada::ApxDeviceStrategy (ada::ApxDevice::ChangeBroadcaster())
        {
        }
        ada::Result<std::string> getProductName() const override { return "inner"; }
        ada::Result<ada::FirmwareVersion> getEsp32FirmwareVersion() const override { return ada::FirmwareVersion {}; }
        ada::Result<bool> getLoopbackMirrorsDirectMonitorMix() const override { return true; }
        std::optional<double> getMeterReadFrequency() const override { return 30.0; }
        void sampleRateChanged() override { ++*sampleRateChanges; }
        void userDcpReceived (std::uint32_t mask) override { *lastMask = mask; }
        // Shared so the test can read them after inner is moved into the decorator.
        std::shared_ptr<int> sampleRateChanges = std::make_shared<int> (0);
        std::shared_ptr<std::uint32_t> lastMask = std::make_shared<std::uint32_t> (0);
    };
    auto inner = std::make_unique<Inner>();
    auto changes = inner->sampleRateChanges;
    auto mask = inner->lastMask;
    ada::ApxDeviceDecorator decorator (std::move (inner), ada::ApxDevice::ChangeBroadcaster());

    EXPECT_EQ (decorator.getProductName(), "inner");
    EXPECT_EQ (decorator.getMeterReadFrequency(), 30.0);
    // The decorator answers these two itself with the default not-implemented text, even though
    // the inner strategy has values for them.
    EXPECT_EQ (errorText (decorator.getEsp32FirmwareVersion()), "getEsp32FirmwareVersion");
    EXPECT_EQ (errorText (decorator.getLoopbackMirrorsDirectMonitorMix()), "getLoopbackMirrorsDirectMonitorMix");
    // sampleRateChanged stops at the decorator, while userDcpReceived below is passed through with
    // its mask.
    decorator.sampleRateChanged();
    EXPECT_EQ (*changes, 0);
    decorator.userDcpReceived (0x400);
    EXPECT_EQ (*mask, 0x400u);
}

TEST (ApxDeviceDecorator, EveryOtherOperationOfTheTableReachesTheWrappedStrategyWithItsArguments)
{
    using namespace forwardingtable;
    // Operations the decorator answers itself; for these, the wrapped strategy must see nothing.
    const std::set<std::string> answeredHere { "getEsp32FirmwareVersion", "getLoopbackMirrorsDirectMonitorMix",
                                               "setLoopbackMirrorsDirectMonitorMix" };
    auto calls = std::make_shared<std::vector<Call>>();
    ada::ApxDeviceDecorator decorator (std::make_unique<RecordingStrategy> (calls),
                                       ada::ApxDevice::ChangeBroadcaster());

    for (const auto& operation : allOperations())
    {
        // Cleared for each operation, so every check sees only the calls of that operation.
        calls->clear();
        const auto answer = operation.callWithSamples (decorator);
        if (answeredHere.contains (operation.name))
        {
            // A locally answered operation returns its own name, the default not-implemented text.
            EXPECT_EQ (answer, operation.name);
            EXPECT_TRUE (calls->empty()) << operation.name;
        }
        else
        {
            EXPECT_EQ (answer, "inner " + operation.name);
            // Exactly one call, to the same operation, with every argument equal to its sample. A
            // dropped, extra, renamed or reordered call fails.
            EXPECT_EQ (*calls, (std::vector<Call> { { operation.name, true } })) << operation.name;
        }
    }
}

// Meters and clocks ---------------------------------------------------------------------------------

TEST (StrategyHelpers, ConversionFactorMapsFullScaleToOneAndRefusesImpossibleResolutions)
{
    // The factor is 1 / (2^bits - 1), so 24 bits give 1 / 16777215, 1 bit gives 1 and 32 bits give
    // 1 / 4294967295.
    EXPECT_FLOAT_EQ (ada::getFloatConversionFactor (24) * 16777215.0f, 1.0f);
    EXPECT_FLOAT_EQ (ada::getFloatConversionFactor (1), 1.0f);
    EXPECT_FLOAT_EQ (ada::getFloatConversionFactor (32) * 4294967295.0f, 1.0f);
    // Resolutions of 0, 33 and 255 bits give a factor of 0, so even a peak of 0xFFFFFFFF maps to
    // silence.
    for (const std::uint8_t bits : { 0, 33, 255 })
    {
        const auto factor = ada::getFloatConversionFactor (bits);
        EXPECT_EQ (factor, 0.0f) << int (bits);
        for (const auto& level : ada::getLevelsFromPeaks ({ 0, 0xFFFFFFFF }, factor))
            EXPECT_EQ (level.toGain(), 0.0f);
    }
}

TEST (StrategyHelpers, MeterLevelsCarryTheChannelsOfTheirRoutes)
{
    using Route = apx::router::Route;
    // Routes 10 to 20, 11 to 21 and 99 to 20, one per level slot in order.
    const apx::router::Router router ({ Route (10, 20), Route (11, 21), Route (99, 20) });
    const std::vector<ada::Channel> inputs { { ada::ChannelId (0), ada::Channel::Type::analogue, 10, "In 1", "1" },
                                             { ada::ChannelId (1), ada::Channel::Type::analogue, 11, "In 2", "2" },
                                             { ada::ChannelId (7), ada::Channel::Type::analogue, 11, "Dup", "" } };
    const std::vector<ada::Channel> outputs { { ada::ChannelId (4), ada::Channel::Type::host, 20, "Out", "" } };

    // Four levels but three routes: the result has one meter per level, and the fourth has no
    // route.
    const auto meters =
        ada::mapMeterLevels ({ utils::Level (0.1f), utils::Level (0.2f), utils::Level (0.3f), utils::Level (0.4f) },
                             router, inputs, outputs);
    ASSERT_EQ (meters.size(), 4u);
    EXPECT_EQ (meters[0], (ada::MeterLevel { ada::ChannelId (0), ada::ChannelId (4), utils::Level (0.1f) }));
    // Route 11 to 21 finds input 1, but no output has port 21, so the destination is empty.
    EXPECT_EQ (meters[1], (ada::MeterLevel { ada::ChannelId (1), ada::ChannelId(), utils::Level (0.2f) }));
    // No input has port 99, so only the output side is named.
    EXPECT_EQ (meters[2], (ada::MeterLevel { ada::ChannelId(), ada::ChannelId (4), utils::Level (0.3f) }));
    EXPECT_EQ (meters[3], (ada::MeterLevel { ada::ChannelId(), ada::ChannelId(), utils::Level (0.4f) }));

    // No levels give no meters, whatever the routes are.
    EXPECT_TRUE (ada::mapMeterLevels ({}, router, inputs, outputs).empty());
}

TEST (StrategyHelpers, MetersFromTheEmulatorAreLevelsBetweenZeroAndOneAndClearTheHeldPeaks)
{
    // The unit takes the test's 100 bytes as a whole image; anything shorter it refuses to start.
    Emulator emulator { Emulator::Options {
        Model::Two, 9, 1024, {}, kalmora::emulator::FirmwareImage { { 1769, 0 }, 100 } } };
    auto face = std::make_shared<TestFace> (emulator);
    face->initialise();
    apx::PalDeviceProxy proxy (face);

    const auto count = proxy.numPeaks();
    ASSERT_GT (count, 2u);
    emulator.withState (
        [] (kalmora::emulator::DeviceState& s)
        {
            // Peak 0 is 2^24 - 1 and peak 1 is 2^23; the test expects these to read as gain 1.0
            // and about 0.5.
            s.peaks[0] = (1u << 24) - 1;
            s.peaks[1] = 1u << 23;
            // Packs 3 above bit 12 and 7 below. The input listed with port 3, channel 2, is what
            // meter 0 must carry as its source.
            s.routes[0][0] = (3u << 12) | 7u;
        });

    // The router is read when its routes can name channels, and only then.
    const auto routerReads = [&emulator]
    {
        return std::ranges::count_if (emulator.commands(), [] (const kalmora::emulator::Request& request)
                                      { return request.category == 3 && request.index == 1; });
    };

    const std::vector<ada::Channel> inputs { { ada::ChannelId (2), ada::Channel::Type::analogue, 3, "In", "" } };
    // Clears the command log so that only this read is counted.
    emulator.clearCommands();
    const auto meters = ada::getMeterLevelsFromDevice (
        proxy, count, ada::getFloatConversionFactor (proxy.peakBitResolution()), inputs, {});
    EXPECT_GE (routerReads(), 1);
    ASSERT_EQ (meters.size(), count);
    EXPECT_FLOAT_EQ (meters[0].level.toGain(), 1.0f);
    EXPECT_NEAR (meters[1].level.toGain(), 0.5f, 1e-6);
    EXPECT_EQ (meters[0].source, ada::ChannelId (2));
    for (const auto& meter : meters)
    {
        EXPECT_GE (meter.level.toGain(), 0.0f);
        EXPECT_LE (meter.level.toGain(), 1.0f);
    }

    // A second read with no channel lists: the first read must have cleared the held peaks, and no
    // channel names are available.
    emulator.clearCommands();
    for (const auto& meter : ada::getMeterLevelsFromDevice (proxy, count, 1.0f, {}, {}))
    {
        EXPECT_EQ (meter.level.toGain(), 0.0f) << "held peaks were not cleared by the read";
        EXPECT_EQ (meter.source, ada::ChannelId());
        EXPECT_EQ (meter.destination, ada::ChannelId());
    }
    // With no channel list the router must not be read at all.
    EXPECT_EQ (routerReads(), 0) << "no channel list to label the meters with, yet the router was read";
    face->shutdown();
}

TEST (StrategyHelpers, ClocksTakeTheLockStateOfTheCurrentSourceOnly)
{
    Emulator emulator;
    auto face = std::make_shared<TestFace> (emulator);
    // Two clocks in the metadata: Internal with id 1 and S/PDIF with id 2.
    apx::metadata::Metadata metadata (
        juce::JSON::parse (juce::String ("{\"") + apx::metadata::deviceSectionKey +
                           R"(": {"clocks": [{"name": "Internal", "id": 1}, {"name": "S/PDIF", "id": 2}]}})"));

    face->clockSource = 2;
    face->clockLocked = false;
    const auto clocks = ada::getClocksFromDevice (*face, metadata);
    ASSERT_EQ (clocks.size(), 2u);
    // Clock 0 is not the current source, so its locked state stays empty. The current clock gets
    // the lock state 0 from the face.
    EXPECT_FALSE (clocks[0].locked);
    EXPECT_EQ (clocks[1].locked, std::optional<std::uint32_t> (0u));
    EXPECT_EQ (ada::getClockSourceFromDevice (*face, metadata)->name, "S/PDIF");

    // Id 9 is not in the metadata, so there is no current source and no clock gets a lock state.
    face->clockSource = 9;
    EXPECT_FALSE (ada::getClockSourceFromDevice (*face, metadata));
    for (const auto& clock : ada::getClocksFromDevice (*face, metadata))
        EXPECT_FALSE (clock.locked);
}

} // namespace
