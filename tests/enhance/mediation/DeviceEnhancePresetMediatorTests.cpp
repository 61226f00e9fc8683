// The enhance mediators over a fake device: what they read when built, what each edit and each target
// change sends, and the whole preset sent after a preset switch.
#include <enhance/mediation/DeviceEnhancePresetMediator.h>

#include <enhance/DeviceFilters.h>

#include "BandLevels.h"

#include <testsupport/FakeDevice.h>
#include <testsupport/LogCapture.h>
#include <testsupport/RecordingModelListener.h>

#include <ada/KalmoraProducts.h>
#include <utils/Decibels.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using kalmora::EnhancePresetModel;
using kalmora::KalmoraDevice;
using kalmora::Model;
using kalmora::PreampRole;
using kalmora::autoGain::Target;
using kalmora::enhance::EqBand;
using kalmora::enhance::RumbleReduction;
using ::testing::UnorderedElementsAre;
using testsupport::FakeDevice;
using testsupport::FakeDeviceCall;

// value() throws for a percent that create refuses, so callers pass only amounts from 0 to 100.
kalmora::enhance::CompressionAmount amount (float percent)
{
    return kalmora::enhance::CompressionAmount::create (percent).value();
}

// Builds a level from decibels, for example 4.0 → about 1.585.
utils::Level decibels (double value)
{
    return utils::Level (utils::decibelsToGain (value));
}

double decibelsOf (utils::Level level)
{
    return utils::gainToDecibels (level.toGain());
}

/** A call written compactly, for comparing a whole list at once. */
std::string describe (const FakeDeviceCall& call)
{
    // The arguments are held in a std::any, so each tuple shape a fake operation records is tried
    // in turn. A call with none of these shapes is described by its operation name alone.
    std::string text = call.operation;

    if (const auto* channel = std::any_cast<std::tuple<int>> (&call.arguments))
        return text + " " + std::to_string (std::get<0> (*channel));

    if (const auto* two = std::any_cast<std::tuple<int, int>> (&call.arguments))
        return text + " " + std::to_string (std::get<0> (*two)) + "," + std::to_string (std::get<1> (*two));

    // Only the channel and section numbers are printed. Which filter or compressor settings were
    // sent must be checked separately, for example with filterOf.
    if (const auto* filter = std::any_cast<std::tuple<int, int, ada::FilterParameters>> (&call.arguments))
        return text + " " + std::to_string (std::get<0> (*filter)) + "," + std::to_string (std::get<1> (*filter));

    if (const auto* dynamics = std::any_cast<std::tuple<int, int, ada::DynamicsParameters>> (&call.arguments))
        return text + " " + std::to_string (std::get<0> (*dynamics)) + "," + std::to_string (std::get<1> (*dynamics));

    return text;
}

// Keeps the calls in their recorded order, so a whole list can be compared with one EXPECT_EQ.
std::vector<std::string> describe (const std::vector<FakeDeviceCall>& calls)
{
    std::vector<std::string> texts;
    for (const auto& call : calls)
        texts.push_back (describe (call));

    return texts;
}

// Takes the filter, the third argument of a call recorded as (channel, section, filter).
ada::FilterParameters filterOf (const FakeDeviceCall& call)
{
    return std::get<2> (call.argumentsAs<int, int, ada::FilterParameters>());
}

/** A filter with its gain in decibels rounded to a hundredth, so that gains that went through the tree
    compare with the ones written here. */
struct FilterShape
{
    std::string type;
    float frequency;
    float q;
    // Rounded to two decimals by shapeOf. For example, a gain that comes back as 2.0000001 dB
    // compares equal to 2.0.
    double gainDecibels;

    bool operator== (const FilterShape&) const = default;
};

// Lets gtest print a shape readably when a comparison fails.
void PrintTo (const FilterShape& shape, std::ostream* stream)
{
    *stream << shape.type << " " << shape.frequency << " Hz q " << shape.q << " " << shape.gainDecibels << " dB";
}

