// The firmware upgrade on the model itself: which writes into "App_Upgrade" a reset installs.
#include <kalmora-emulator/Emulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kalmora::emulator;

namespace
{

constexpr FirmwareVersion shipped { 1768, 4 };
constexpr FirmwareVersion upgraded { 1769, 2 };
// With imageSize 2500 and chunk 1000, programRange(0, imageSize) makes three writes: 1000 bytes at
// 0, 1000 at 1000 and 500 at 2000.
constexpr std::uint32_t imageSize = 2500;
constexpr std::uint32_t chunk = 1000;
constexpr std::uint32_t upgradeIndex = 0;

// Writes each value as a 32-bit little-endian word.
std::vector<std::uint8_t> u32s (std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> out;
    for (auto v : values)
        for (int i = 0; i < 4; ++i)
            out.push_back (static_cast<std::uint8_t> (v >> (8 * i)));
    return out;
}

/** The commands a host sends to write a segment, one call per step, so that a case can leave one out. */
class Unit
{
public:
    // By default the unit is a Model::Two running shipped, prepared to accept an image of version
    // upgraded and imageSize bytes; passing nullopt gives a unit with no image set.
    explicit Unit (std::optional<FirmwareImage> image = FirmwareImage { upgraded, imageSize })
        : emulator (Emulator::Options { .model = Model::Two, .firmwareVersion = shipped, .upgradeImage = image })
    {
    }

    void startErase() { expectOk (send (4, 2, u32s ({ upgradeIndex, 0 }))); }

    void finishErase()
    {
        // Polls 4/3 up to 10 times for the done value 255, and fails the test if it never comes.
        for (int poll = 0; poll < 10; ++poll)
            if (send (4, 3, u32s ({ upgradeIndex, 0 })).data.at (0) == 255)
                return;
        FAIL() << "the erase never finished";
    }

    void program (std::uint32_t offset, std::uint32_t length)
    {
        auto payload = u32s ({ upgradeIndex, offset, 0 });
        // Each byte is the low 8 bits of its own offset, so any byte of the segment can be checked
        // against its position.
        for (std::uint32_t i = 0; i < length; ++i)
            payload.push_back (static_cast<std::uint8_t> (offset + i));
        expectOk (send (4, 4, std::move (payload)));
    }

    /** The bytes as one chunk at that offset; the unit's answer. */
    std::int32_t programBytes (std::uint32_t offset, const std::string& bytes)
    {
        auto payload = u32s ({ upgradeIndex, offset, 0 });
        payload.insert (payload.end(), bytes.begin(), bytes.end());
        return send (4, 4, std::move (payload)).result;
    }

    /** Chunks from `from` up to `to`, as the host cuts an image. */
    void programRange (std::uint32_t from, std::uint32_t to)
    {
        // The last chunk is cut short to end at to; for example, from 1 to 2500 writes at offsets
        // 1, 1001 and 2001.
        for (auto offset = from; offset < to; offset += chunk)
            program (offset, std::min (chunk, to - offset));
    }

    /** The unit's answer: a unit holding part of an image refuses to restart. */
    std::int32_t reset() { return send (0, 3).result; }

    // Counts the restarts the unit actually made; a refused reset leaves this count unchanged.
    std::uint32_t resets()
    {
        return emulator.withState ([] (DeviceState& s) { return s.resetCount; });
    }

    FirmwareVersion version()
    {
        return emulator.withState ([] (DeviceState& s) { return s.firmwareVersion; });
    }

    Emulator emulator;

private:
    Reply send (std::uint16_t category, std::uint16_t index, std::vector<std::uint8_t> payload = {})
    {
        return emulator.handle (Request { category, index, 1, std::move (payload) });
    }

