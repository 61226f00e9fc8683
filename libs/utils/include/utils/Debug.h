#pragma once

namespace utils
{

/** Stops in the debugger; without one attached the process ends with SIGTRAP. */
void debugBreak();

/** debugBreak when the value is false. */
void assertTrue (bool value);

/** debugBreak when the value is true. */
void assertFalse (bool value);

} // namespace utils
