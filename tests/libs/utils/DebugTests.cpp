#include <utils/ApplicationInstallerMutex.h>
#include <utils/Debug.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <thread>

namespace
{

#if KALMORA_ASSERTIONS

// The test main installs the hooks; these prove that a failure reaches the running test, from its
// own thread and from another one.
TEST (Assertions, AFailedAssertionFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE (KALMORA_ASSERT (1 + 1 == 3, "arithmetic holds"), "arithmetic holds (1 + 1 == 3)");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (
        std::thread ([] { KALMORA_ASSERT (false, "off the test's thread"); }).join(), "off the test's thread");
}

TEST (Assertions, AFailedJuceAssertionFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE assertion failed");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] { jassert (1 + 1 == 3); }).join(), "JUCE assertion failed");
}

TEST (Assertions, APassingAssertionReportsNothing)
{
    KALMORA_ASSERT (1 + 1 == 2, "arithmetic holds");
    jassert (1 + 1 == 2);
}

utils::AssertionFailure lastFailure;
int failures = 0;

void record (const utils::AssertionFailure& failure)
{
    lastFailure = failure;
    ++failures;
}

TEST (Assertions, TheHandlerIsReplaceableAndHearsWhereAndWhat)
{
    failures = 0;
    const auto previous = utils::setAssertionHandler (&record);
    const auto line = __LINE__ + 1;
    KALMORA_ASSERT (failures == 1, "the message");
    utils::setAssertionHandler (previous);

    ASSERT_EQ (failures, 1);
    EXPECT_STREQ (lastFailure.message, "the message");
    EXPECT_STREQ (lastFailure.condition, "failures == 1");
    EXPECT_EQ (lastFailure.line, line);
    EXPECT_NE (std::strstr (lastFailure.file, "DebugTests.cpp"), nullptr);
}

TEST (AssertionsDeathTest, WithoutAHandlerAFailureTraps)
{
    EXPECT_EXIT (
        {
            utils::setAssertionHandler (nullptr);
            KALMORA_ASSERT (false, "nobody listens");
        },
        ::testing::KilledBySignal (SIGTRAP), "nobody listens");
}

#endif

TEST (DebugDeathTest, DebugBreakTraps)
{
    EXPECT_EXIT (utils::debugBreak(), ::testing::KilledBySignal (SIGTRAP), "");
}

TEST (ApplicationInstallerMutex, CreatesNoSystemWideObject)
{
    // A second holder of the same name must not be refused or interfere.
    const utils::ApplicationInstallerMutex first ("Kalmora Zez");
    const utils::ApplicationInstallerMutex second ("Kalmora Zez");
}

} // namespace
