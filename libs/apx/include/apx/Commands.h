#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

/*  Wire layouts of the app-space commands: little-endian and packed. */
namespace apx::commands
{

inline constexpr std::uint16_t appSpaceCategory = 0x800;

enum AppSpaceCommand : std::uint16_t
{
    readAppSpace = 0,
    writeAppSpace = 1,
    messageToDevice = 2,
    metadataInformation = 12,
    metadataChunk = 13
};

/** The largest read one command carries: the transfer size every device accepts. */
inline constexpr std::size_t maxReadLength = 1024;
inline constexpr std::size_t writeRecordSize = 1024;
inline constexpr std::size_t writeRecordHeaderSize = 8;
/** The most data bytes one write record carries. */
inline constexpr std::size_t maxWriteLength = writeRecordSize - writeRecordHeaderSize;

/** {u32 offset, u32 length}. */
std::array<std::uint8_t, 8> makeReadRequest (std::uint32_t offset, std::uint32_t length);

/** {u32 offset (low 32 bits), u32 n, data}: n is the data length cut to 1016; the rest of the record is
    zero. `length` is what goes on the wire: n + 8. */
struct WriteRecord
{
    std::array<std::uint8_t, writeRecordSize> bytes {};
    std::size_t length = 0;
};
WriteRecord makeWriteRecord (std::uint64_t offset, const void* data, std::size_t size);

/** {u32 message}. */
std::array<std::uint8_t, 4> makeMessage (std::uint32_t message);

} // namespace apx::commands