FilterShape shapeOf (const ada::FilterParameters& filter)
{
    const auto rounded = [] (utils::Level level) { return std::round (decibelsOf (level) * 100.0) / 100.0; };

    if (const auto* peaking = std::get_if<ada::filters::Peaking> (&filter))
        return { "peaking", peaking->frequency, peaking->q, rounded (peaking->gain) };

    if (const auto* shelf = std::get_if<ada::filters::HighShelf> (&filter))
        return { "high shelf", shelf->frequency, shelf->q, rounded (shelf->gain) };

    // A high-pass filter has no gain, so its shape carries 0 dB. Any other alternative makes
    // std::get throw, failing the test.
    const auto& highPass = std::get<ada::filters::HighPass> (filter);
    return { "high pass", highPass.frequency, highPass.q, 0.0 };
}

/** A model with a known Kalmora One or Two and the product device over a fake one. The fake's record
    starts empty once the product device is built. */
class EnhanceMediationTest : public testing::Test
{
protected:
    // deviceState runs inside the fake's state lock after the product id is set, so it can change
    // that id as well as seed indices, filters and compressor settings.
    void connect (std::uint32_t productId, std::function<void (FakeDevice::State&)> deviceState = {})
    {
        fake->withState (
            [&] (FakeDevice::State& state)
            {
                state.productId = productId;
                if (deviceState)
                    deviceState (state);
            });

        // The model must know the device and its specification before the product device and any
        // mediator are built over it.
        model.addDevice ({});
        model.setDeviceSpecification (testsupport::specificationFor (productId));
        // emplace destroys any product device built earlier in the same test before building the
        // new one over the current handle.
        device.emplace (handle, kalmora::enhance::filterPresetForDeviceIndex);
        // The meter poll reads on the device's thread by itself; these tests follow the filters alone.
        device->stopMetering();
        clearCalls();
    }

    // Empties both the recorded calls and the operation log, so each following check sees only the
    // calls made after this point.
    void clearCalls()
    {
        fake->withState (
            [] (FakeDevice::State& state)
            {
                state.calls.clear();
                state.operationLog.clear();
            });
    }

    // value() throws when the model has no preset for that role and index, for example a guest on
    // a Kalmora One.
    EnhancePresetModel presetModel (PreampRole role, int index) const
    {
        return model.getEnhancePresetModel (role, index).value();
    }

    // The fake is shared between this fixture and the ada::Device handle, so the test can seed and
    // inspect what the product device talks to.
    std::shared_ptr<FakeDevice> fake = std::make_shared<FakeDevice>();
    ada::Device handle { fake };
    Model model;
    std::optional<KalmoraDevice> device;
};

//==============================================================================
using MediatorConstruction = EnhanceMediationTest;

