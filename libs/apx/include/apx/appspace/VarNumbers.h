#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

/*  Integers out of juce::var values. The framework's own casts are undefined for floating-point values
    that do not fit (and for NaN), and both metadata and caller values may hold such numbers. */
namespace apx::appspace
{

/** The value as the framework converts it to a 64-bit integer, with floating-point values truncated
    toward zero and saturated (NaN gives 0). */
std::int64_t toInt64 (const juce::var& value);

/** The integer a value is written as: a floating-point value is rounded half away from zero
    (saturated, NaN gives 0); anything else converts as toInt64 does. */
std::int64_t integerOf (const juce::var& value);

} // namespace apx::appspace
