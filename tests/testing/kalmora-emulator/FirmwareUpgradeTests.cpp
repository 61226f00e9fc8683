// The firmware upgrade on the model itself: which writes into "App_Upgrade" a reset installs.
#include <kalmora-emulator/Emulator.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kalmora::emulator;

namespace
{

constexpr FirmwareVersion shipped { 1768, 4 };
constexpr FirmwareVersion upgraded { 1769, 2 };
constexpr std::uint32_t imageSize = 2500;
constexpr std::uint32_t chunk = 1000;
constexpr std::uint32_t upgradeIndex = 0;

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
    explicit Unit (std::optional<FirmwareImage> image = FirmwareImage { upgraded, imageSize })
        : emulator (Emulator::Options { .model = Model::Two,
                                        .firmwareVersion = shipped,
                                        .upgradeImage = image })
    {
    }

    void startErase() { expectOk (send (4, 2, u32s ({ upgradeIndex, 0 }))); }

    void finishErase()
    {
        for (int poll = 0; poll < 10; ++poll)
            if (send (4, 3, u32s ({ upgradeIndex, 0 })).data.at (0) == 255)
                return;
        FAIL() << "the erase never finished";
    }

    void program (std::uint32_t offset, std::uint32_t length)
    {
        auto payload = u32s ({ upgradeIndex, offset, 0 });
        for (std::uint32_t i = 0; i < length; ++i)
            payload.push_back (static_cast<std::uint8_t> (offset + i));
        expectOk (send (4, 4, std::move (payload)));
    }

    /** Chunks from `from` up to `to`, as the host cuts an image. */
    void programRange (std::uint32_t from, std::uint32_t to)
    {
        for (auto offset = from; offset < to; offset += chunk)
            program (offset, std::min (chunk, to - offset));
    }

    void reset() { expectOk (send (0, 3)); }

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

std::string text (FirmwareVersion v)
{
    return std::to_string (v.stageRelease) + "." + std::to_string (v.build);
}

struct UpgradeCase
{
    const char* name;
    void (*steps) (Unit&);
    FirmwareVersion expected;
};

class Upgrade : public testing::TestWithParam<UpgradeCase>
{
};

INSTANTIATE_TEST_SUITE_P (
    Writes, Upgrade,
    testing::Values (
        UpgradeCase { "WholeImageThenReset",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.finishErase();
                          u.programRange (0, imageSize);
                          u.reset();
                      },
                      upgraded },
        UpgradeCase { "WholeImageThenTwoResets",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.finishErase();
                          u.programRange (0, imageSize);
                          u.reset();
                          u.reset();
                      },
                      upgraded },
        UpgradeCase { "WholeImageWithoutReset",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.finishErase();
                          u.programRange (0, imageSize);
                      },
                      shipped },
        UpgradeCase { "ResetAlone", [] (Unit& u) { u.reset(); }, shipped },
        UpgradeCase { "EraseAloneThenReset",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.finishErase();
                          u.reset();
                      },
                      shipped },
        UpgradeCase { "OneByteShortThenReset",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.finishErase();
                          u.programRange (0, imageSize - 1);
                          u.reset();
                      },
                      shipped },
        UpgradeCase { "ChunkMissingThenReset",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.finishErase();
                          u.program (0, chunk);
                          u.programRange (2 * chunk, imageSize + chunk);
                          u.reset();
                      },
                      shipped },
        UpgradeCase { "WrittenWithoutEraseThenReset",
                      [] (Unit& u)
                      {
                          u.programRange (0, imageSize);
                          u.reset();
                      },
                      shipped },
        UpgradeCase { "EraseNotFinishedThenReset",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.programRange (0, imageSize);
                          u.reset();
                      },
                      shipped },
        UpgradeCase { "ChunkWrittenTwiceThenReset",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.finishErase();
                          u.program (0, chunk);
                          u.programRange (0, imageSize);
                          u.reset();
                      },
                      shipped },
        UpgradeCase { "UpgradeThenBrokenOffWriteThenReset",
                      [] (Unit& u)
                      {
                          u.startErase();
                          u.finishErase();
                          u.programRange (0, imageSize);
                          u.reset();
                          u.startErase();
                          u.finishErase();
                          u.program (0, chunk);
                          u.reset();
                      },
                      upgraded }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_P (Upgrade, AResetInstallsOnlyAWholeImageWrittenAfterAnErase)
{
    Unit unit;
    GetParam().steps (unit);
    EXPECT_EQ (text (unit.version()), text (GetParam().expected));
}

TEST (UpgradeSegment, HoldsTheLargerImageAndKeepsWhatWasWritten)
{
    Unit unit (FirmwareImage { upgraded, upgradeSegmentSize });
    unit.startErase();
    unit.finishErase();
    unit.programRange (0, upgradeSegmentSize);
    unit.reset();

    EXPECT_EQ (text (unit.version()), text (upgraded));
    const auto written = unit.emulator.withState ([] (DeviceState& s) { return s.segments.at (upgradeIndex).data; });
    ASSERT_EQ (written.size(), upgradeSegmentSize);
    for (std::uint32_t i = 0; i < upgradeSegmentSize; i += 4099)
        EXPECT_EQ (written[i], static_cast<std::uint8_t> (i)) << "at " << i;
}

TEST (UpgradeSegment, AUnitWithoutAnImageKeepsItsVersion)
{
    Unit unit (std::nullopt);
    unit.startErase();
    unit.finishErase();
    unit.programRange (0, imageSize);
    unit.reset();
    EXPECT_EQ (text (unit.version()), text (shipped));
}

TEST (UpgradeSegment, AnImageThatCannotBeWrittenWholeIsRefused)
{
    for (const auto size : { 0u, upgradeSegmentSize + 1 })
        EXPECT_THROW (Emulator (Emulator::Options { .upgradeImage = FirmwareImage { upgraded, size } }),
                      std::invalid_argument)
            << size;
}

} // namespace
