// The hooks every test main installs: a failed assertion, ours or JUCE's, fails the test that hit it.

#include "testsupport/TestMainHooks.h"

#include <utils/Debug.h>

#include <juce_core/juce_core.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{

// Inside a test (from any of its threads) the failure goes to that test; outside one, during
// static set-up or tear-down (JUCE's leak detector, for one) nothing could carry it, so the
// binary ends with an error.
void failRunningTest (const char* file, int line, const std::string& description)
{
    if (::testing::UnitTest::GetInstance()->current_test_info() != nullptr)
    {
        ADD_FAILURE_AT (file, line) << description;
        return;
    }

    std::cerr << file << ":" << line << ": " << description << " (outside any test)" << std::endl;
    std::abort();
}

void failOnAssertion (const utils::AssertionFailure& failure)
{
    failRunningTest (failure.file, failure.line,
                     std::string ("assertion failed: ") + failure.message + " (" + failure.condition + ")");
}

/** Passes every line on to the standard error stream, and turns JUCE's assertion lines into test
    failures. Lives on no particular thread; installed for the whole process and never destroyed,
    so that it still hears the checks JUCE makes while static objects go. */
class AssertionFailingLogger final : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        // What juce::logAssertion writes when a jassert fails (it knows only the file and line). A
        // literal, not a static String: this logger still runs while static objects are destroyed.
        constexpr const char* assertionPrefix = "JUCE Assertion failure in ";

        if (message.startsWith (assertionPrefix))
        {
            const auto where = message.fromFirstOccurrenceOf (assertionPrefix, false, false);
            failRunningTest (where.upToLastOccurrenceOf (":", false, false).toRawUTF8(),
                             where.fromLastOccurrenceOf (":", false, false).getIntValue(), "JUCE assertion failed");
            return;
        }

        juce::Logger::outputDebugString (message);
    }
};

} // namespace

namespace testsupport
{

void installAssertionHooks()
{
    utils::setAssertionHandler (&failOnAssertion);
    juce::Logger::setCurrentLogger (new AssertionFailingLogger());
}

} // namespace testsupport
