#pragma once

#include "utils/Bounded.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace utils
{

/** The quality factors of the second-order sections that cascade to a Butterworth filter of the
    given order, from the lowest Q up; an odd order starts with the first-order section's 0.5.
    The sums run in double precision whatever the sample type. */
template <typename SampleType>
Bounded<std::vector<SampleType>, IsPopulated> calculateCascadingButterworthQFactors (Bounded<int, IsPositive> order)
{
    const auto n = order.get();
    std::vector<SampleType> factors;
    factors.reserve (static_cast<std::size_t> ((n + 1) / 2));

    const double step = std::numbers::pi / static_cast<double> (n);
    for (double angle = n % 2 == 0 ? step / 2.0 : 0.0; angle < std::numbers::pi / 2.0; angle += step)
        factors.push_back (static_cast<SampleType> (1.0 / (2.0 * std::cos (angle))));

    // A positive order always yields at least one section.
    return *Bounded<std::vector<SampleType>, IsPopulated>::create (std::move (factors));
}

} // namespace utils
