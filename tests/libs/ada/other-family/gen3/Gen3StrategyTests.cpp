// The third-generation strategy on the Duo, whose document is built in, and on the generation's other
// id, which mounts with none. Operations run on the strategy directly; what reached the device is read
// from the device's own record of app-space writes.
#include "Gen3Support.h"

#include <gmock/gmock.h>

#include <functional>

using namespace gen3test;
using testing::ElementsAre;
using Write = Gen3TestDevice::Write;

namespace
{

// Only serial "GEN3-0001" and firmware "2417" are answered by Gen3TestDevice, through
// getSerialNumber and getFirmwareBuild. The device has no product name or rate list (canSampleRate
// takes any rate), so the name, the six rates and the channels can only come from the built-in
// document.
TEST (Gen3Duo, DescribesItselfFromTheBuiltInDocumentAndThePlatform)
{
    MountedGen3 duo (duoId);
    auto& s = *duo.strategy;

    EXPECT_EQ (s.getProductId(), duoId);
    EXPECT_EQ (s.getProductName(), "Ardentis Duo 3rd Gen");
    EXPECT_EQ (s.getSerialNumber(), "GEN3-0001");
    EXPECT_EQ (s.getFirmwareVersion(), "2417");
    EXPECT_EQ (s.getAvailableSampleRates(), (std::vector<utils::Hertz> { 44100, 48000, 88200, 96000, 176400, 192000 }));

    const auto inputs = s.getInputs();
    ASSERT_TRUE (inputs.has_value());
    ASSERT_EQ (inputs->size(), 2u);
    EXPECT_EQ ((*inputs)[0].name, "Analogue 1");
    // Pin 129 is the router pin for input 1. The router test below relies on it when it reads pin
    // 129 as ChannelId 1.
    EXPECT_EQ ((*inputs)[1].routerPin, 129);
    EXPECT_EQ ((*inputs)[1].id, ada::ChannelId (1));
    EXPECT_EQ ((*inputs)[0].type, ada::Channel::Type::analogue);
    const auto outputs = s.getOutputs();
    ASSERT_TRUE (outputs.has_value());
    EXPECT_EQ (outputs->size(), 2u);

    ASSERT_TRUE (s.getMetadata().has_value());
    EXPECT_FALSE (s.getMetadata()->isEmpty());
}

TEST (Gen3Duo, PassesTheSampleRateOnAndRefusesANegativeOne)
{
    MountedGen3 duo (duoId);
    // The set is checked by reading back through the device, whose State keeps the last rate it
    // stored.
    EXPECT_TRUE (duo.strategy->setSampleRate (96000).has_value());
    EXPECT_EQ (duo.strategy->getSampleRate(), 96000);

    // All bits set is -1 as a signed 32-bit value. The strategy must answer an error for it rather
    // than hand the number on.
    duo.device->withState ([] (Gen3TestDevice::State& s) { s.sampleRate = 0xFFFFFFFF; });
    EXPECT_EQ (errorText (duo.strategy->getSampleRate()), "Invalid sample rate");
}

TEST (Gen3Duo, ARateTheAudioDeviceRefusesIsTheOperationsFailure)
{
    MountedGen3 duo (duoId);
    // With audioDeviceLost set, the device's setSampleRate throws std::runtime_error before it
    // stores the rate. The set below must therefore come back as a failed Result that carries the
    // exception's text, and the rate must stay at the default 48000.
    duo.device->withState ([] (Gen3TestDevice::State& s) { s.audioDeviceLost = true; });

    ada::Result<void> set;
    ASSERT_NO_THROW (set = duo.strategy->setSampleRate (96000));
    ASSERT_FALSE (set.has_value());
    EXPECT_NE (errorText (set).find ("Unable to find audio device"), std::string::npos) << errorText (set);
    EXPECT_EQ (duo.strategy->getSampleRate(), 48000);
}

TEST (Gen3OtherId, MountsWithNoDocumentAndAnswersErrors)
{
    // Every app-space byte is set to 1, so a member that did get read would show as on or nonzero
    // instead of as the expected error.
    MountedGen3 other (otherGen3Id, [] (Gen3TestDevice::State& s) { s.appSpace.fill (1); });
    auto& s = *other.strategy;

    EXPECT_EQ (s.getProductId(), otherGen3Id);
    EXPECT_EQ (errorText (s.getProductName()), "Unknown product name");
    EXPECT_EQ (errorText (s.getAirForChannel (0)), "Invalid channel index");
    EXPECT_EQ (errorText (s.getInputTypeForChannel (0)), "Invalid channel index");
    EXPECT_EQ (errorText (s.getMsdMode()), "Member enableMSD does not exist");
    EXPECT_EQ (errorText (s.setPhantomPowerForChannel (0, true)), "Member enablePhantomPower does not exist");
    EXPECT_EQ (s.getAvailableSampleRates(), std::vector<utils::Hertz> {});
    EXPECT_EQ (s.getInputs(), std::vector<ada::Channel> {});
    EXPECT_TRUE (s.getMetadata()->isEmpty());
    // The firmware version still comes through, because it is read from the platform's
    // getFirmwareBuild (2417) and not from a document.
    EXPECT_EQ (s.getFirmwareVersion(), "2417");

    // Both change masks arrive at once. With no document naming any member, there is nothing to
    // re-read, write or post.
    s.userDcpReceived (switchesMask | directMonitorMask);
    EXPECT_TRUE (other.takeWrites().empty());
    EXPECT_TRUE (other.events().empty());
}

//==============================================================================
// Channels

struct ChannelCase
{
    // The name is printed for a case and becomes the instantiated test's suffix.
    const char* operation;
    // Takes the strategy and a channel index and answers "ok" or the error's description, so one
    // test body can drive every operation.
    std::function<std::string (ada::Ardentis3rdGenApxDeviceStrategy&, int)> run;
};

// gtest calls PrintTo to show a parameter. Without it, a failing case would print as raw bytes.
void PrintTo (const ChannelCase& c, std::ostream* os)
{
    *os << c.operation;
}

// Folds a Result of any value type into one string, so gets and sets compare alike. Unlike
// errorText, success reads "ok" here.
template <typename T>
std::string outcome (const ada::Result<T>& result)
{
    return result.has_value() ? std::string ("ok") : ada::result::description (result);
}

class Gen3PerChannel : public testing::TestWithParam<ChannelCase>
{
};

// The name generator gives instances such as
// Operations/Gen3PerChannel.TakeTheTwoAnalogueInputsAndRefuseEveryOtherIndex/getAirForChannel.
INSTANTIATE_TEST_SUITE_P (
    Operations, Gen3PerChannel,
    testing::Values (
        ChannelCase { "setInputTypeForChannel",
                      [] (auto& s, int c) { return outcome (s.setInputTypeForChannel (c, ada::InputType::line)); } },
        ChannelCase { "getInputTypeForChannel",
                      [] (auto& s, int c) { return outcome (s.getInputTypeForChannel (c)); } },
        ChannelCase { "getAvailableInputTypesForChannel",
                      [] (auto& s, int c) { return outcome (s.getAvailableInputTypesForChannel (c)); } },
        ChannelCase { "setAirForChannel", [] (auto& s, int c) { return outcome (s.setAirForChannel (c, true)); } },
        ChannelCase { "getAirForChannel", [] (auto& s, int c) { return outcome (s.getAirForChannel (c)); } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.operation); });

TEST_P (Gen3PerChannel, TakeTheTwoAnalogueInputsAndRefuseEveryOtherIndex)
{
    MountedGen3 duo (duoId);
    auto& s = *duo.strategy;
    EXPECT_EQ (GetParam().run (s, 0), "ok");
    EXPECT_EQ (GetParam().run (s, 1), "ok");
    // Drains the writes made by the valid calls, so the last check sees only what the refused
    // indices wrote.
    duo.takeWrites();
    // -1 is below the range and 2 is one past the Duo's two inputs. 8 is one past a byte's highest
    // bit, so it would also fail the bit field's own check.
    EXPECT_EQ (GetParam().run (s, -1), "Invalid channel index");
    EXPECT_EQ (GetParam().run (s, 2), "Invalid channel index");
    EXPECT_EQ (GetParam().run (s, 8), "Invalid channel index");
    EXPECT_TRUE (duo.takeWrites().empty()) << "a refused index writes nothing";
}

TEST (Gen3Duo, ChangesOneAirSwitchAndKeepsTheOtherBitsOfTheByte)
{
    // The byte starts at 0b1000'0001, with bit 7 belonging to neither input. Channel 1 on writes
    // 0b1000'0011 and channel 0 off then writes 0b1000'0010. Bit 7 survives both writes, so each
    // set must read the byte, change one bit and write the whole byte.
    MountedGen3 duo (duoId, [] (auto& s) { s.appSpace[offset::enableAirInput] = 0b1000'0001; });
    auto& s = *duo.strategy;

    ASSERT_TRUE (s.setAirForChannel (1, true).has_value());
    ASSERT_TRUE (s.setAirForChannel (0, false).has_value());

    EXPECT_THAT (duo.takeWrites(), ElementsAre (Write { offset::enableAirInput, { 0b1000'0011 } },
                                                Write { offset::enableAirInput, { 0b1000'0010 } }));
    EXPECT_EQ (s.getAirForChannel (0), false);
    EXPECT_EQ (s.getAirForChannel (1), true);
}

TEST (Gen3Duo, SwitchesInstrumentInputByBitAndRefusesTheMicrophoneKind)
{
    // The byte starts at 0b10, channel 1 as instrument. Instrument on channel 0 sets bit 0,
    // writing 0b11. Line on channel 1 clears bit 1, writing 0b01. The refused microphone kind
    // writes nothing.
    MountedGen3 duo (duoId, [] (auto& s) { s.appSpace[offset::enableInstInput] = 0b10; });
    auto& s = *duo.strategy;

    EXPECT_EQ (errorText (s.setInputTypeForChannel (0, ada::InputType::microphone)), "Invalid input type");
    EXPECT_TRUE (duo.takeWrites().empty());

    ASSERT_TRUE (s.setInputTypeForChannel (0, ada::InputType::instrument).has_value());
    ASSERT_TRUE (s.setInputTypeForChannel (1, ada::InputType::line).has_value());
    EXPECT_THAT (duo.takeWrites(), ElementsAre (Write { offset::enableInstInput, { 0b11 } },
                                                Write { offset::enableInstInput, { 0b01 } }));
    EXPECT_EQ (s.getInputTypeForChannel (0), ada::InputType::instrument);
    EXPECT_EQ (s.getInputTypeForChannel (1), ada::InputType::line);
    // Only line and instrument are offered, which is why microphone is refused above.
    EXPECT_EQ (s.getAvailableInputTypesForChannel (1),
               (std::vector<ada::InputType> { ada::InputType::line, ada::InputType::instrument }));
}

TEST (Gen3BitField, RefusesOffsetsOutsideTheByteAndReachesItsHighestBit)
{
    MountedGen3 duo (duoId);
    // Builds a second AppSpace over the mounted proxy with the Duo's document. The drain below
    // removes anything written while mounting.
    apx::AppSpace space (duo.proxy, *duo.strategy->getMetadata());
    ada::AppSpaceBitField<std::uint8_t> field (space, "enableAirInput");
    duo.takeWrites();

    // A uint8 field has bits 0 to 7. The offsets 8 and -1 are refused before any command reaches
    // the device, for both set and test.
    EXPECT_EQ (errorText (field.set (8, true)), "Invalid bitfield offset");
    EXPECT_EQ (errorText (field.set (-1, true)), "Invalid bitfield offset");
    EXPECT_EQ (errorText (field.test (8)), "Invalid bitfield offset");
    EXPECT_TRUE (duo.takeWrites().empty());

    // Setting bit 7 on a zero byte writes 0x80 as the whole byte.
    ASSERT_TRUE (field.set (7, true).has_value());
    EXPECT_THAT (duo.takeWrites(), ElementsAre (Write { offset::enableAirInput, { 0x80 } }));
    EXPECT_EQ (field.test (7), true);

    // A field over a member the document lacks fails when it is used, with the member's name in
    // the error.
    ada::AppSpaceBitField<std::uint8_t> missing (space, "enableNothing");
    EXPECT_EQ (errorText (missing.test (0)), "Member enableNothing does not exist");
}

//==============================================================================
// Plain switches, direct monitor and colours

TEST (Gen3Duo, OnePhantomSwitchServesBothInputs)
{
    // The Duo has one enablePhantomPower byte. Channel 1 on writes 1, and both channels read that
    // byte back as true. Channel 0 off writes 0, which also turns channel 1 off.
    MountedGen3 duo (duoId);
    auto& s = *duo.strategy;

    ASSERT_TRUE (s.setPhantomPowerForChannel (1, true).has_value());
    EXPECT_THAT (duo.takeWrites(), ElementsAre (Write { offset::enablePhantomPower, { 1 } }));
    EXPECT_EQ (s.getPhantomPowerForChannel (0), true);
    EXPECT_EQ (s.getPhantomPowerForChannel (1), true);

    ASSERT_TRUE (s.setPhantomPowerForChannel (0, false).has_value());
    EXPECT_THAT (duo.takeWrites(), ElementsAre (Write { offset::enablePhantomPower, { 0 } }));
    EXPECT_EQ (s.getPhantomPowerForChannel (1), false);
}

TEST (Gen3Duo, KeepsMassStorageAndPhantomPersistenceInTheirBytes)
{
    MountedGen3 duo (duoId);
    auto& s = *duo.strategy;

    // Each setting writes 1 at its own offset (4, then 5), in call order.
    ASSERT_TRUE (s.setMsdMode (true).has_value());
    ASSERT_TRUE (s.setPhantomPowerPersist (true).has_value());
    EXPECT_THAT (duo.takeWrites(),
                 ElementsAre (Write { offset::enableMsd, { 1 } }, Write { offset::enablePhantomPersist, { 1 } }));
    EXPECT_EQ (s.getMsdMode(), true);
    EXPECT_EQ (s.getPhantomPowerPersist(), true);
}

// Kept as the device takes it: the byte is not checked on either way.
TEST (Gen3Duo, WritesAndReadsTheDirectMonitorByteUnchecked)
{
    MountedGen3 duo (duoId);
    auto& s = *duo.strategy;

    // stereo goes out as byte 2. The cast 7, outside the named values, is written and read back
    // unchanged.
    ASSERT_TRUE (s.setDirectMonitor (ada::DirectMonitor::stereo).has_value());
    ASSERT_TRUE (s.setDirectMonitor (static_cast<ada::DirectMonitor> (7)).has_value());
    EXPECT_THAT (duo.takeWrites(), ElementsAre (Write { offset::enableDirectMonitor, { 2 } },
                                                Write { offset::enableDirectMonitor, { 7 } }));
    EXPECT_EQ (s.getDirectMonitor(), static_cast<ada::DirectMonitor> (7));
}

TEST (Gen3Duo, EncodesEachHaloColourComponentAsOneBit)
{
    // State n's colour sits at offset haloColours + n (26 + n). The preset 6 sets bits 1 and 2, so
    // state 2 reads {false, true, true}. {true, false, true} sets bits 0 and 2, so state 1 gets 1
    // + 4 = 5 at offset 27.
    MountedGen3 duo (duoId, [] (auto& s) { s.appSpace[offset::haloColours + 2] = 6; });
    auto& s = *duo.strategy;

    ASSERT_TRUE (s.setGainHaloColour ({ 1 }, { true, false, true }).has_value());
    EXPECT_THAT (duo.takeWrites(), ElementsAre (Write { offset::haloColours + 1, { 5 } }));
    EXPECT_EQ (s.getGainHaloColour ({ 1 }), (ada::GainHaloColour { true, false, true }));
    EXPECT_EQ (s.getGainHaloColour ({ 2 }), (ada::GainHaloColour { false, true, true }));
    // A state outside the member is the app space's to refuse; it reads nothing there.
    EXPECT_FALSE (s.setGainHaloColour ({ 3 }, { true, true, true }).has_value());
    EXPECT_TRUE (duo.takeWrites().empty());
    EXPECT_EQ (s.getGainHaloColour ({ 3 }), ada::GainHaloColour {});
}

TEST (Gen3HaloColour, TakesEveryComponentByteAsOnOrOff)
{
    struct Row
    {
        std::uint8_t first, second, third;
        std::uint8_t expected;
    };
    // Any nonzero component byte counts as on: 6, 0xFF and 0x80 each give just their bit. {4, 4,
    // 0} gives 1 + 2 = 3, and {2, 0, 2} gives 1 + 4 = 5.
    const Row rows[] = {
        { 0, 0, 0, 0 }, { 1, 0, 0, 1 },    { 0, 1, 0, 2 }, { 0, 0, 1, 4 },    { 1, 1, 1, 7 },
        { 6, 0, 0, 1 }, { 0xFF, 0, 0, 1 }, { 2, 0, 2, 5 }, { 0, 0x80, 0, 2 }, { 4, 4, 0, 3 },
    };
    for (const auto& row : rows)
        EXPECT_EQ (ada::encodeGainHaloColour (row.first, row.second, row.third), row.expected)
            << int (row.first) << ", " << int (row.second) << ", " << int (row.third);
}

//==============================================================================
// Router, meters and factory reset

TEST (Gen3Duo, ReadsRouterBufferZeroWithUnsetIdsForPinsOfNoChannel)
{
    MountedGen3 duo (duoId,
                     [] (auto& s) {
                         // Pins 128 and 129 are channels 0 and 1 as both source and destination,
                         // so route(129, 128) reads as {1, 0}. Pin 7 belongs to no channel and
                         // gives an unset source. route(300, 0) matches neither side and reads
                         // {{}, {}}.
                         s.routes = { route (128, 129), route (129, 128), route (7, 128), route (300, 0) };
                     });

    const auto routings = duo.strategy->getRoutings();
    ASSERT_TRUE (routings.has_value());
    EXPECT_THAT (*routings, ElementsAre (ada::Routing { ada::ChannelId (0), ada::ChannelId (1) },
                                         ada::Routing { ada::ChannelId (1), ada::ChannelId (0) },
                                         ada::Routing { {}, ada::ChannelId (0) }, ada::Routing { {}, {} }));
}

TEST (Gen3Duo, NamesAMeterReadFrequencyOnlyWithPeakMeters)
{
    // Two zero peaks are enough to report 30.0. With no peaks the frequency is nullopt and the
    // level list is empty.
    MountedGen3 withPeaks (duoId, [] (auto& s) { s.peaks = { 0, 0 }; });
    EXPECT_EQ (withPeaks.strategy->getMeterReadFrequency(), 30.0);

    MountedGen3 withoutPeaks (duoId);
    EXPECT_EQ (withoutPeaks.strategy->getMeterReadFrequency(), std::nullopt);
    EXPECT_EQ (withoutPeaks.strategy->getMeterLevels(), std::vector<ada::MeterLevel> {});
}

TEST (Gen3Duo, ScalesPeaksAndLabelsThemWithTheirRoutes)
{
    MountedGen3 duo (duoId,
                     [] (auto& s)
                     {
                         // At 8-bit resolution full scale is 255, so 255 gives 1.0, 0 gives 0.0
                         // and 51 gives 51 / 255 = 0.2. Meter i takes route i for its labels. The
                         // third meter has no third route, so its source stays unset.
                         s.peakResolution = 8;
                         s.peaks = { 255, 0, 51 };
                         s.routes = { route (128, 128), route (129, 129) };
                     });

    const auto levels = duo.strategy->getMeterLevels();
    ASSERT_TRUE (levels.has_value());
    ASSERT_EQ (levels->size(), 3u);
    EXPECT_EQ ((*levels)[0], (ada::MeterLevel { ada::ChannelId (0), ada::ChannelId (0), utils::Level (1.0f) }));
    EXPECT_EQ ((*levels)[1], (ada::MeterLevel { ada::ChannelId (1), ada::ChannelId (1), utils::Level (0.0f) }));
    EXPECT_FLOAT_EQ ((*levels)[2].level.toGain(), 0.2f);
    EXPECT_FALSE ((*levels)[2].source.isPresent());
    // The peaks are read with clear set, so the device zeroes each value it returns.
    EXPECT_EQ (duo.device->withState ([] (auto& s) { return s.peaks; }), (std::vector<std::uint32_t> { 0, 0, 0 }))
        << "read with clear";
}

TEST (Gen3Duo, FactoryResetErasesTheSettingsSegmentAndAnswersItsFailure)
{
    MountedGen3 duo (duoId);
    ASSERT_TRUE (duo.strategy->restoreFactoryDefaults().has_value());
    // The erased index 1 is App_Settings' place in the device's segment list.
    EXPECT_EQ (duo.device->withState ([] (auto& s) { return s.erased; }), std::vector<std::uint32_t> { 1 });

    duo.device->withState ([] (auto& s) { s.eraseFails = true; });
    // The device throws "erase timed out". The strategy answers its own text instead of passing
    // that one on.
    EXPECT_EQ (errorText (duo.strategy->restoreFactoryDefaults()), "failed to erase segment");

    // Without App_Settings, getSegmentIndex answers ~0u, and the strategy reports an invalid index
    // instead of erasing.
    duo.device->withState ([] (auto& s) { s.segments = { "App_Upgrade" }; });
    EXPECT_EQ (errorText (duo.strategy->restoreFactoryDefaults()), "invalid segment index");
}

TEST (Gen3Duo, KeepsTheSingleProcessorSegmentList)
{
    MountedGen3 duo (duoId);
    EXPECT_EQ (duo.strategy->getFirmwareSegments(),
               (std::vector<ada::FirmwareSegment> { { "App_Upgrade" }, { "App_Settings" } }));
    // getClocks fails, with its own name as the error text.
    EXPECT_EQ (errorText (duo.strategy->getClocks()), "getClocks");
}

//==============================================================================
// Change notifications

TEST (Gen3Duo, HearsThePhantomSwitchAsAChangeOfBothInputs)
{
    MountedGen3 duo (duoId);
    // poke changes the app space without recording a write, the way a change made on the unit
    // would appear. The mask then makes the strategy re-read the bytes and post the changes.
    duo.poke (offset::enablePhantomPower, 1);
    duo.strategy->userDcpReceived (switchesMask);

    EXPECT_THAT (duo.events(), ElementsAre (Event { "onPhantomPowerChanged", "0, true" },
                                            Event { "onPhantomPowerChanged", "1, true" }));
}

TEST (Gen3Duo, HearsAirAndInstrumentForEveryInput)
{
    MountedGen3 duo (duoId);
    // Air 0b10 gives channel 0 false and channel 1 true. Instrument 0b01 gives channel 0 type 1
    // and channel 1 type 0, where the posted argument is the input type's number.
    duo.poke (offset::enableAirInput, 0b10);
    duo.poke (offset::enableInstInput, 0b01);
    duo.strategy->userDcpReceived (switchesMask);

    const auto events = duo.events();
    EXPECT_THAT (events, testing::UnorderedElementsAre (
                             Event { "onAirChanged", "0, false" }, Event { "onAirChanged", "1, true" },
                             Event { "onInputTypeChanged", "0, 1" }, Event { "onInputTypeChanged", "1, 0" }));
}

TEST (Gen3Duo, HearsDirectMonitorOnlyOnItsOwnBit)
{
    MountedGen3 duo (duoId);
    duo.poke (offset::enableDirectMonitor, 2);
    // Only the direct-monitor byte changed, so the switches' re-read finds nothing new to post.
    // The direct-monitor mask then reads the 2.
    duo.strategy->userDcpReceived (switchesMask);
    EXPECT_TRUE (duo.events().empty()) << "the switches' bit does not re-read direct monitoring";

    duo.strategy->userDcpReceived (directMonitorMask);
    EXPECT_THAT (duo.events(), ElementsAre (Event { "onDirectMonitorChanged", "2" }));
}

TEST (Gen3Duo, HearsItsOwnPhantomWriteToo)
{
    MountedGen3 duo (duoId);
    // The strategy's own set posts for both inputs, with no userDcpReceived, because one byte
    // serves both.
    ASSERT_TRUE (duo.strategy->setPhantomPowerForChannel (0, true).has_value());
    EXPECT_THAT (duo.events(), ElementsAre (Event { "onPhantomPowerChanged", "0, true" },
                                            Event { "onPhantomPowerChanged", "1, true" }));
}

TEST (Gen3Duo, PostsNothingWithoutABroadcaster)
{
    // Mounted without MountedGen3 and with an empty ChangeBroadcaster. The notification must still
    // re-read the app space and not fail on having nowhere to post.
    auto device = std::make_shared<Gen3TestDevice> (duoId);
    apx::PalDeviceProxy proxy (device);
    ada::Ardentis3rdGenApxDeviceStrategy strategy (proxy, {});
    device->withState ([] (auto& s) { s.appSpace[offset::enablePhantomPower] = 1; });
    strategy.userDcpReceived (switchesMask);
    EXPECT_EQ (strategy.getPhantomPowerForChannel (0), true);
}

} // namespace