TEST_F (MediatorConstruction, OnlyThePresetsTheChannelsRunAreFilledFromTheDevice)
{
    connect (ada::kalmoraTwoProductId,
             [] (FakeDevice::State& state)
             {
                 // Channel 0 (host) runs preset 2, Warm, and channel 1 (guest) runs preset 0,
                 // Radio. Every other value is seeded only on those channels' sections: section 0
                 // is the high-pass, and sections 2, 3 and 4 are the bass, mid and treble bands.
                 state.dspPresetIndices = { { 0, 2 }, { 1, 0 } };
                 state.dynamics[{ 0, 0 }] = amount (40.0f).toDynamicsParameters (Target {});
                 state.filters[{ 0, 2 }] = ada::filters::Peaking { 135.0f, 0.8f, decibels (4.0) };
                 state.filters[{ 1, 4 }] = ada::filters::HighShelf { 6000.0f, 1.15f, decibels (-3.0) };
                 state.filters[{ 1, 0 }] = ada::filters::HighPass { 80.0f, 0.54f };
             });

    const auto mediators = kalmora::createEnhancePresetMediators (model, *device);

    // A Kalmora Two gives one mediator for each of the four presets on each of its two channels.
    ASSERT_EQ (mediators.size(), 8u);
    // Each mediator reads its channel's preset index first. Only the one whose preset is running
    // goes on to read the compressor, the three bands and then the high-pass. For the host that is
    // its third mediator (Warm), and for the guest its first (Radio).
    const std::vector<std::string> reads { "getDspPresetIndexForChannel 0",       "getDspPresetIndexForChannel 0",
                                           "getDspPresetIndexForChannel 0",       "getDynamicsParametersForChannel 0,0",
                                           "getFilterParametersForChannel 0,2",   "getFilterParametersForChannel 0,3",
                                           "getFilterParametersForChannel 0,4",   "getFilterParametersForChannel 0,0",
                                           "getDspPresetIndexForChannel 0",       "getDspPresetIndexForChannel 1",
                                           "getDynamicsParametersForChannel 1,0", "getFilterParametersForChannel 1,2",
                                           "getFilterParametersForChannel 1,3",   "getFilterParametersForChannel 1,4",
                                           "getFilterParametersForChannel 1,0",   "getDspPresetIndexForChannel 1",
                                           "getDspPresetIndexForChannel 1",       "getDspPresetIndexForChannel 1" };
    // Nothing read is written back.
    EXPECT_EQ (describe (fake->recordedCalls()), reads);

    const auto hostWarm = presetModel (PreampRole::host, 2);
    // The compressor settings seeded for 40% map back to 40%, within the float rounding of the
    // round trip.
    EXPECT_NEAR (hostWarm.getCompressionAmount().getPercent(), 40.0f, 0.01f);
    EXPECT_NEAR (decibelsOf (hostWarm.getEqBandLevel (EqBand::bass)), 4.0, 0.01);

    const auto guestRadio = presetModel (PreampRole::guest, 0);
    EXPECT_NEAR (decibelsOf (guestRadio.getEqBandLevel (EqBand::treble)), -3.0, 0.01);
    // The guest's 80 Hz high-pass is read as High rumble reduction.
    EXPECT_EQ (guestRadio.getRumbleReduction(), RumbleReduction (RumbleReduction::High));

    // The presets the channels do not run keep their built-in values.
    EXPECT_TRUE (presetModel (PreampRole::host, 0).hasDefaultSettings());
    EXPECT_TRUE (presetModel (PreampRole::guest, 2).hasDefaultSettings());
}

TEST_F (MediatorConstruction, DeviceValuesThatAreNoPresetValueLeaveThePresetAlone)
{
    connect (ada::kalmoraOneProductId,
             [] (FakeDevice::State& state)
             {
                 state.dspPresetIndices = { { 0, 1 } };
                 // A high-pass filter on a band section carries no level, so the bass band of
                 // Clean is left as it was.
                 state.filters[{ 0, 2 }] = ada::filters::HighPass { 130.0f, 0.5f };
                 state.filters[{ 0, 3 }] = ada::filters::Peaking { 2000.0f, 0.6f, decibels (5.0) };
                 state.filters[{ 0, 0 }] = ada::filters::HighPass { 70.0f, 0.54f };
             });
    const auto clean = presetModel (PreampRole::host, 1);
    const auto bassBefore = clean.getEqBandLevel (EqBand::bass);
    const auto rumbleBefore = clean.getRumbleReduction();

    const auto mediators = kalmora::createEnhancePresetMediators (model, *device);

    EXPECT_EQ (clean.getEqBandLevel (EqBand::bass), bassBefore) << "a high-pass has no level";
    // 70 Hz lies between Low's 60 Hz and High's 80 Hz, so fromFrequency finds no option.
    EXPECT_EQ (clean.getRumbleReduction(), rumbleBefore) << "70 Hz is none of the options";
    EXPECT_NEAR (decibelsOf (clean.getEqBandLevel (EqBand::mid)), 5.0, 0.01) << "the readable band is taken";
}

