#pragma once

#include <apx/Metadata.h>
#include <apx/PalDeviceProxy.h>

#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/Emulator.h>

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace apx::test
{

// Message values and notification bits of the test document.
inline constexpr std::uint32_t gainMessage = 7;
inline constexpr std::uint32_t phantomMessage = 8;
inline constexpr std::uint32_t levelsMessage = 9;
inline constexpr std::uint32_t saveNowMessage = 100;
inline constexpr std::uint32_t saveLaterMessage = 101;
inline constexpr std::uint32_t gainBit = 1u << 21;
inline constexpr std::uint32_t phantomBit = 1u << 22;
inline constexpr std::uint32_t levelsBit = 1u << 23;
inline constexpr std::uint32_t matrixBit = 1u << 24;

/** A small app space: parameter buffer at 0 and 4, a ranged array, a parameter-buffer scalar and array,
    an enum, a struct, read-only and write-only members, a 2000-byte member and a 2x3 matrix.
    2040 bytes in all. */
juce::String testDocumentJson();

metadata::Metadata parseDocument (const juce::String& json);

/** The stored form of a JSON text: Base64 of a zlib stream. */
juce::MemoryBlock storeDocument (const juce::String& json);
juce::MemoryBlock storeBytes (const juce::MemoryBlock& compressed);
juce::MemoryBlock zlib (const juce::String& text);

/** Our own firmware side of category 0x800 for the tests: an image, the stored metadata, the messages
    received; a parameter-buffer write is applied when its message arrives, as a device would. */
class AppSpaceHandler : public kalmora::emulator::CommandHandler
{
public:
    kalmora::emulator::Reply handle (kalmora::emulator::DeviceState& state,
                                     const kalmora::emulator::Request& request) override;

    std::vector<std::uint8_t> image = std::vector<std::uint8_t> (2040, 0);
    juce::MemoryBlock stored;
    std::uint16_t formatVersion = 0;
    std::vector<std::uint32_t> messages;
    /** Message value -> (member offset, element size) to apply a parameter-buffer write to. */
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> parameterTargets;
};

/** An emulator with our 0x800 handler, its direct face and the device proxy over it. */
struct EmulatedDevice
{
    EmulatedDevice();
    explicit EmulatedDevice (const juce::String& json);

    /** The app-space commands received (category 0x800), in order. */
    std::vector<kalmora::emulator::Request> appSpaceCommands() const;

    kalmora::emulator::Emulator emulator;
    std::shared_ptr<AppSpaceHandler> handler = std::make_shared<AppSpaceHandler>();
    std::shared_ptr<kalmora::emulator::DirectFace> face;
    PalDeviceProxy proxy;
};

std::uint32_t u32At (const std::vector<std::uint8_t>& bytes, std::size_t offset);

} // namespace apx::test
