#pragma once

#include <cstdint>
#include <vector>

namespace kalmora::emulator
{

/** One command as the firmware receives it, whatever face carried it. */
struct Request
{
    std::uint16_t category = 0;
    std::uint16_t index = 0;
    /** The transmit sequence of the request; 0 where the face has none. */
    std::uint16_t sequence = 0;
    std::vector<std::uint8_t> payload;
};

/** The firmware's answer: result code, the sequence the reply carries, and the data. */
struct Reply
{
    std::int32_t result = 0;
    std::uint16_t sequence = 0;
    std::vector<std::uint8_t> data;
};

} // namespace kalmora::emulator