// A unit may still hold a band level an earlier run sent it that no equaliser control can make (a gain
// of 0, +600 dB): it is not taken into the preset, so it is neither shown nor saved into the file, and
// the unit is given the preset's own level for that band, so that it runs what the view shows. A level
// in range is read and nothing is written.
TEST_F (MediatorConstruction, ADeviceBandLevelOutsideTheEqualisersRangeIsReplacedByThePresetsLevel)
{
    connect (ada::kalmoraOneProductId, [] (FakeDevice::State& state) { state.dspPresetIndices = { { 0, 1 } }; });
    auto clean = presetModel (PreampRole::host, 1);
    const auto builtIn = clean.getEqBandLevel (EqBand::mid);
    ASSERT_NEAR (decibelsOf (builtIn), 2.0, 0.01) << "Clean's own mid band";

    // Each pass rebuilds the mediators over the same held level. Clean is reset and the record
    // cleared first, so only that level decides what is read and written.
    for (const auto& level : bandlevels::all())
    {
        SCOPED_TRACE (level.what);
        // Stored as a float gain, as the device would hold it; NaN stays NaN, and 1e30 and 1e-30
        // are still representable.
        const utils::Level held (static_cast<float> (level.gain));
        const ada::filters::Peaking heldFilter { 2000.0f, 0.6f, held };
        // Section 3 is the mid band, which keeps Clean's own frequency and q so that only the gain
        // differs.
        fake->withState ([&] (FakeDevice::State& state) { state.filters[{ 0, 3 }] = heldFilter; });
        clean.reset();
        clearCalls();
        testsupport::LogCapture log;

        // The mediators from the previous pass are destroyed when this line replaces them, so only
        // this pass's mediators read the device.
        const auto mediators = kalmora::createEnhancePresetMediators (model, *device);

        const auto calls = fake->recordedCalls();
        std::vector<std::string> writes;
        for (const auto& call : calls)
            if (call.operation.starts_with ("set"))
                writes.push_back (describe (call));
        const auto stored = fake->withState ([] (FakeDevice::State& state) { return state.filters.at ({ 0, 3 }); });

        // Any gain a slider can write, including the rounded ±6 dB ends and the next float just
        // inside them, is taken as it is. A gain of 0, 1e30, 1e-30, NaN or 0.01 dB past either end
        // is not taken.
        if (level.inRange)
        {
            EXPECT_EQ (clean.getEqBandLevel (EqBand::mid), held);
            EXPECT_THAT (writes, testing::IsEmpty());
            EXPECT_EQ (stored, ada::FilterParameters (heldFilter));
            EXPECT_THAT (log.linesContaining ("sent instead"), testing::IsEmpty());
        }
        else
        {
            EXPECT_EQ (clean.getEqBandLevel (EqBand::mid), builtIn);
            ASSERT_EQ (writes, std::vector<std::string> { "setFilterParametersForChannel 0,3" });
            // The replacement is the same filter a later edit of the mid band would send, carrying
            // Clean's built-in 2 dB.
            EXPECT_EQ (stored, kalmora::filterToSend (clean, EqBand::mid));
            EXPECT_NEAR (decibelsOf (*ada::getLevel (stored)), 2.0, 0.01);
            EXPECT_THAT (log.linesContaining ("sent instead"), testing::SizeIs (1));
        }
    }
}

TEST_F (MediatorConstruction, AFailedPresetIndexReadFillsNothingAndSendsNothing)
{
    connect (ada::kalmoraOneProductId,
             [] (FakeDevice::State& state) {
                 state.filters[{ 0, 2 }] = ada::filters::Peaking { 100.0f, 1.0f, decibels (6.0) };
             });
    // Every preset-index read fails, so no mediator learns that its preset is running.
    fake->failOperation ("getDspPresetIndexForChannel", ada::Error (ada::DeviceDisconnected()));

    const auto mediators = kalmora::createEnhancePresetMediators (model, *device);

    // A Kalmora One has one channel, so there are four mediators, one per preset.
    EXPECT_EQ (mediators.size(), 4u);
    EXPECT_TRUE (presetModel (PreampRole::host, 0).hasDefaultSettings());
    // Each of the four mediators tries the index once and stops; no compressor or filter is read
    // or written.
    EXPECT_EQ (describe (fake->recordedCalls()), std::vector<std::string> (4, "getDspPresetIndexForChannel 0"));
}

/** Counts what the autosave would hear, and so write to the preset's file. */
struct PresetChanges : EnhancePresetModel::Listener
{
    void compressionAmountChanged (const EnhancePresetModel&) override { ++compression; }
    void eqBandLevelChanged (const EnhancePresetModel&, EqBand) override { ++other; }
    void rumbleReductionChanged (const EnhancePresetModel&) override { ++other; }

