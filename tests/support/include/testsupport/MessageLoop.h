#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace testsupport
{

/** Runs the JUCE message loop on the calling thread, which must be the message thread, until the
    condition holds, for at most the time limit (the plain build's, scaled for this build: Limits.h).
    Use it as
    ASSERT_TRUE (runMessageLoopUntil ([&] { return shown; }, "the window is shown"));
    the failure names what was awaited and how long the loop ran. */
::testing::AssertionResult runMessageLoopUntil (const std::function<bool()>& condition, std::string_view awaited,
                                                std::chrono::milliseconds limit = std::chrono::seconds (10));

} // namespace testsupport
