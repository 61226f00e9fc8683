#pragma once

#include <functional>
#include <string>
#include <vector>

namespace testsupport
{

/** Runs the action and returns the messages of the test failures it raised, on any thread (failed
    assertions among them). They no longer fail the running test: check them instead. */
std::vector<std::string> failuresDuring (const std::function<void()>& action);

/** True when exactly one failure was raised and its message contains the text. */
bool isOneFailureSaying (const std::vector<std::string>& failures, const std::string& text);

} // namespace testsupport
