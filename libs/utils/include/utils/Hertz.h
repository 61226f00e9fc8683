#pragma once

#include <cstdint>

namespace utils
{

/** A frequency in hertz, such as a sample rate. Small enough to pass by value. */
using Hertz = std::int32_t;

} // namespace utils
