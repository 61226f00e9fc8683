/*
 * Converts a utils::Level gain to and from decibels with 20 log10, so gain 1.0 is 0 dB.
 */
#pragma once

#include <utils/Level.h>

#include <cmath>

namespace metertest
{

inline float decibelsOf (utils::Level level)
{
    return 20.0f * std::log10 (level.toGain());
}

inline utils::Level levelOf (float decibels)
{
    return utils::Level (std::pow (10.0f, decibels / 20.0f));
}

} // namespace metertest
