/*
 * Tests changes made on the device itself through AppSpace::set and setField, which, unlike host
 * writes, raise the member's notify-client bits. They also cover the exceptions for bad addresses,
 * the compressor settings a fresh unit holds, the end of an auto-gain run and injected short
 * reads. Each test builds its own Device, so no state carries between cases.
 */
#include "AppSpaceTestSupport.h"

#include <gmock/gmock.h>

using namespace kalmora::emulator;
using namespace kalmora::emulator::appspace;
using namespace kalmora::emulator::appspace::test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// A change on the device itself: the value moves and the member's notify-client bits are raised.
struct KnobCase
{
    const char* name;
    Model model;
    const char* member;
    AppSpace::Index index;
    std::int64_t value;
    std::vector<std::uint8_t> bytes; // what a read of the element then answers
    std::uint32_t bits;              // 0: nothing raised
};

void PrintTo (const KnobCase& c, std::ostream* os)
{
    *os << c.name;
}

class Knobs : public testing::TestWithParam<KnobCase>
{
};

// set does not clamp as a parameter-buffer write does: 75 stays 75 on One. 1800 is 0x0708, read as
// 08 07; -20 and -3 read as EC and FD in two's complement.
INSTANTIATE_TEST_SUITE_P (
    Cases, Knobs,
    testing::Values (
        KnobCase { "GainKnob",
                   Model::Two,
                   "preampGainStage",
                   { 1 },
                   52,
                   { 52 },
                   notification::inputs | notification::autoGain },
        KnobCase { "GainKnobOutOfRange",
                   Model::One,
                   "preampGainStage",
                   { 0 },
                   75,
                   { 75 },
                   notification::inputs | notification::autoGain },
        KnobCase { "MuteButton", Model::One, "inputMutes", { 0 }, 1, { 1 }, notification::inputs },
        KnobCase { "DspButton", Model::Two, "inputDSP", { 1 }, 1, { 1 }, notification::inputs },
        KnobCase {
            "PhantomSwitch", Model::Two, "enablePhantomPower", { 0 }, 0b10, { 0b10 }, notification::phantomPower },
        KnobCase { "SpeakerAndHeadphoneMute",
                   Model::One,
                   "directMonitorMainOffset",
                   { 0 },
                   0x07,
                   { 0x07 },
                   notification::outputMutes },
        KnobCase { "PhoneVolume", Model::Two, "bluetoothVolume", { 0 }, -20, { 0xEC }, notification::bluetoothVolume },
        KnobCase { "AutoGainStatus", Model::Two, "autogainExitStatus", { 1 }, 2, { 2 }, notification::autoGain },
        KnobCase { "VersionAfterUpdate", Model::One, "versionStageRelease", { 0 }, 1800, { 0x08, 0x07 }, 0 },
        KnobCase { "MixerLevelRaisesNothing", Model::Two, "mixerLevels", { 7 }, -3, { 0xFD }, 0 }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_P (Knobs, ChangeTheElementAndRaiseTheMembersBits)
{
    const auto& c = GetParam();
    Device device (c.model);
    device.appSpace.set (c.member, c.index, c.value);

    const auto location = device.appSpace.table().locate (c.member, c.index);
    ASSERT_TRUE (location);
    const auto reply = device.read (location->offset, static_cast<std::uint32_t> (c.bytes.size()));
    EXPECT_EQ (reply.data, c.bytes);
    EXPECT_EQ (device.appSpace.get (c.member, c.index), c.value);
    // Exactly one notification carrying the member's bits, or none when bits is 0.
    EXPECT_EQ (device.notifications(), c.bits ? std::vector<std::uint32_t> { c.bits } : std::vector<std::uint32_t> {});

    // The same value again is reported again: the device tells, the host decides what changed.
    device.appSpace.set (c.member, c.index, c.value);
    // A second set of the same value doubles the count rather than being dropped.
    EXPECT_EQ (device.notifications().size(), c.bits ? 2u : 0u);
}

TEST (Knobs, StructFieldChangesOnlyThatField)
{
    Device device (Model::Two);
    const auto otherThreshold = device.appSpace.getField ("compressorParams", { 0 }, "threshold");
    const auto ratio = device.appSpace.getField ("compressorParams", { 1 }, "ratio");
    // -5 << 24 is -5.0 in Q8.24.
    device.appSpace.setField ("compressorParams", { 1 }, "threshold", -5 << 24);
    EXPECT_EQ (device.appSpace.getField ("compressorParams", { 1 }, "threshold"), -5 << 24);
    EXPECT_EQ (device.appSpace.getField ("compressorParams", { 0 }, "threshold"), otherThreshold);
    EXPECT_EQ (device.appSpace.getField ("compressorParams", { 1 }, "ratio"), ratio);
    EXPECT_THAT (device.notifications(), IsEmpty());
}

TEST (Knobs, AFreshUnitRunsRadiosCompressorOnEachPreamp)
{
    // Radio at 75 % for a target of -12 dBFS: -18 dB, 4:1, 3 dB wide, 10 and 30 ms, +3.75 dB; Q8.24.
    const std::pair<const char*, std::int64_t> expected[] {
        { "enable", 1 },           { "threshold", -18 << 24 }, { "ratio", 4 << 24 },      { "width", 3 << 24 },
        { "attackMs", 10 << 24 }, { "releaseMs", 30 << 24 },  { "makeUpGain", 15 << 22 },
    };

    for (const auto model : { Model::One, Model::Two })
    {
        Device device (model);
        EXPECT_EQ (device.appSpace.get ("hotTargetNegDBFS"), 12) << "the target the amount is for";
        // Two preamps on Model::Two and one on One.
        for (std::uint32_t preamp = 0; preamp < (model == Model::Two ? 2u : 1u); ++preamp)
            for (const auto& [field, value] : expected)
                EXPECT_EQ (device.appSpace.getField ("compressorParams", { preamp }, field), value)
                    << field << " of preamp " << preamp;
    }
}

TEST (Knobs, BadAddressesThrow)
{
    // From top to bottom: an unknown member, a member One lacks, a channel past One's single
    // preamp, a struct element read without a field, a second coordinate past the array, a
    // coefficient past the last (14), and a field on a non-struct member. Each throws
    // std::out_of_range and raises nothing.
    Device device (Model::One);
    EXPECT_THROW (device.appSpace.set ("noSuchMember", { 0 }, 1), std::out_of_range);
    EXPECT_THROW (device.appSpace.set ("bluetoothVolume", { 0 }, 1), std::out_of_range);
    EXPECT_THROW (device.appSpace.set ("preampGainStage", { 1 }, 1), std::out_of_range);
    EXPECT_THROW (device.appSpace.get ("filterParameters", { 0 }), std::out_of_range);
    EXPECT_THROW (device.appSpace.getField ("filterParameters", { 0, 5 }, "q"), std::out_of_range);
    EXPECT_THROW (device.appSpace.getField ("PEQCoeffs", { 0 }, "filterCoefficients", 15), std::out_of_range);
    EXPECT_THROW (device.appSpace.getField ("preampGainStage", { 0 }, "q"), std::out_of_range);
    EXPECT_THAT (device.notifications(), IsEmpty());
}

TEST (AutoGain, RunEndsInOneStepWithOneNotification)
{
    Device device (Model::Two);
    const auto* progress = device.appSpace.table().find ("autogainInProgress");
    device.parameterWrite (1, 1, progress->notifyDevice);
    EXPECT_EQ (device.appSpace.get ("autogainInProgress", { 1 }), 1);
    // Cleared so that only what finishAutoGain raises is checked below.
    device.clearNotifications();

    // From the checks: channel 1, gain 38 and exit status 0; channel 0 is left alone.
    device.appSpace.finishAutoGain (1, 38, 0);
    EXPECT_EQ (device.appSpace.get ("autogainInProgress", { 1 }), 0);
    EXPECT_EQ (device.appSpace.get ("preampGainStage", { 1 }), 38);
    EXPECT_EQ (device.appSpace.get ("autogainExitStatus", { 1 }), 0);
    EXPECT_EQ (device.appSpace.get ("preampGainStage", { 0 }), 0);
    // Every member that changed is re-read on this one mask, the exit status with the end of the run.
    const auto& table = device.appSpace.table();
    // The run must end with exactly one notification, whatever its mask.
    ASSERT_THAT (device.notifications(), ElementsAre (testing::_));
    const auto bits = device.notifications()[0];
    for (const auto* name : { "autogainInProgress", "autogainExitStatus", "preampGainStage" })
        EXPECT_NE (bits & table.find (name)->notifyClient, 0u) << name;
}

TEST (ShortReads, AnswerFewerBytesForTheNamedMemberOnly)
{
    Device device (Model::Two);
    const auto& table = device.appSpace.table();
    const auto* gain = table.find ("preampGainStage");
    const auto* version = table.find ("versionStageRelease");
    // As the checks show, this shortens the next one read of preampGainStage by one byte; reads of
    // other members keep their full length.
    device.appSpace.shortenReads (1, 1, "preampGainStage");

    EXPECT_EQ (device.read (version->offset, version->size).data.size(), version->size);
    const auto shortened = device.read (gain->offset, gain->size);
    EXPECT_EQ (shortened.result, result::ok);
    EXPECT_EQ (shortened.data.size(), gain->size - 1);
    // The one shortened read is used up, so the next read is whole again.
    EXPECT_EQ (device.read (gain->offset, gain->size).data.size(), gain->size) << "used up";

    // Here a count of 0 with no member shortens every read by 100 bytes without end, and a 4-byte
    // read answers no bytes rather than a negative count.
    device.appSpace.shortenReads (100, 0);
    EXPECT_EQ (device.read (0, table.imageSize()).data.size(), table.imageSize() - 100);
    EXPECT_EQ (device.read (0, 4).data.size(), 0u);
    EXPECT_EQ (device.read (0, table.imageSize()).data.size(), table.imageSize() - 100) << "always";
    EXPECT_THROW (device.appSpace.shortenReads (1, 1, "noSuchMember"), std::out_of_range);
}

} // namespace
