/*
 * Collects the GoogleTest failures that an action raises on any thread, instead of letting them
 * fail the running test, and checks the collected messages.
 */
#include <testsupport/Failures.h>

#include <gtest/gtest-spi.h>

namespace testsupport
{

std::vector<std::string> failuresDuring (const std::function<void()>& action)
{
    ::testing::TestPartResultArray results;
    {
        // Failures go into results only while the reporter lives; the inner scope ends it before
        // the messages are read.
        const ::testing::ScopedFakeTestPartResultReporter reporter (
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        action();
    }

    std::vector<std::string> messages;
    for (int i = 0; i < results.size(); ++i)
        messages.emplace_back (results.GetTestPartResult (i).message());
    return messages;
}

// True only for exactly one failure containing text; no failures, or two, give false.
bool isOneFailureSaying (const std::vector<std::string>& failures, const std::string& text)
{
    return failures.size() == 1 && failures.front().find (text) != std::string::npos;
}

} // namespace testsupport
