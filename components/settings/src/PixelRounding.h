#pragma once

#include <cmath>

namespace kalmora::settingsLayout
{

/** Measured text sizes come as fractions; a section is laid out in whole pixels and must not clip them. */
inline int roundUp (float value)
{
    return static_cast<int> (std::ceil (value));
}

} // namespace kalmora::settingsLayout
