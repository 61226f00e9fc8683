/*
 * Scans a recorded list of requests for non-volatile memory writes that go wrong: programming a
 * segment that has not been erased, or programming a range that overlaps one already programmed
 * since the segment's last erase. A map keyed by the first payload word holds, for each segment,
 * an erased flag and the programmed byte ranges. An erase resets both. Only category 4 requests
 * with at least four payload bytes count. One message is appended per finding, in request order.
 */
#include "kalmora-emulator/co-processor/NvmWriteCheck.h"

#include <cstdint>
#include <map>
#include <utility>

namespace kalmora::emulator
{

namespace
{
    // Reads four bytes as a little-endian word. Bytes past the end count as zero, so a short
    // payload gives a partial value instead of reading out of range.
    std::uint32_t read32 (const std::vector<std::uint8_t>& bytes, std::size_t offset)
    {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i)
            value |= static_cast<std::uint32_t> (bytes[offset + i]) << (8 * i);
        return value;
    }

    constexpr std::uint16_t nvmCategory = 4;
    constexpr std::uint16_t eraseCommand = 2;
    constexpr std::uint16_t programCommand = 4;
} // namespace

std::vector<std::string> findNvmWriteProblems (const std::vector<Request>& commands)
{
    struct SegmentWrites
    {
        bool erased = false;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> written;
    };
    std::map<std::uint32_t, SegmentWrites> segments;
    std::vector<std::string> problems;

    for (const auto& command : commands)
    {
        if (command.category != nvmCategory || command.payload.size() < 4)
            continue;

        const auto index = read32 (command.payload, 0);
        auto& segment = segments[index];

        // An erase also forgets every programmed range, so the same bytes may be programmed again
        // afterwards.
        if (command.index == eraseCommand)
        {
            segment = { true, {} };
        }
        else if (command.index == programCommand && command.payload.size() >= 12)
        {
            const std::uint64_t begin = read32 (command.payload, 4);
            // The end is exclusive, and the data is whatever follows the 12 parameter bytes. For
            // example, a 20-byte payload at offset 256 covers [256, 264).
            const std::uint64_t end = begin + (command.payload.size() - 12);
            const auto where = "segment " + std::to_string (index) + " at " + std::to_string (begin);

            if (! segment.erased)
                problems.push_back ("programmed without erase: " + where);
            for (const auto& [b, e] : segment.written)
                if (begin < e && b < end)
                    problems.push_back ("programmed twice: " + where);
            segment.written.emplace_back (begin, end);
        }
    }
    return problems;
}

} // namespace kalmora::emulator
