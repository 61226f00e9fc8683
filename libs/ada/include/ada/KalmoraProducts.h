#pragma once

#include <cstdint>

namespace ada
{

/** The USB product ids of the two Kalmora models. Kept apart from the strategy so that code above the
    device library can name them without reaching the protocol layer. */
inline constexpr std::uint32_t kalmoraOneProductId = 0x5A01;
inline constexpr std::uint32_t kalmoraTwoProductId = 0x5A02;

} // namespace ada
