#pragma once

// The bytes the PCIe driver and its root driver exchange, little-endian throughout: the bus
// configuration, the system information, the version answer and the notification registration.

#include "pal/LittleEndian.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace tcat
{

/** The bus configuration, 88 bytes as the driver returns them (little-endian). */
struct tDcpPAL_BusConfigGet
{
    std::uint8_t reserved0[8] = {};
    std::uint32_t clockSourceId = 0;
    std::uint32_t sampleRate = 0;
    /** Not interpreted, but a change counts as a bus change. */
    std::uint32_t busState = 0;
    std::uint32_t bufferSize = 0;
    std::uint32_t minBufferSize = 0;
    std::uint32_t maxBufferSize = 0;
    std::uint8_t reserved1[8] = {};
    std::uint64_t deviceIds[5] = {};
    std::uint32_t numDevices = 0;
    std::uint32_t reserved2 = 0;

    /** The bytes as the driver sends them. */
    static tDcpPAL_BusConfigGet fromBytes (const std::uint8_t* bytes);
    std::array<std::uint8_t, 88> toBytes() const;
};
static_assert (sizeof (tDcpPAL_BusConfigGet) == 88);

} // namespace tcat

namespace Pal::doveWire
{

inline constexpr std::size_t busConfigSize = 88;

// The system-information block: the product id sits at byte 52.
inline constexpr std::size_t systemInfoSize = 88;
inline constexpr std::size_t productIdOffset = 52;

// The version answer: u32 not interpreted, u32 minimum API version, u64 driver version.
inline constexpr std::size_t versionSize = 16;

// The registration of the notification entry: u64 entry, u64 reference, u64 0x40.
inline constexpr std::size_t registrationSize = 24;
inline constexpr std::uint64_t registrationWord = 0x40;

constexpr std::uint64_t get64 (const std::uint8_t* p) noexcept
{
    return static_cast<std::uint64_t> (le::get32 (p)) | (static_cast<std::uint64_t> (le::get32 (p + 4)) << 32);
}

constexpr void put64 (std::uint8_t* p, std::uint64_t v) noexcept
{
    le::put32 (p, static_cast<std::uint32_t> (v));
    le::put32 (p + 4, static_cast<std::uint32_t> (v >> 32));
}

} // namespace Pal::doveWire
