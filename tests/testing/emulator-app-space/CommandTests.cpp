/*
 * Checks the app space's raw command handling: reads, writes, messages and parameter-buffer
 * writes, all sent through Device as a host would send them. Each test compares the image, the
 * typed getters, the notifications and the app-space counters before and after the request. The
 * parameterised suites take one case struct each, with a PrintTo and a name generator so every
 * case reports under its own name. Refused requests must leave the image, the notifications and
 * the ignored-write count as they were.
 */
#include "AppSpaceTestSupport.h"

#include <gmock/gmock.h>

using namespace kalmora::emulator;
using namespace kalmora::emulator::appspace;
using namespace kalmora::emulator::appspace::test;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace
{

// Takes the low width bytes of value, lowest first, in two's complement through the unsigned cast:
// -20 with width 1 gives EC, and -7 with width 4 gives F9 FF FF FF.
std::vector<std::uint8_t> le (std::int64_t value, std::uint32_t width)
{
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < width; ++i)
        out.push_back (static_cast<std::uint8_t> (static_cast<std::uint64_t> (value) >> (8 * i)));
    return out;
}

TEST (AppSpaceRead, AnswersExactlyTheBytesAskedForAtTheMembersOffsets)
{
    for (auto model : { Model::One, Model::Two })
    {
        SCOPED_TRACE (modelName (model));
        Device device (model);
        const auto& table = device.appSpace.table();

        // A read from 0 of imageSize() bytes must equal the whole image the app space holds.
        const auto whole = device.read (0, table.imageSize());
        ASSERT_EQ (whole.result, result::ok);
        EXPECT_EQ (whole.data, device.appSpace.image());

        // Firmware values a fresh device holds, read where the table puts them.
        const std::pair<const char*, std::vector<std::uint8_t>> fresh[] = {
            { "versionStageRelease", { 0xE9, 0x06 } }, { "versionBuildNr", { 0, 0 } },
            { "bootAndJTAGMode", { 0x80 } },           { "hotTargetNegDBFS", { 12 } },
            { "powerCycleCounter", { 1, 0, 0, 0 } },
        };
        // The version bytes E9 06 are 0x06E9, which is 1769, the value a reset restores in the
        // flash tests.
        for (const auto& [name, bytes] : fresh)
        {
            const auto* m = table.find (name);
            const auto reply = device.read (m->offset, m->size);
            EXPECT_EQ (reply.result, result::ok) << name;
            EXPECT_EQ (reply.data, bytes) << name;
        }
        // A zero-length read at exactly the end of the image is not out of range; it answers no
        // bytes.
        EXPECT_EQ (device.read (table.imageSize(), 0).data.size(), 0u);
    }
}

// A write record at an element's offset lands there, and a read of the element gives it back.
struct WriteCase
{
    const char* member;
    // One coordinate for a plain array and two for a two-dimensional one, such as filterParameters
    // { 1, 4 }.
    AppSpace::Index index;
    // An empty string means the element itself rather than a field of a struct element.
    const char* field;
    // Which element of an array field is meant, e.g. coefficient 14 of PEQCoeffs.
    std::uint32_t fieldElement;
    std::int64_t value;
    // Byte count of the primitive; the test checks it against the table's type before writing.
    std::uint32_t width;
};

void PrintTo (const WriteCase& c, std::ostream* os)
{
    *os << c.member;
}

class AppSpaceWrite : public testing::TestWithParam<WriteCase>
{
};

INSTANTIATE_TEST_SUITE_P (
    Elements, AppSpaceWrite,
    testing::Values (WriteCase { "preampGainStage", { 1 }, "", 0, 45, 1 },
                     WriteCase { "mixerLevels", { 11 }, "", 0, -20, 1 }, WriteCase { "mixerMutes", { 4 }, "", 0, 1, 1 },
                     WriteCase { "bluetoothVolume", { 0 }, "", 0, -128, 1 },
                     WriteCase { "powerCycleCounter", { 0 }, "", 0, 0x01020304, 4 },
                     WriteCase { "filterParametersInitialisedMagicNumberFlag", { 0 }, "", 0, 0x67FB267B, 4 },
                     WriteCase { "parameterChannel", { 0 }, "", 0, -1, 4 },
                     WriteCase { "compressorParams", { 1 }, "ratio", 0, 67108864, 4 },
                     WriteCase { "compressorParams", { 0 }, "makeUpGain", 0, -2147483648LL, 4 },
                     WriteCase { "preCompFilterCoeffs", { 1 }, "filterCoefficients", 9, 268435456, 4 },
                     WriteCase { "PEQCoeffs", { 0 }, "filterCoefficients", 14, -7, 4 },
                     WriteCase { "filterParameters", { 1, 4 }, "gain", 0, -4194304, 4 },
                     WriteCase { "filterParameters", { 0, 2 }, "type", 0, 2, 4 }),
    [] (const auto& p)
    {
        // The name is member, first coordinate and field, e.g. compressorParams_1_ratio. Only
        // index[0] goes in, so two cases that differ only in a later coordinate need different
        // members or fields to keep the names unique.
        return std::string (p.param.member) + "_" + std::to_string (p.param.index[0]) +
               (p.param.field[0] != '\0' ? std::string ("_") + p.param.field : "");
    });

