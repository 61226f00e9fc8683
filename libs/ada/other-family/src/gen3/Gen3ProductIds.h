#pragma once

#include <cstdint>

namespace ada::gen3
{

/** The third-generation model whose document is built in. */
inline constexpr std::uint32_t ardentisDuo3rdGenProductId = 0x7C31;

} // namespace ada::gen3
