/*
 * Routes every assertion failure through one process-wide handler held in an atomic, so it can be
 * swapped from any thread; the default logs the failure and raises SIGTRAP.
 */
#include <utils/Debug.h>

#include <utils/Log.h>

#include <atomic>
#include <csignal>
#include <string>

namespace utils
{

namespace
{
    void logAndBreak (const AssertionFailure& failure)
    {
        log::error (std::string ("assertion failed at ") + failure.file + ":" + std::to_string (failure.line) + ": " +
                    failure.message + " (" + failure.condition + ")");
        debugBreak();
    }

    std::atomic<AssertionHandler> installedHandler { &logAndBreak };
} // namespace

AssertionHandler setAssertionHandler (AssertionHandler handler) noexcept
{
    // A null handler puts the default back, so reportAssertionFailure never calls null; the
    // previous handler is returned.
    return installedHandler.exchange (handler != nullptr ? handler : &logAndBreak);
}

void reportAssertionFailure (const AssertionFailure& failure)
{
    installedHandler.load() (failure);
}

void debugBreak()
{
    std::raise (SIGTRAP);
}

} // namespace utils
