#pragma once

#include <chrono>

namespace testsupport
{

/** How much longer than the plain build this build's tests may take: 1 in the plain build, more in a
    sanitizer build, whose code runs several times slower. Set by the build (cmake/TestLimits.cmake),
    which scales CTest's limits by the same number. */
int limitFactor() noexcept;

/** A real-time limit a test waits with, written as the plain build needs it, in this build. */
template <typename Rep, typename Period>
std::chrono::milliseconds scaled (std::chrono::duration<Rep, Period> plainLimit)
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (plainLimit) * limitFactor();
}

} // namespace testsupport