    // compression counts only amount changes. other counts band and rumble changes, and the test
    // does not check it.
    int compression = 0;
    int other = 0;
};

TEST_F (MediatorConstruction, ACompressorReadThatFailsKeepsThePresetsAmountAndNothingIsSaved)
{
    const std::pair<const char*, ada::Error> failures[] {
        { "never set", ada::Error (ada::UninitialisedValue ("Compressor parameters uninitialised")) },
        { "unreadable", ada::Error (ada::Exception ("Member compressorParams does not exist")) }
    };

    for (const auto& [name, failure] : failures)
    {
        SCOPED_TRACE (name);
        // Model, fake and handle are replaced for each case so that the previous case's failing
        // operation and state do not carry over; connect then builds the product device anew.
        model = Model();
        fake = std::make_shared<FakeDevice>();
        handle = ada::Device { fake };
        connect (ada::kalmoraOneProductId, [] (FakeDevice::State& state) { state.dspPresetIndices = { { 0, 0 } }; });
        // Only the compressor read fails; the index read still says preset 0 is running, so the
        // mediator does try it.
        fake->failOperation ("getDynamicsParametersForChannel", failure);
        auto radio = presetModel (PreampRole::host, 0);
        const auto builtIn = radio.getCompressionAmount();
        PresetChanges heard;
        // Listening starts before the mediators are built, so any change made while filling the
        // preset would be counted.
        radio.addListener (&heard);

        const auto mediators = kalmora::createEnhancePresetMediators (model, *device);

        radio.removeListener (&heard);
        // The failed read leaves Radio's built-in 75%, and no change is reported.
        EXPECT_EQ (radio.getCompressionAmount(), builtIn);
        EXPECT_EQ (builtIn.getPercent(), 75.0f) << "Radio's own amount";
        EXPECT_EQ (heard.compression, 0) << "nothing for the autosave to write";
        EXPECT_THAT (describe (fake->recordedCalls()), testing::Contains ("getDynamicsParametersForChannel 0,0"));
    }
}

//==============================================================================
using MediatorEdits = EnhanceMediationTest;

// The mediators are built once, and each case then clears the record and checks only the writes
// its own edit caused.
TEST_F (MediatorEdits, EachEditSendsItsOwnWriteToThePresetsChannel)
{
    struct Case
    {
        const char* name;
        PreampRole role;
        int presetIndex;
        std::function<void (EnhancePresetModel&)> edit;
        std::vector<std::string> expected;
        std::function<void (const std::vector<FakeDeviceCall>&)> check;
    };

    const std::vector<Case> cases {
        { "treble of Radio goes as the default peaking band, not Radio's shelf",
          PreampRole::host,
          0,
          [] (EnhancePresetModel& preset) { preset.setEqBandLevel (EqBand::treble, decibels (2.0)); },
          { "setFilterParametersForChannel 0,4" },
          [] (const std::vector<FakeDeviceCall>& calls) {
              // Radio's treble is a 1.15 q high shelf, but an edited band goes out as the default
              // treble filter: peaking at 6000 Hz with q 1.0, at the edited gain.
              EXPECT_EQ (shapeOf (filterOf (calls.at (0))), (FilterShape { "peaking", 6000.0f, 1.0f, 2.0 }));
          } },
        { "rumble reduction Low on the guest writes both high-pass sections of channel 1",
          PreampRole::guest,
          1,
          [] (EnhancePresetModel& preset) { preset.setRumbleReduction (RumbleReduction::Low); },
          { "setFilterParametersForChannel 1,0", "setFilterParametersForChannel 1,1" },
          [] (const std::vector<FakeDeviceCall>& calls)
          {
              // Low's 60 Hz is split into two high-pass sections, written to sections 0 and 1 in
              // that order.
              const auto sections = kalmora::generateHighPassFilterParameters (60.0f);
              EXPECT_EQ (filterOf (calls.at (0)), sections.at (0));
              EXPECT_EQ (filterOf (calls.at (1)), sections.at (1));
          } },
        { "compression of a preset the channel does not run still goes to the channel",
          PreampRole::host,
          3,
          [] (EnhancePresetModel& preset) { preset.setCompressionAmount (amount (20.0f)); },
          { "setDynamicsParametersForChannel 0,0" },
          [] (const std::vector<FakeDeviceCall>& calls)
          {
              const auto sent = std::get<2> (calls.at (0).argumentsAs<int, int, ada::DynamicsParameters>());
              // Target {} matches the model's target, which this test never changes.
              EXPECT_EQ (sent, amount (20.0f).toDynamicsParameters (Target {}));
          } },
    };

    connect (ada::kalmoraTwoProductId,
             [] (FakeDevice::State& state) {
                 // Both channels run preset 0, so the guest edit to preset 1 and the host edit to
                 // preset 3 both go to presets the channels are not running.
                 state.dspPresetIndices = { { 0, 0 }, { 1, 0 } };
             });
    const auto mediators = kalmora::createEnhancePresetMediators (model, *device);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        clearCalls();
        auto preset = presetModel (testCase.role, testCase.presetIndex);

        testCase.edit (preset);

        const auto calls = fake->recordedCalls();
        ASSERT_EQ (describe (calls), testCase.expected);
        testCase.check (calls);
    }
}

