#pragma once

// The time limits the system tests wait for the emulated application with, for this build.
#include <testsupport/Limits.h>

#include <chrono>
#include <string>

namespace kalmora::system_tests
{

/** How long the application's own "await" waits for its answer before it replies that it timed out. */
inline const std::chrono::milliseconds awaitLimit = testsupport::scaled (std::chrono::seconds (30));

/** Generous: only a hanging child reaches it, well after the application's own await has answered. */
inline const std::chrono::milliseconds replyLimit = testsupport::scaled (std::chrono::seconds (60));

/** The application's argument that sets its await limit. */
inline std::string awaitLimitArgument (std::chrono::milliseconds limit)
{
    return "--await-limit=" + std::to_string (static_cast<double> (limit.count()) / 1000.0);
}

} // namespace kalmora::system_tests