TEST_P (AppSpaceWrite, RecordLandsAtTheElementAndReadsBack)
{
    const auto& c = GetParam();
    Device device (Model::Two);
    const auto location = device.appSpace.table().locate (c.member, c.index, c.field, c.fieldElement);
    ASSERT_TRUE (location);
    // The table's own primitive size must match the case width, so le() covers exactly one element
    // and no neighbour.
    ASSERT_EQ (primitiveSize (location->type), c.width);

    const auto before = device.appSpace.image();
    ASSERT_EQ (device.write (location->offset, le (c.value, c.width)).result, result::ok);

    // *c.field is false for an empty field name, which selects the whole-element getter.
    EXPECT_EQ (*c.field ? device.appSpace.getField (c.member, c.index, c.field, c.fieldElement)
                        : device.appSpace.get (c.member, c.index),
               c.value);
    EXPECT_EQ (device.read (location->offset, c.width).data, le (c.value, c.width));

    // Nothing else moved, and a plain write raises nothing.
    auto after = device.appSpace.image();
    // Copies the old bytes back over the written span only, so the comparison below covers every
    // byte except the element written.
    std::copy_n (before.begin() + location->offset, c.width, after.begin() + location->offset);
    EXPECT_EQ (after, before);
    EXPECT_THAT (device.notifications(), IsEmpty());
}

TEST (AppSpaceWrite, LongRecordLandsWhole)
{
    // Everything from the mixer levels to the end of the image is writable: one record of it all.
    Device device (Model::Two);
    const auto& table = device.appSpace.table();
    // The writable area runs from mixerLevels to the end of the image, so this one record covers
    // all of it.
    const auto start = table.find ("mixerLevels")->offset;
    std::vector<std::uint8_t> data (table.imageSize() - start);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t> (i * 7 + 1);
    // Guards that the tail is longer than 256 bytes; a smaller image would no longer make this a
    // long record.
    ASSERT_GT (data.size(), 256u);
    ASSERT_EQ (device.write (start, data).result, result::ok);

    const auto image = device.appSpace.image();
    EXPECT_TRUE (std::equal (data.begin(), data.end(), image.begin() + start));
    EXPECT_EQ (device.appSpace.get ("mixerLevels", { 0 }), 1);
    EXPECT_EQ (device.appSpace.get ("mixerLevels", { 1 }), 8);
}

struct BadRequest
{
    const char* name;
    std::uint16_t command;
    std::vector<std::uint8_t> payload;
    // The result code the reply must carry.
    std::int32_t result;
};

void PrintTo (const BadRequest& c, std::ostream* os)
{
    *os << c.name;
}

class AppSpaceBadRequests : public testing::TestWithParam<BadRequest>
{
};

// Builds an 8-byte header of offset and declared length, then dataBytes filler bytes of 0x5A, so
// the declared length and the data actually sent can disagree.
std::vector<std::uint8_t> record (std::uint32_t offset, std::uint32_t n, std::size_t dataBytes)
{
    auto p = u32s ({ offset, n });
    p.resize (8 + dataBytes, 0x5A);
    return p;
}