TEST_F (MediatorEdits, ANewTargetResendsOnlyTheRunningPresetsCompressor)
{
    connect (ada::kalmoraOneProductId, [] (FakeDevice::State& state) { state.dspPresetIndices = { { 0, 1 } }; });
    const auto mediators = kalmora::createEnhancePresetMediators (model, *device);
    // Set before clearCalls, so only the writes caused by the target change are recorded.
    presetModel (PreampRole::host, 1).setCompressionAmount (amount (75.0f));
    clearCalls();

    model.setAutoGainTarget (Target::camera);

    // The mediators hear the target in listener order, not preset order.
    const auto calls = fake->recordedCalls();
    // Each of the four mediators reads the index again. Only Clean's, the running preset, resends
    // its compressor.
    ASSERT_THAT (describe (calls),
                 UnorderedElementsAre ("getDspPresetIndexForChannel 0", "getDspPresetIndexForChannel 0",
                                       "getDspPresetIndexForChannel 0", "getDspPresetIndexForChannel 0",
                                       "setDynamicsParametersForChannel 0,0"));
    const auto write =
        std::ranges::find (calls, std::string ("setDynamicsParametersForChannel"), &FakeDeviceCall::operation);
    const auto sent = std::get<2> (write->argumentsAs<int, int, ada::DynamicsParameters>());
    // 75% at camera gives 0.75 × -21 = -15.75 dB threshold, and 0.75 × 5 = 3.75 dB make-up
    // whatever the target.
    EXPECT_NEAR (decibelsOf (sent.threshold), -15.75, 0.01);
    EXPECT_NEAR (decibelsOf (sent.makeUpGain), 3.75, 0.01);
}

TEST_F (MediatorEdits, NoTargetResendWhenThePresetIndexCannotBeRead)
{
    connect (ada::kalmoraOneProductId);
    const auto mediators = kalmora::createEnhancePresetMediators (model, *device);
    // The failure is installed after the mediators are built, so construction reads normally and
    // only the target change meets the failing read.
    fake->failOperation ("getDspPresetIndexForChannel", ada::Error (ada::DeviceDisconnected()));
    clearCalls();

    model.setAutoGainTarget (Target::stream);

    // Each mediator tries the index once and, unable to tell whether its preset runs, sends no
    // compressor.
    EXPECT_EQ (describe (fake->recordedCalls()), std::vector<std::string> (4, "getDspPresetIndexForChannel 0"));
}

