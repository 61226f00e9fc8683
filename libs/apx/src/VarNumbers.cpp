/*
 * Converts numbers held in juce::var to int64. toInt64 truncates doubles toward zero and integerOf
 * rounds them half away from zero; both clamp out-of-range doubles and map NaN to 0.
 */
#include "apx/appspace/VarNumbers.h"

#include <cmath>
#include <limits>

namespace apx::appspace
{

namespace
{
    std::int64_t saturate (double value)
    {
        if (std::isnan (value))
            return 0;

        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (value >= limit)
            return std::numeric_limits<std::int64_t>::max();
        // -2^63 itself fits exactly, so only values below it clamp.
        if (value < -limit)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t> (value);
    }
} // namespace

std::int64_t toInt64 (const juce::var& value)
{
    if (value.isDouble())
        return saturate (std::trunc (static_cast<double> (value)));

    return static_cast<juce::int64> (value);
}

std::int64_t integerOf (const juce::var& value)
{
    if (! value.isDouble())
        return toInt64 (value);

    const auto number = static_cast<double> (value);
    if (std::isnan (number))
        return 0;

    // The tiny bias lets values just below a half, such as 2.49999999, round up to 3 as well; -2.5
    // becomes -3.
    const auto magnitude = std::round (std::abs (number) + 1.5e-8);
    return saturate (number < 0 ? -magnitude : magnitude);
}

} // namespace apx::appspace
