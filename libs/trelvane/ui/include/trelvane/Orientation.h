#pragma once

#include <cstdint>

namespace trelvane
{

/** The direction of sliders, level meters, their bars and clip lamps; the values are stored, so they stay fixed. */
enum class Orientation : std::int32_t
{
    horizontal = 0,
    vertical = 1
};

} // namespace trelvane