TEST_F (MediatorEdits, AWriteStillQueuedOutlivesItsMediator)
{
    connect (ada::kalmoraOneProductId);
    auto mediators = kalmora::createEnhancePresetMediators (model, *device);
    // The band write is held at the gate, so it is still queued on the device's thread while the
    // mediators are destroyed.
    fake->holdAtGate ("setFilterParametersForChannel");
    fake->blockingGate().close();

    presetModel (PreampRole::host, 0).setEqBandLevel (EqBand::mid, decibels (-2.0));
    // Waiting until the write reaches the gate makes sure it was queued before mediators.clear()
    // runs.
    ASSERT_TRUE (fake->blockingGate().waitUntilOccupied());
    mediators.clear();
    fake->blockingGate().open();
    // The held write must finish, and the test waits for it, before reading the stored filter.
    fake->waitUntilIdle();

    const auto written = fake->withState ([] (FakeDevice::State& state) { return state.filters.at ({ 0, 3 }); });
    // The write lands after its mediator is gone, as the edited mid band's default peaking filter
    // at 1500 Hz with q 1.0 and -2 dB.
    EXPECT_EQ (shapeOf (written), (FilterShape { "peaking", 1500.0f, 1.0f, -2.0 }));
}

// Whatever reached the preset, a band level no equaliser control can make never reaches the device,
// neither as an edit nor with a preset switch; the refusal is logged.
TEST_F (MediatorEdits, ABandLevelOutsideTheEqualisersRangeIsNeverSent)
{
    connect (ada::kalmoraTwoProductId,
             [] (FakeDevice::State& state) {
                 state.dspPresetIndices = { { 0, 0 }, { 1, 0 } };
             });
    const auto mediators = kalmora::createEnhancePresetMediators (model, *device);
    // Clean is guest preset 1 while channel 1 runs preset 0, so edits still write to channel 1.
    auto clean = presetModel (PreampRole::guest, 1);

    // bandlevels::all orders the levels so that each setEqBandLevel is a real change from the
    // level before, and so each one reaches the mediator.
    for (const auto& level : bandlevels::all())
    {
        SCOPED_TRACE (level.what);
        const utils::Level sent (static_cast<float> (level.gain));
        clearCalls();
        testsupport::LogCapture log;

        clean.setEqBandLevel (EqBand::mid, sent);

        const auto edits = fake->recordedCalls();
        if (level.inRange)
        {
            ASSERT_EQ (describe (edits), std::vector<std::string> { "setFilterParametersForChannel 1,3" });
            // An in-range level is sent exactly as set, with no rounding or clamping.
            EXPECT_EQ (std::get<ada::filters::Peaking> (filterOf (edits.at (0))).gain, sent);
            EXPECT_THAT (log.linesContaining ("not sent"), testing::IsEmpty());
        }
        else
        {
            EXPECT_THAT (describe (edits), testing::IsEmpty());
            EXPECT_THAT (log.linesContaining ("not sent"), testing::SizeIs (1));
        }

        clearCalls();
        // The preset still holds the level that was just set, in range or not, when it is sent as
        // a whole.
        kalmora::sendEnhancePresetToDevice (clean, *device, Target {});

        // A whole send writes the compressor, the two high-pass sections and then bass, mid and
        // treble; an out-of-range mid is left out and nothing replaces it.
        std::vector<std::string> expected { "setDynamicsParametersForChannel 1,0", "setFilterParametersForChannel 1,0",
                                            "setFilterParametersForChannel 1,1", "setFilterParametersForChannel 1,2" };
        if (level.inRange)
            expected.push_back ("setFilterParametersForChannel 1,3");
        expected.push_back ("setFilterParametersForChannel 1,4");
        EXPECT_EQ (describe (fake->recordedCalls()), expected);
    }
}

//==============================================================================
// After a switch the device must run the chosen preset as the user left it: the index alone changes
// none of the channel's compressor or filters.
using PresetSwitch = EnhanceMediationTest;

