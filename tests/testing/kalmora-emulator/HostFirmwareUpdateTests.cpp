// The firmware version and its update as the host sees them: the host's device handle over USB, found
// through discovery, writing "App_Upgrade" the way an update does.
#include <ada/Ada.h>
#include <ada/Device.h>
#include <testsupport/KalmoraOnly.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace emu = kalmora::emulator;

namespace
{

// Checks, through the host's discovery and device handle, what firmware version an emulated unit
// reports and what happens when the host writes the "App_Upgrade" segment. The fixture plugs one
// unit from a UsbTestBench and builds an AppSpace over its emulator before plugging it. It then
// starts discovery and waits for the unit. The tests read the segment straight from the emulator
// state to compare it with what the host sent. A whole image of the model's size arrives byte for
// byte and the unit comes back with the new version; images the host refuses leave segment, reset
// count and version alone; writes that stop short keep the old version across a reset.
constexpr emu::FirmwareVersion shipped { 1768, 4 };
constexpr emu::FirmwareVersion upgraded { 1769, 0 };

/** Bytes that differ from their neighbours and from the same place a chunk earlier or later. */
std::vector<std::byte> imageOf (std::size_t size)
{
    std::vector<std::byte> image (size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::byte> ((i * 7 + i / 256 + 1) & 0xFF);
    return image;
}

/** What a build without the real images carries in their place: a line of text, then erased flash. */
std::vector<std::byte> standIn (std::size_t size)
{
    const std::string text = "KALMORA ZEZ FIRMWARE PLACEHOLDER - NOT A DEVICE IMAGE - NEVER WRITE THIS FILE TO A DEVICE\n";
    // Everything starts as 0xFF and only the first text.size() bytes are overwritten, so size must
    // be at least the text's length; the tests pass 166'400 and 215'296.
    std::vector<std::byte> image (size, std::byte { 0xFF });
    for (std::size_t i = 0; i < text.size(); ++i)
        image[i] = static_cast<std::byte> (text[i]);
    return image;
}

using testsupport::KalmoraOnly;

/** One emulated unit with its app space, plugged and found through discovery. */
class HostFirmwareUpdate : public testing::Test
{
protected:
    // Order matters: the AppSpace is built over the emulator before the unit is plugged, and
    // discovery starts only afterwards; the always-true predicate then takes the first device
    // discovery announces. unit points into bench, which owns it for the test.
    ada::Device plug (emu::UsbKalmora::Options options)
    {
        unit = &bench.add (std::move (options));
        firmware = std::make_unique<emu::appspace::AppSpace> (unit->emulator());
        unit->plug();
        discovery = std::make_unique<ada::Ada> (std::make_unique<KalmoraOnly>());
        return waitForDevice ([] (const ada::Device&) { return true; });
    }

    /** The unit back on the bus after its reset: a device other than the one it was. */
    ada::Device returnOf (const ada::Device& before)
    {
        // Equality with the old handle is what tells them apart: any announced device that does
        // not compare equal to before counts as the returned unit.
        return waitForDevice ([&] (const ada::Device& d) { return ! (d == before); });
    }

    static std::string versionOf (const ada::Device& device)
    {
        // get() waits for the reply; a reply without a value reads as "no version", so a failed
        // read shows up as a mismatched string in the comparison.
        return device.getFirmwareVersion().get().value_or ("no version");
    }

    std::vector<std::uint8_t> upgradeSegment() const
    {
        // Copies the segment's bytes out under withState; at throws if findSegment's result is not
        // a valid index into segments.
        return unit->emulator().withState (
            [] (emu::DeviceState& s)
            { return s.segments.at (static_cast<std::size_t> (s.findSegment ("App_Upgrade"))).data; });
    }

    emu::UsbTestBench bench;
    emu::UsbKalmora* unit = nullptr;
    std::unique_ptr<emu::appspace::AppSpace> firmware;
    std::unique_ptr<ada::Ada> discovery;

private:
    ada::Device waitForDevice (std::function<bool (const ada::Device&)> predicate)
    {
        // Waits at most 20 seconds and throws when nothing matches, so a unit that never appears
        // or returns ends the test with an exception instead of a hang.
        auto found = discovery->waitForMatchingDevice (std::move (predicate), std::chrono::seconds (20));
        if (! found)
            throw std::runtime_error ("the emulated unit was not announced");
        return *found;
    }
};

// One row of the version table: the options the unit is plugged with and the string the host
// should read; the "Default" row leaves firmwareVersion unset and expects 1769.0.
struct VersionCase
{
    const char* name;
    emu::UsbKalmora::Options options;
    const char* reported;
};

// Lets gtest print a parameter as its name instead of a dump of its bytes; the other PrintTo
// overloads do the same.
void PrintTo (const VersionCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReportedVersion : public HostFirmwareUpdate, public testing::WithParamInterface<VersionCase>
{
};

// The last argument names each test instance after its row, so the output shows Default, Older and
// Newer.
INSTANTIATE_TEST_SUITE_P (
    Options, ReportedVersion,
    testing::Values (VersionCase { "Default", { .model = emu::Model::One }, "1769.0" },
                     VersionCase { "Older", { .model = emu::Model::Two, .firmwareVersion = { 1754, 9 } }, "1754.9" },
                     VersionCase { "Newer", { .model = emu::Model::One, .firmwareVersion = { 1800, 3 } }, "1800.3" }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST_P (ReportedVersion, TheHostReadsTheVersionTheUnitWasGiven)
{
    EXPECT_EQ (versionOf (plug (GetParam().options)), GetParam().reported);
}

struct ImageCase
{
    const char* name;
    emu::Model model;
    std::size_t size;
};

void PrintTo (const ImageCase& c, std::ostream* os)
{
    *os << c.name;
}

class WholeImage : public HostFirmwareUpdate, public testing::WithParamInterface<ImageCase>
{
};

// Each row's size is the image size the host accepts for that model; NotFirmware swaps them to
// show the other model's size is refused.
INSTANTIATE_TEST_SUITE_P (Models, WholeImage,
                          testing::Values (ImageCase { "One", emu::Model::One, 166'400 },
                                           ImageCase { "Two", emu::Model::Two, 215'296 }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST_P (WholeImage, ArrivesByteForByteAndRunsAfterTheReset)
{
    const auto size = GetParam().size;
    // The pending image declares the upgraded version and exactly size bytes; the unit starts on
    // shipped, which the assertion below checks before anything is written.
    auto device = plug ({ .model = GetParam().model,
                          .firmwareVersion = shipped,
                          .upgradeImage = emu::FirmwareImage { upgraded, static_cast<std::uint32_t> (size) } });
    ASSERT_EQ (versionOf (device), "1768.4");

    const auto image = imageOf (size);
    const auto written = device.updateFirmwareSegment ({ "App_Upgrade" }, image);
    ASSERT_TRUE (written.get().has_value());

    const auto segment = upgradeSegment();
    ASSERT_GE (segment.size(), size);
    // firstDifference stays at size while bytes match and the loop stops at the first mismatch;
    // e.g. if byte 4096 differed, 4096 is reported with the message below.
    std::size_t firstDifference = size;
    for (std::size_t i = 0; i < size && firstDifference == size; ++i)
        if (segment[i] != static_cast<std::uint8_t> (image[i]))
            firstDifference = i;
    EXPECT_EQ (firstDifference, size) << "the image differs from that byte on";
    // The segment may be longer than the image; every byte past size must still be 0xFF, so the
    // count of 0xFF in the tail must equal the tail's length.
    EXPECT_EQ (std::count (segment.begin() + static_cast<std::ptrdiff_t> (size), segment.end(), 0xFF),
               static_cast<std::ptrdiff_t> (segment.size() - size))
        << "the rest of the segment stays erased";

    // returnOf waits for the handle announced after the unit's reset; only then does the new
    // version show.
    EXPECT_EQ (versionOf (returnOf (device)), "1769.0");
}

struct KeptCase
{
    const char* name;
    // A captureless lambda per row, converted to a plain function pointer, that does something
    // short of writing a whole image to the unit or its handle.
    void (*act) (emu::UsbKalmora&, ada::Device&);
};

void PrintTo (const KeptCase& c, std::ostream* os)
{
    *os << c.name;
}

class VersionKept : public HostFirmwareUpdate, public testing::WithParamInterface<KeptCase>
{
};

INSTANTIATE_TEST_SUITE_P (
    Writes, VersionKept,
    testing::Values (KeptCase { "ResetWithoutWrite", [] (emu::UsbKalmora&, ada::Device& d) { d.reset().get(); } },
                     KeptCase { "WriteBrokenOff",
                                [] (emu::UsbKalmora& u, ada::Device& d)
                                {
                                    // The first chunk is refused: the host stops and resets the device.
                                    u.emulator().addFault (emu::Fault::failWith (4, 4, emu::result::outOfRange));
                                    // 166'400 is the full size for Model::One, so the refusal here
                                    // comes from the injected fault, not from the host's size
                                    // check.
                                    EXPECT_FALSE (d.updateFirmwareSegment ({ "App_Upgrade" }, imageOf (166'400)).get());
                                } },
                     KeptCase { "ImageTooShort",
                                [] (emu::UsbKalmora&, ada::Device& d)
                                {
                                    // The host refuses it and leaves the device alone: the test restarts it.
                                    EXPECT_FALSE (d.updateFirmwareSegment ({ "App_Upgrade" }, imageOf (166'399)).get());
                                    d.reset().get();
                                } },
                     KeptCase { "StandInImage",
                                [] (emu::UsbKalmora&, ada::Device& d)
                                {
                                    // Right size, but the content is the text-then-0xFF image that
                                    // the NotFirmware rows show the host refuses.
                                    EXPECT_FALSE (d.updateFirmwareSegment ({ "App_Upgrade" }, standIn (166'400)).get());
                                    d.reset().get();
                                } }),
    [] (const auto& p) { return std::string (p.param.name); });

struct NotFirmwareCase
{
    const char* name;
    emu::Model model;
    // Built when the values are made, at instantiation; the Empty row carries no bytes at all.
    std::vector<std::byte> image;
};

void PrintTo (const NotFirmwareCase& c, std::ostream* os)
{
    *os << c.name;
}

class NotFirmware : public HostFirmwareUpdate, public testing::WithParamInterface<NotFirmwareCase>
{
};

INSTANTIATE_TEST_SUITE_P (Images, NotFirmware,
                          testing::Values (NotFirmwareCase { "StandInForTheOne", emu::Model::One, standIn (166'400) },
                                           NotFirmwareCase { "StandInForTheTwo", emu::Model::Two, standIn (215'296) },
                                           NotFirmwareCase { "TheTwosSizeForTheOne", emu::Model::One, imageOf (215'296) },
                                           NotFirmwareCase { "TheOnesSizeForTheTwo", emu::Model::Two, imageOf (166'400) },
                                           NotFirmwareCase { "AByteTooLong", emu::Model::Two, imageOf (215'297) },
                                           NotFirmwareCase { "Empty", emu::Model::One, {} }),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST_P (NotFirmware, IsRefusedByTheHostBeforeTheUnitIsTouched)
{
    // No upgradeImage here, since the host should refuse before any transfer reaches the unit.
    auto device = plug ({ .model = GetParam().model, .firmwareVersion = shipped });
    // Snapshot before the write, so the comparison below shows nothing reached the segment.
    const auto before = upgradeSegment();

    const auto written = device.updateFirmwareSegment ({ "App_Upgrade" }, GetParam().image).get();

    ASSERT_FALSE (written.has_value());
    EXPECT_NE (ada::result::description (written).find ("not a firmware image"), std::string::npos)
        << ada::result::description (written);
    EXPECT_EQ (upgradeSegment(), before) << "the segment was not touched";
    // A reset count of 0 shows the host did not restart the unit either.
    EXPECT_EQ (unit->emulator().withState ([] (emu::DeviceState& s) { return s.resetCount; }), 0u);
    EXPECT_EQ (versionOf (device), "1768.4");
}

TEST_P (VersionKept, AResetAfterLessThanTheWholeImageKeepsTheVersion)
{
    auto device = plug ({ .model = emu::Model::One,
                          .firmwareVersion = shipped,
                          .upgradeImage = emu::FirmwareImage { upgraded, 166'400 } });
    // Every row ends with a reset, by the host or by the row itself, so returnOf has a new
    // announcement to wait for.
    GetParam().act (*unit, device);
    EXPECT_EQ (versionOf (returnOf (device)), "1768.4");
}

} // namespace
