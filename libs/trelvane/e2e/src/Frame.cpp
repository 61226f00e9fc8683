/*
 * Frames payloads for the test connection. A frame is a header with a little-endian 32-bit magic
 * number at offset 0 and a little-endian 32-bit payload length at offset 4, followed by the
 * payload. encodeFrame writes one frame. nextFrame checks the bytes received so far and reports
 * one of three things: a whole frame with its payload, the total byte count still needed, or a
 * malformed stream.
 */
#include "trelvane/e2e/Frame.h"

#include <cstring>
#include <limits>

namespace trelvane::e2e
{
namespace
{
    std::uint32_t readLittleEndian (std::span<const std::byte> bytes) noexcept
    {
        // Byte 0 is the least significant: the bytes 01 02 00 00 read as 0x201, which is 513. The
        // span must hold at least four bytes.
        return static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8) |
               (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
    }

    void writeLittleEndian (std::byte* destination, std::uint32_t value) noexcept
    {
        for (int i = 0; i < 4; ++i)
            destination[i] = static_cast<std::byte> ((value >> (8 * i)) & 0xff);
    }
} // namespace

FrameStep nextFrame (std::span<const std::byte> received) noexcept
{
    // Nothing is read until a full header is there; the reply asks for headerSize bytes.
    if (received.size() < frame::headerSize)
        return { FrameStep::Kind::incomplete, frame::headerSize, {} };

    const auto length = readLittleEndian (received.subspan (4, 4));

    // A wrong magic number, or a length above the limit, gives a size of 0 and no payload.
    if (readLittleEndian (received.first (4)) != frame::magic || length > frame::maximumPayloadSize)
        return { FrameStep::Kind::malformed, 0, {} };

    // The whole frame's length: a payload of 10 bytes needs headerSize + 10 bytes received.
    const auto size = frame::headerSize + length;

    if (received.size() < size)
        return { FrameStep::Kind::incomplete, size, {} };

    // The payload span points into received, so it is valid only while those bytes are.
    return { FrameStep::Kind::complete, size, received.subspan (frame::headerSize, length) };
}

juce::MemoryBlock encodeFrame (const void* payload, std::size_t size)
{
    // The length field has 32 bits; nothing this side sends comes near.
    jassert (size <= std::numeric_limits<std::uint32_t>::max());

    juce::MemoryBlock block (frame::headerSize + size);
    auto* bytes = static_cast<std::byte*> (block.getData());
    writeLittleEndian (bytes, frame::magic);
    writeLittleEndian (bytes + 4, static_cast<std::uint32_t> (size));

    // The copy is skipped for an empty payload, so in that case the payload pointer is never read.
    if (size > 0)
        std::memcpy (bytes + frame::headerSize, payload, size);

    return block;
}

} // namespace trelvane::e2e
