/*
 * Returns the factor that the build sets for scaling test time limits.
 */
#include "testsupport/Limits.h"

namespace testsupport
{

int limitFactor() noexcept
{
    return KALMORA_TEST_LIMIT_FACTOR;
}

} // namespace testsupport
