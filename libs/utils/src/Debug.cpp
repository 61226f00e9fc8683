#include <utils/Debug.h>

#include <csignal>

namespace utils
{

void debugBreak()
{
    std::raise (SIGTRAP);
}

void assertTrue (bool value)
{
    if (! value)
        debugBreak();
}

void assertFalse (bool value)
{
    if (value)
        debugBreak();
}

} // namespace utils
