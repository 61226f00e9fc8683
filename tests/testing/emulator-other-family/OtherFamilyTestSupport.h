/*
 * Host-side helpers that build app-space read, write and message requests and send them through
 * Pal::Device::vendorDcpCommand. All three use category 0x800, with request indices 0, 1 and 2.
 * Offsets, lengths and values go into the request bytes low byte first.
 */
#pragma once

#include <kalmora-emulator/other-family/Unit.h>

#include <pal/Device.h>
#include <testsupport/NotificationRecorder.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace kalmora::emulator::otherfamily::test
{

/** The app-space commands as a host sends them, through the platform device. */
inline std::vector<std::uint8_t> readAppSpace (Pal::Device& device, std::uint32_t offset, std::uint32_t length,
                                               std::int32_t* result = nullptr)
{
    // Eight request bytes, offset then length, low byte first; offset 0x0102 becomes 02 01 00 00.
    std::uint8_t request[8];
    for (int i = 0; i < 4; ++i)
    {
        request[i] = static_cast<std::uint8_t> (offset >> (8 * i));
        request[4 + i] = static_cast<std::uint8_t> (length >> (8 * i));
    }
    // The reply buffer is sized to the requested length and then shrunk to the count the device
    // reports. The command's result code is returned through result when that pointer is given.
    std::vector<std::uint8_t> bytes (length);
    std::size_t received = bytes.size();
    const auto code = device.vendorDcpCommand (0x800, 0, request, sizeof (request), bytes.data(), &received);
    if (result != nullptr)
        *result = code;
    bytes.resize (received);
    return bytes;
}

inline std::int32_t writeAppSpace (Pal::Device& device, std::uint32_t offset, const std::vector<std::uint8_t>& data)
{
    // The same eight-byte header as a read, followed by the data. No reply buffer is passed, and
    // the command's result code is returned.
    std::vector<std::uint8_t> request (8 + data.size());
    const auto length = static_cast<std::uint32_t> (data.size());
    for (int i = 0; i < 4; ++i)
    {
        request[static_cast<std::size_t> (i)] = static_cast<std::uint8_t> (offset >> (8 * i));
        request[static_cast<std::size_t> (4 + i)] = static_cast<std::uint8_t> (length >> (8 * i));
    }
    std::memcpy (request.data() + 8, data.data(), data.size());
    std::size_t none = 0;
    return device.vendorDcpCommand (0x800, 1, request.data(), request.size(), nullptr, &none);
}

inline std::int32_t sendMessage (Pal::Device& device, std::uint32_t value)
{
    // The value as four bytes, low byte first; no reply is expected.
    std::uint8_t request[4];
    for (int i = 0; i < 4; ++i)
        request[i] = static_cast<std::uint8_t> (value >> (8 * i));
    std::size_t none = 0;
    return device.vendorDcpCommand (0x800, 2, request, sizeof (request), nullptr, &none);
}

} // namespace kalmora::emulator::otherfamily::test