TEST_F (PresetSwitch, SendsCompressorHighPassAndBandsInThatOrder)
{
    connect (ada::kalmoraTwoProductId);
    // No preset indices are seeded and no mediator is built, so the whole-preset send is what is
    // tested.
    auto warm = presetModel (PreampRole::guest, 2);
    warm.setCompressionAmount (amount (50.0f));
    // None's 1 Hz still produces two high-pass sections, checked against
    // generateHighPassFilterParameters(1.0f) below.
    warm.setRumbleReduction (RumbleReduction::None);

    kalmora::sendEnhancePresetToDevice (warm, *device, Target::stream);

    const auto calls = fake->recordedCalls();
    ASSERT_EQ (describe (calls),
               (std::vector<std::string> { "setDynamicsParametersForChannel 1,0", "setFilterParametersForChannel 1,0",
                                           "setFilterParametersForChannel 1,1", "setFilterParametersForChannel 1,2",
                                           "setFilterParametersForChannel 1,3", "setFilterParametersForChannel 1,4" }));
    EXPECT_EQ (std::get<2> (calls.at (0).argumentsAs<int, int, ada::DynamicsParameters>()),
               amount (50.0f).toDynamicsParameters (Target::stream));
    EXPECT_EQ (filterOf (calls.at (1)), kalmora::generateHighPassFilterParameters (1.0f).at (0));
    EXPECT_EQ (filterOf (calls.at (2)), kalmora::generateHighPassFilterParameters (1.0f).at (1));
}

TEST_F (PresetSwitch, ABandAtThePresetsOwnGainKeepsThePresetsShape)
{
    using Edit = std::function<void (EnhancePresetModel&)>;
    // Wraps one band edit as an Edit so that it can sit in the case table.
    const auto setBand = [] (EqBand band, double value)
    { return Edit ([band, value] (EnhancePresetModel& preset) { preset.setEqBandLevel (band, decibels (value)); }); };
    const Edit untouched = [] (EnhancePresetModel&) {};

    struct Case
    {
        const char* name;
        int presetIndex;
        Edit edit;
        EqBand band;
        FilterShape expected;
    };

    // Whether a band keeps the preset's own filter kind, frequency and q depends only on whether
    // its gain equals the preset's own gain. Any other gain sends the default peaking filter for
    // that band, for example Warm's bass at -4 dB becomes 130 Hz with q 0.5.
    const std::vector<Case> cases {
        { "Radio untouched: its treble shelf", 0, untouched, EqBand::treble, { "high shelf", 6000.0f, 1.15f, 1.5 } },
        { "Radio untouched: its bass", 0, untouched, EqBand::bass, { "peaking", 100.0f, 1.0f, 2.5 } },
        { "Radio treble edited: default peaking",
          0,
          setBand (EqBand::treble, 2.0),
          EqBand::treble,
          { "peaking", 6000.0f, 1.0f, 2.0 } },
        { "Radio treble edited: bass keeps its shape",
          0,
          setBand (EqBand::treble, 2.0),
          EqBand::bass,
          { "peaking", 100.0f, 1.0f, 2.5 } },
        { "Warm bass edited: default peaking",
          2,
          setBand (EqBand::bass, -4.0),
          EqBand::bass,
          { "peaking", 130.0f, 0.5f, -4.0 } },
        { "Bright mid edited, then back to its own gain: its shape",
          3,
          [] (EnhancePresetModel& preset)
          {
              preset.setEqBandLevel (EqBand::mid, decibels (9.0));
              // Setting Bright's mid back to its default gain restores its own 2000 Hz, q 0.6
              // peaking filter, even though it was edited first.
              preset.setEqBandLevel (EqBand::mid, preset.getDefaultEqBandLevel (EqBand::mid));
          },
          EqBand::mid,
          { "peaking", 2000.0f, 0.6f, 3.0 } },
    };

    connect (ada::kalmoraOneProductId);

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.name);
        auto preset = presetModel (PreampRole::host, testCase.presetIndex);
        // The same presets are used by several cases, so each starts from its built-in values.
        preset.reset();
        testCase.edit (preset);
        clearCalls();

        kalmora::sendEnhancePresetToDevice (preset, *device, Target {});

        const auto calls = fake->recordedCalls();
        // One compressor write, two high-pass writes and three band writes.
        ASSERT_EQ (calls.size(), 6u);
        // Band writes start at call 3, after the compressor and the two high-pass sections, and
        // follow the band's EqBand value.
        EXPECT_EQ (shapeOf (filterOf (calls.at (3 + static_cast<std::size_t> (testCase.band)))), testCase.expected);
    }
}

} // namespace
