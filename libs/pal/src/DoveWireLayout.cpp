// The bus configuration's 88 bytes, field by field, as the driver lays them out.

#include "pal/DoveWireLayout.h"

#include <cstring>

namespace
{
using Pal::doveWire::get64;
using Pal::doveWire::put64;
using Pal::le::get32;
using Pal::le::put32;

namespace offset
{
    // Bytes 0 to 7, copied raw in both directions.
    constexpr std::size_t reserved0 = 0;
    constexpr std::size_t clockSourceId = 8;
    constexpr std::size_t sampleRate = 12;
    constexpr std::size_t busState = 16;
    constexpr std::size_t bufferSize = 20;
    constexpr std::size_t minBufferSize = 24;
    constexpr std::size_t maxBufferSize = 28;
    constexpr std::size_t reserved1 = 32;
    // Bytes 40 to 79 hold the device ids, 8 bytes each; id i starts at 40 + 8 × i, so id 2 starts
    // at byte 56.
    constexpr std::size_t deviceIds = 40;
    constexpr std::size_t numDevices = 80;
    // Bytes 84 to 87, the last field, which ends the layout at 88 bytes.
    constexpr std::size_t reserved2 = 84;
} // namespace offset
} // namespace

namespace tcat
{

// Reads without a length check, so the caller must supply at least 88 readable bytes; each 32-bit
// field is read little-endian.
tDcpPAL_BusConfigGet tDcpPAL_BusConfigGet::fromBytes (const std::uint8_t* bytes)
{
    tDcpPAL_BusConfigGet c;
    std::memcpy (c.reserved0, bytes + offset::reserved0, sizeof (c.reserved0));
    c.clockSourceId = get32 (bytes + offset::clockSourceId);
    c.sampleRate = get32 (bytes + offset::sampleRate);
    c.busState = get32 (bytes + offset::busState);
    c.bufferSize = get32 (bytes + offset::bufferSize);
    c.minBufferSize = get32 (bytes + offset::minBufferSize);
    c.maxBufferSize = get32 (bytes + offset::maxBufferSize);
    std::memcpy (c.reserved1, bytes + offset::reserved1, sizeof (c.reserved1));
    for (std::size_t i = 0; i < std::size (c.deviceIds); ++i)
        c.deviceIds[i] = get64 (bytes + offset::deviceIds + 8 * i);
    c.numDevices = get32 (bytes + offset::numDevices);
    c.reserved2 = get32 (bytes + offset::reserved2);
    return c;
}

// Writes exactly what fromBytes reads, reserved bytes included, so a round trip keeps every byte;
// the array starts zeroed.
std::array<std::uint8_t, 88> tDcpPAL_BusConfigGet::toBytes() const
{
    std::array<std::uint8_t, 88> b {};
    std::memcpy (b.data() + offset::reserved0, reserved0, sizeof (reserved0));
    put32 (b.data() + offset::clockSourceId, clockSourceId);
    put32 (b.data() + offset::sampleRate, sampleRate);
    put32 (b.data() + offset::busState, busState);
    put32 (b.data() + offset::bufferSize, bufferSize);
    put32 (b.data() + offset::minBufferSize, minBufferSize);
    put32 (b.data() + offset::maxBufferSize, maxBufferSize);
    std::memcpy (b.data() + offset::reserved1, reserved1, sizeof (reserved1));
    for (std::size_t i = 0; i < std::size (deviceIds); ++i)
        put64 (b.data() + offset::deviceIds + 8 * i, deviceIds[i]);
    put32 (b.data() + offset::numDevices, numDevices);
    put32 (b.data() + offset::reserved2, reserved2);
    return b;
}

} // namespace tcat
