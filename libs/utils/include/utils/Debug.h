#pragma once

/** Assertions of the code's own preconditions.

    KALMORA_ASSERT (condition, message) checks the condition when the build has assertions on
    (KALMORA_ASSERTIONS=1, the same switch that turns on JUCE's jassert) and hands a failure to the
    process's assertion handler. With assertions off the condition is not evaluated. */

#ifndef KALMORA_ASSERTIONS
#define KALMORA_ASSERTIONS 0
#endif

#include <thread>

namespace utils
{

/** The thread that made the object holding it, for objects used on that one thread only. Lives
    and ends with its holder. */
class CreatingThread
{
public:
    bool isCurrent() const noexcept { return std::this_thread::get_id() == id; }

private:
    std::thread::id id = std::this_thread::get_id();
};

/** A failed assertion: where it is and what it says. */
struct AssertionFailure
{
    const char* file = "";
    int line = 0;
    const char* condition = "";
    const char* message = "";
};

/** Called for every failed assertion, on the thread that failed it. */
using AssertionHandler = void (*) (const AssertionFailure& failure);

/** Installs the handler for the whole process and returns the previous one; nullptr restores the
    default, which logs the failure and then calls debugBreak. Thread-safe. */
AssertionHandler setAssertionHandler (AssertionHandler handler) noexcept;

/** Hands the failure to the installed handler. */
void reportAssertionFailure (const AssertionFailure& failure);

/** Stops in the debugger; without one attached the process ends with SIGTRAP. */
void debugBreak();

} // namespace utils

#if KALMORA_ASSERTIONS
#define KALMORA_ASSERT(condition, message)                                                                             \
    ((condition)                                                                                                       \
         ? (void)0                                                                                                     \
         : ::utils::reportAssertionFailure (::utils::AssertionFailure { __FILE__, __LINE__, #condition, message }))
#else
// Still compiled, so that a check cannot rot, but never evaluated.
#define KALMORA_ASSERT(condition, message) ((void)sizeof ((condition) ? 1 : 0), (void)sizeof (message))
#endif