// Offsets here are fixed numbers, not table lookups: 480 + 8 and 482 + 4 run past the Model::Two
// image, and 1017 data bytes plus the 8-byte header make a 1025-byte payload. 0xFFFFFFF0 + 0x20
// wraps to 0x10 in 32 bits and 0xFFFFFFFE + 4 wraps to 2, so these cases need the wrap itself
// caught, not just an end past the image.
INSTANTIATE_TEST_SUITE_P (
    Refused, AppSpaceBadRequests,
    testing::Values (
        BadRequest { "ReadPastTheEnd", command::read, u32s ({ 480, 8 }), result::outOfRange },
        BadRequest { "ReadWithWrappingOffset", command::read, u32s ({ 0xFFFFFFF0, 0x20 }), result::outOfRange },
        BadRequest { "ReadOfMoreThanATransfer", command::read, u32s ({ 0, 1025 }), result::badRequest },
        BadRequest { "ReadWithShortPayload", command::read, u32s ({ 0 }), result::badRequest },
        BadRequest { "WriteOverTheRecordLimit", command::write, record (0, 1017, 1017), result::badRequest },
        BadRequest { "WriteWithMissingData", command::write, record (40, 4, 3), result::badRequest },
        BadRequest { "WriteWithExtraData", command::write, record (40, 4, 5), result::badRequest },
        BadRequest { "WriteWithoutHeader", command::write, { 1, 2, 3 }, result::badRequest },
        BadRequest { "WritePastTheEnd", command::write, record (482, 4, 4), result::outOfRange },
        BadRequest { "WriteWithWrappingOffset", command::write, record (0xFFFFFFFE, 4, 4), result::outOfRange },
        BadRequest { "WriteOverTheVersion", command::write, record (8, 2, 2), result::badRequest },
        BadRequest { "WriteOverlappingBootMode", command::write, record (11, 2, 2), result::badRequest },
        BadRequest { "UnknownMessage", command::message, u32s ({ 99 }), result::badRequest },
        BadRequest { "MessageOfTwoBytes", command::message, { 1, 0 }, result::badRequest },
        BadRequest { "UnknownCommand", 3, {}, result::unknownCommand }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_P (AppSpaceBadRequests, AreRefusedAndChangeNothing)
{
    const auto& c = GetParam();
    Device device (Model::Two);
    const auto before = device.appSpace.image();
    const auto reply = device.send (c.command, c.payload);
    EXPECT_EQ (reply.result, c.result);
    EXPECT_THAT (reply.data, IsEmpty());
    EXPECT_EQ (device.appSpace.image(), before);
    EXPECT_THAT (device.notifications(), IsEmpty());
    // A refused request must not count as an ignored parameter write either.
    EXPECT_EQ (device.appSpace.ignoredParameterWrites(), 0u);
}

TEST (AppSpaceMessage, ZeroIsAcceptedAndDoesNothing)
{
    Device device (Model::One);
    const auto before = device.appSpace.image();
    EXPECT_EQ (device.message (0).result, result::ok);
    EXPECT_EQ (device.appSpace.image(), before);
    // Message 0 is accepted but not counted.
    EXPECT_EQ (device.appSpace.messageCount (0), 0u);
}

TEST (AppSpaceMessage, DirectMembersMessageIsCountedAndRaisesNothing)
{
    Device device (Model::Two);
    const auto* mute = device.appSpace.table().find ("directMonitorMainOffset");
    ASSERT_EQ (device.write (mute->offset, { 0x07 }).result, result::ok);
    // The member's notifyDevice value is the outputMute message, as the count below shows. It
    // moves no value, and unlike a change made on the device it raises no client bits.
    ASSERT_EQ (device.message (mute->notifyDevice).result, result::ok);
    EXPECT_EQ (device.appSpace.messageCount (message::outputMute), 1u);
    EXPECT_EQ (device.appSpace.get ("directMonitorMainOffset"), 7);
    EXPECT_THAT (device.notifications(), IsEmpty());
}

// Parameter-buffer writes: index, value, then the target's message.
struct ParameterCase
{
    const char* name;
    Model model;
    const char* member;
    // Applied in order, each followed by the target's own message.
    std::vector<std::pair<std::int32_t, std::int32_t>> writes; // (index, value), in order
    std::vector<std::int64_t> expected;                        // every element afterwards
    // The same mask is expected once for every write that was applied; ignored writes raise
    // nothing.
    std::uint32_t bits;                                        // raised once per applied write
    // How many of the writes the app space refuses and counts as ignored.
    std::uint32_t ignored;
};

void PrintTo (const ParameterCase& c, std::ostream* os)
{
    *os << c.name;
}

class ParameterBufferWrites : public testing::TestWithParam<ParameterCase>
{
};

// Short aliases that keep the case table readable.
constexpr auto inputs = notification::inputs;
constexpr auto autoGain = notification::autoGain;

// From the expected values: Model::Two gain is clamped to 0..70 (200 gives 70, -5 gives 0). Index
// 1 on One and index -1 are ignored, and inputDSP keeps 7 as 1. Phantom writes set bit 1, then bit
// 0, then clear bit 1, leaving 0b01. Bit 8 is past the 8-bit field and is ignored.
INSTANTIATE_TEST_SUITE_P (
    Cases, ParameterBufferWrites,
    testing::Values (
        ParameterCase {
            "GainOfSecondChannel", Model::Two, "preampGainStage", { { 1, 40 } }, { 0, 40 }, inputs | autoGain, 0 },
        ParameterCase { "GainClampedToTheTargetsRange",
                        Model::Two,
                        "preampGainStage",
                        { { 0, 200 }, { 1, -5 } },
                        { 70, 0 },
                        inputs | autoGain,
                        0 },
        ParameterCase { "GainPastTheChannelsOfOne", Model::One, "preampGainStage", { { 1, 30 } }, { 0 }, 0, 1 },
        ParameterCase { "NegativeIndex", Model::Two, "inputMutes", { { -1, 1 } }, { 0, 0 }, 0, 1 },
        ParameterCase { "MuteOfSecondChannel", Model::Two, "inputMutes", { { 1, 1 } }, { 0, 1 }, inputs, 0 },
        ParameterCase { "DspStoredAsBool", Model::Two, "inputDSP", { { 0, 7 } }, { 1, 0 }, inputs, 0 },
        ParameterCase { "AutoGainStartThenCancel",
                        Model::Two,
                        "autogainInProgress",
                        { { 1, 1 }, { 1, 0 } },
                        { 0, 0 },
                        autoGain,
                        0 },
        ParameterCase { "AutoGainStartOnOne", Model::One, "autogainInProgress", { { 0, 1 } }, { 1 }, autoGain, 0 },
        ParameterCase { "UnchangedValueStillReported", Model::Two, "inputDSP", { { 1, 0 } }, { 0, 0 }, inputs, 0 },
        // The phantom field is one element; the index names the channel's bit.
        ParameterCase { "PhantomBitsSetAndCleared",
                        Model::Two,
                        "enablePhantomPower",
                        { { 1, 1 }, { 0, 1 }, { 1, 0 } },
                        { 0b01 },
                        notification::phantomPower,
                        0 },
        ParameterCase { "PhantomHighestBit",
                        Model::One,
                        "enablePhantomPower",
                        { { 7, 1 } },
                        { 0x80 },
                        notification::phantomPower,
                        0 },
        ParameterCase { "PhantomBitPastTheField", Model::Two, "enablePhantomPower", { { 8, 1 } }, { 0 }, 0, 1 }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_P (ParameterBufferWrites, ChangeTheTargetAndRaiseItsBits)
{
    const auto& c = GetParam();
    Device device (c.model);
    const auto* member = device.appSpace.table().find (c.member);
    ASSERT_NE (member, nullptr);
    ASSERT_TRUE (member->setViaParameterBuffer);

    for (const auto& [index, value] : c.writes)
        device.parameterWrite (index, value, member->notifyDevice);

    std::vector<std::int64_t> elements;
    // elementCount() is per model, so expected holds one value per channel of that model.
    for (std::uint32_t i = 0; i < member->elementCount(); ++i)
        elements.push_back (device.appSpace.get (c.member, { i }));
    EXPECT_EQ (elements, c.expected);

    // Unsigned subtraction: ignored never exceeds the number of writes in the table.
    const auto applied = c.writes.size() - c.ignored;
    EXPECT_EQ (device.notifications(), std::vector<std::uint32_t> (applied, c.bits));
    EXPECT_EQ (device.appSpace.ignoredParameterWrites(), c.ignored);
    // Every message is counted, ignored writes included.
    EXPECT_EQ (device.appSpace.messageCount (member->notifyDevice), c.writes.size());
}

TEST (ParameterBuffer, OnlyTheMessageAppliesIt)
{
    Device device (Model::Two);
    const auto& table = device.appSpace.table();
    ASSERT_EQ (device.write (table.find ("parameterChannel")->offset, u32s ({ 1 })).result, result::ok);
    ASSERT_EQ (device.write (table.find ("parameterValue")->offset, u32s ({ 33 })).result, result::ok);
    // Writing the buffer members alone applies nothing and raises nothing.
    EXPECT_EQ (device.appSpace.get ("preampGainStage", { 1 }), 0);
    EXPECT_THAT (device.notifications(), IsEmpty());

    // Another member's message applies the same buffer to that member, not to the gain.
    ASSERT_EQ (device.message (message::inputMute).result, result::ok);
    EXPECT_EQ (device.appSpace.get ("preampGainStage", { 1 }), 0);
    // The inputMute message applies channel 1 and value 33 to inputMutes, which stores 33 as 1.
    EXPECT_EQ (device.appSpace.get ("inputMutes", { 1 }), 1);
    EXPECT_THAT (device.notifications(), ElementsAre (notification::inputs));
}

} // namespace
