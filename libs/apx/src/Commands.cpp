/*
 * Builds little-endian byte payloads for device commands: an 8-byte read request of offset then
 * length, a write record of an 8-byte header followed by data, and a 4-byte message word.
 */
#include "apx/Commands.h"

#include <pal/LittleEndian.h>

#include <algorithm>
#include <cstring>

namespace apx::commands
{

namespace
{
    using Pal::le::put32;
}

std::array<std::uint8_t, 8> makeReadRequest (std::uint32_t offset, std::uint32_t length)
{
    std::array<std::uint8_t, 8> request {};
    put32 (request.data(), offset);
    put32 (request.data() + 4, length);
    return request;
}

WriteRecord makeWriteRecord (std::uint64_t offset, const void* data, std::size_t size)
{
    WriteRecord record;
    // Data longer than maxWriteLength is cut off without notice; the header and record.length both
    // report the cut count n, not size.
    const auto n = std::min (size, maxWriteLength);
    // Only the low 32 bits of offset reach the header.
    put32 (record.bytes.data(), static_cast<std::uint32_t> (offset));
    put32 (record.bytes.data() + 4, static_cast<std::uint32_t> (n));
    if (n > 0)
        std::memcpy (record.bytes.data() + writeRecordHeaderSize, data, n);
    record.length = n + writeRecordHeaderSize;
    return record;
}

std::array<std::uint8_t, 4> makeMessage (std::uint32_t message)
{
    std::array<std::uint8_t, 4> bytes {};
    put32 (bytes.data(), message);
    return bytes;
}

} // namespace apx::commands
