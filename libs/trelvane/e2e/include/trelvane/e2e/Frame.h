#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace trelvane::e2e
{

/** The framing of the link to the automation driver, both ways: a little-endian 32-bit magic, a
    little-endian 32-bit payload length, then the payload (one JSON text in UTF-8). Pure functions:
    the connection's reader and the fuzz target share them. */
namespace frame
{
    inline constexpr std::uint32_t magic = 0x30061990;
    inline constexpr std::size_t headerSize = 8;

    /** The longest payload taken from the driver. The length field is the driver's word; without a
        cap it could make the reader allocate 4 GiB before a single payload byte arrives. A longer
        one ends the link like a wrong magic. */
    inline constexpr std::uint32_t maximumPayloadSize = 16 * 1024 * 1024;
} // namespace frame

/** What the bytes received so far (from the start of a frame) make of the next frame. */
struct FrameStep
{
    enum class Kind
    {
        /** More bytes are needed: `size` is how many the stream must hold before the next step. */
        incomplete,
        /** A whole frame: `size` bytes (header and payload); the payload is `payload`. */
        complete,
        /** A wrong magic or a length above the cap: the link ends. */
        malformed,
    };

    Kind kind = Kind::incomplete;
    std::size_t size = frame::headerSize;
    std::span<const std::byte> payload;
};

/** Reads the frame at the start of `received`. Asks for no more than one frame: a reader that
    grows its buffer to `size` and asks again never reads past the frame it is on. */
FrameStep nextFrame (std::span<const std::byte> received) noexcept;

/** The header and the payload of one frame, in one block. */
juce::MemoryBlock encodeFrame (const void* payload, std::size_t size);

} // namespace trelvane::e2e