    static void expectOk (const Reply& reply) { EXPECT_EQ (reply.result, result::ok); }
};

// The text a host program's stand-in images start with.
const std::string placeholderText = "KALMORA ZEZ FIRMWARE PLACEHOLDER - NOT A DEVICE IMAGE - NEVER WRITE THIS FILE TO A DEVICE\n";

// Formats a version as stageRelease.build, for example 1769.2 for upgraded.
std::string text (FirmwareVersion v)
{
    return std::to_string (v.stageRelease) + "." + std::to_string (v.build);
}

enum class Step
{
    StartErase,
    Erase, // started and polled to its end
    Image, // every chunk of the image, in order
    ImageShortByOne,
    FirstChunk,
    SecondChunkLeftOut,
    Reset
};

void run (Unit& unit, Step step)
{
    switch (step)
    {
    case Step::StartErase:
        unit.startErase();
        break;
    case Step::Erase:
        unit.startErase();
        unit.finishErase();
        break;
    case Step::Image:
        unit.programRange (0, imageSize);
        break;
    case Step::ImageShortByOne:
        unit.programRange (0, imageSize - 1);
        break;
    case Step::FirstChunk:
        unit.program (0, chunk);
        break;
    // Writes 1000 bytes at 0, then 2000 to 3000 and 3000 to 3500. That is 2500 bytes in all, as
    // many as the image, yet 1000 to 2000 is never written.
    case Step::SecondChunkLeftOut:
        unit.program (0, chunk);
        unit.programRange (2 * chunk, imageSize + chunk);
        break;
    case Step::Reset:
        unit.reset();
        break;
    }
}

struct UpgradeCase
{
    const char* name;
    std::vector<Step> steps;
    FirmwareVersion expected;
};

void PrintTo (const UpgradeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Upgrade : public testing::TestWithParam<UpgradeCase>
{
};

using enum Step;

// Each case runs its steps on a fresh unit. Only a whole image, written after a finished erase
// with no chunk written twice and followed by a reset, moves the version to upgraded. The last
// case shows that a broken-off later write leaves the installed version as it was.
INSTANTIATE_TEST_SUITE_P (
    Writes, Upgrade,
    testing::Values (
        UpgradeCase { "WholeImageThenReset", { Erase, Image, Reset }, upgraded },
        UpgradeCase { "WholeImageThenTwoResets", { Erase, Image, Reset, Reset }, upgraded },
        UpgradeCase { "WholeImageWithoutReset", { Erase, Image }, shipped },
        UpgradeCase { "ResetAlone", { Reset }, shipped },
        UpgradeCase { "EraseAloneThenReset", { Erase, Reset }, shipped },
        UpgradeCase { "OneByteShortThenReset", { Erase, ImageShortByOne, Reset }, shipped },
        UpgradeCase { "ChunkMissingThenReset", { Erase, SecondChunkLeftOut, Reset }, shipped },
        UpgradeCase { "WrittenWithoutEraseThenReset", { Image, Reset }, shipped },
        UpgradeCase { "EraseNotFinishedThenReset", { StartErase, Image, Reset }, shipped },
        UpgradeCase { "WholeImageThenEraseStartedThenReset", { Erase, Image, StartErase, Reset }, shipped },
        UpgradeCase { "ChunkWrittenTwiceThenReset", { Erase, FirstChunk, Image, Reset }, shipped },
        UpgradeCase {
            "UpgradedThenBrokenOffWriteThenReset", { Erase, Image, Reset, Erase, FirstChunk, Reset }, upgraded }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_P (Upgrade, AResetInstallsOnlyAWholeImageWrittenAfterAnErase)
{
    Unit unit;
    for (const auto step : GetParam().steps)
        run (unit, step);
    EXPECT_EQ (text (unit.version()), text (GetParam().expected));
}

TEST (UpgradeSegment, AnImageBrokenOffIsRefusedAtTheResetAndTheUnitKeepsRunning)
{
    for (const auto length : { 1u, chunk, imageSize - 1 })
    {
        SCOPED_TRACE (length);
        Unit unit;
        unit.startErase();
        unit.finishErase();
        unit.programRange (0, length);

        // The reset is refused with notAnImage, and the unit neither restarts nor changes version.
        EXPECT_EQ (unit.reset(), result::notAnImage);
        EXPECT_EQ (unit.resets(), 0u) << "the unit did not restart";
        EXPECT_EQ (text (unit.version()), text (shipped));

        // Written whole, it is taken.
        unit.programRange (length, imageSize);
        // Continuing from where the write stopped, with no new erase, completes the image, and the
        // reset takes it.
        EXPECT_EQ (unit.reset(), result::ok);
        EXPECT_EQ (text (unit.version()), text (upgraded));
    }
}

TEST (UpgradeSegment, AnEraseAloneIsNoImageAndTheResetGoesAhead)
{
    Unit unit;
    unit.startErase();
    unit.finishErase();
    // An erased segment with nothing written holds no partial image, so the reset goes ahead and
    // the unit restarts once.
    EXPECT_EQ (unit.reset(), result::ok);
    EXPECT_EQ (unit.resets(), 1u);
}

TEST (UpgradeSegment, AStandInImageIsRefusedAtItsFirstChunkAndNothingOfItIsKept)
{
    // Of the image's full length: only its text gives it away.
    std::string standIn = placeholderText;
    // placeholderText padded with 0xFF up to imageSize bytes.
    standIn.resize (imageSize, '\xFF');

    Unit unit;
    unit.startErase();
    unit.finishErase();
    // Its first 1000 bytes are refused as notAnImage and nothing is written, so the reset goes
    // ahead and the version stays shipped.
    EXPECT_EQ (unit.programBytes (0, standIn.substr (0, chunk)), result::notAnImage);
    EXPECT_EQ (unit.reset(), result::ok);
    EXPECT_EQ (text (unit.version()), text (shipped));

    const auto data = unit.emulator.withState ([] (DeviceState& s) { return s.segments.at (upgradeIndex).data; });
    EXPECT_TRUE (std::ranges::all_of (data, [] (std::uint8_t b) { return b == 0xFF; })) << "the segment stays erased";
}

TEST (UpgradeSegment, HoldsTheLargerImageAndKeepsWhatWasWritten)
{
    // An image as large as the upgrade segment itself.
    Unit unit (FirmwareImage { upgraded, upgradeSegmentSize });
    unit.startErase();
    unit.finishErase();
    unit.programRange (0, upgradeSegmentSize);
    EXPECT_EQ (unit.reset(), result::ok);

    EXPECT_EQ (text (unit.version()), text (upgraded));
    const auto written = unit.emulator.withState ([] (DeviceState& s) { return s.segments.at (upgradeIndex).data; });
    ASSERT_EQ (written.size(), upgradeSegmentSize);
    // Checks every 4099th byte against the fill used by program, the low 8 bits of its offset.
    for (std::uint32_t i = 0; i < upgradeSegmentSize; i += 4099)
        EXPECT_EQ (written[i], static_cast<std::uint8_t> (i)) << "at " << i;
}

TEST (UpgradeSegment, AUnitWithoutAnImageKeepsItsVersion)
{
    Unit unit (std::nullopt);
    unit.startErase();
    unit.finishErase();
    // With no image set, 215'296 bytes are taken as whole: the reset succeeds, but the version
    // stays shipped.
    unit.programRange (0, 215'296u);
    EXPECT_EQ (unit.reset(), result::ok);
    EXPECT_EQ (text (unit.version()), text (shipped));
}

TEST (UpgradeSegment, AUnitWithoutAnImageStillKnowsItsModelsImageSize)
{
    Unit unit (std::nullopt);
    unit.startErase();
    unit.finishErase();
    // One byte fewer is refused as notAnImage, so the unit's model still fixes the length a whole
    // image needs.
    unit.programRange (0, 215'296u - 1);
    EXPECT_EQ (unit.reset(), result::notAnImage);
    EXPECT_EQ (text (unit.version()), text (shipped));
}

TEST (UpgradeSegment, AnImageThatCannotBeWrittenWholeIsRefused)
{
    // Sizes 0 and one more than the upgrade segment cannot be written whole, so constructing the
    // emulator throws.
    for (const auto size : { 0u, upgradeSegmentSize + 1 })
        EXPECT_THROW (Emulator (Emulator::Options { .upgradeImage = FirmwareImage { upgraded, size } }),
                      std::invalid_argument)
            << size;
}

} // namespace
