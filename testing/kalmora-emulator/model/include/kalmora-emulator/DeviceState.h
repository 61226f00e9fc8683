#pragma once

#include "kalmora-emulator/Constants.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kalmora::emulator
{

/** The version the running firmware reports in its app space: release and build. */
struct FirmwareVersion
{
    std::uint16_t stageRelease = 1769;
    std::uint16_t build = 0;

    bool operator== (const FirmwareVersion&) const = default;
};

/** The firmware image a unit is given to install: the firmware cannot read a version out of an
    image's bytes, so the unit is told what the image holds. */
struct FirmwareImage
{
    /** What the unit reports once it runs the image. */
    FirmwareVersion version;
    /** The image's length: a write into "App_Upgrade" is the whole image once it covers this many
        bytes. */
    std::uint32_t size = 0;
};

/** One named region of the emulated non-volatile memory. */
struct Segment
{
    std::string name;
    std::vector<std::uint8_t> data;
    /** Erase progress: the status a poll reads is steps[poll], the last one repeating; 255 ends it. */
    std::vector<std::uint8_t> eraseSteps { 0, 128, 255 };
    std::size_t erasePolls = 0;
    bool erasing = false;
    /** Bytes programmed from offset 0 onwards, chunk after chunk without a gap, since the last
        finished erase; none without a finished erase or once a chunk landed anywhere else. Only such
        a run can be a whole firmware image. */
    std::optional<std::size_t> programmedRun;
};

/** Everything the emulated firmware holds. Reach it through Emulator::withState. */
struct DeviceState
{
    Model model = Model::One;
    std::uint16_t firmwareBuild = 0;
    std::uint32_t vendorId = 0;
    std::uint32_t productId = 0;
    std::uint32_t serialNumber = 0;
    /** The largest payload of one command in either direction. */
    std::uint32_t maxTransferSize = 1024;

    /** The answers to "is this category supported". */
    std::map<std::uint16_t, bool> categories;

    bool clockLocked = true;
    /** The rate and clock source the host last chose through the audio device (the audio face keeps
        them). A clock source id carries the clock's number in its top byte. */
    double sampleRate = 48000.0;
    std::uint32_t clockSource = 0;
    /** The clock's auxiliary value the firmware reports beside the clock word. */
    std::uint32_t clockAuxiliary = 0;

    /** Held peaks, one per meter; a read with the clear flag zeroes them all. */
    std::vector<std::uint32_t> peaks;
    std::uint8_t meterBitResolution = 24;

    std::uint8_t mixerOutputs = 0;
    std::uint8_t mixerInputs = 0;
    std::uint8_t mixerBitResolution = 16;
    std::uint8_t mixerUnityShift = 12;
    std::uint8_t mixerFlags = 0x04; // signed coefficients
    /** Row-major: output × inputs + input. */
    std::vector<std::int16_t> coefficients;

    /** The three router buffers; the reported counts are their sizes. */
    std::array<std::vector<std::uint32_t>, 3> routes;
    std::uint8_t routerFlags = 0;

    std::vector<Segment> segments;
    /** Bytes one checksum step covers at most. */
    std::uint32_t crcStepSize = 1024;

    std::uint32_t resetCount = 0;

    /** The version of the firmware that runs; the app space reports it from its next boot. */
    FirmwareVersion firmwareVersion;
    /** The image a reset installs once it was written whole into "App_Upgrade"; none: a reset never
        changes the firmware. */
    std::optional<FirmwareImage> upgradeImage;

    std::uint32_t nvmSize() const;
    /** The index of the named segment, or -1. */
    int findSegment (const std::string& name) const;
    /** The text of "App_Env" up to its zero byte; empty without the segment. */
    std::string environmentText() const;
    void setEnvironmentText (const std::string& text);
};

/** The state a freshly powered model starts with. */
DeviceState makeInitialState (Model model, std::uint32_t serialNumber, std::uint32_t maxTransferSize,
                              FirmwareVersion firmwareVersion = {}, std::optional<FirmwareImage> upgradeImage = {});

} // namespace kalmora::emulator
