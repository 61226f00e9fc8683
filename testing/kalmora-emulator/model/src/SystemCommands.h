#pragma once

#include "kalmora-emulator/Emulator.h"

namespace kalmora::emulator
{

/** Registers the firmware's built-in categories: system, meters, mixer, router, NVM, clock. */
void registerSystemCommands (Emulator& emulator);

/** The firmware's checksum: reflected IEEE polynomial, continued from `crc`, no final inversion. */
std::uint32_t firmwareCrc (std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

} // namespace kalmora::emulator
