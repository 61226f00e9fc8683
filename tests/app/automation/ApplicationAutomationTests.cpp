// The automation handler's place in the application object: made in initialise, connected to the
// driver named on the command line, and gone with its link at shutdown.
#include "LoopbackDriver.h"

#include <application/Application.h>

#include <testsupport/MessageLoop.h>
#include <testsupport/ScopedCommandLine.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

namespace
{

TEST (ApplicationAutomation, InitialiseMakesTheHandlerThatAnswersTheDriverAndShutdownEndsTheLink)
{
    testsupport::LoopbackDriver driver;
    const testsupport::ScopedCommandLine arguments (
        { "--e2e-test-port=" + std::to_string (driver.getPort()), "--bypass-analytics", "--bypass-updater" });

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    std::unique_ptr<kalmora::Application> application (dynamic_cast<kalmora::Application*> (juce_CreateApplication()));
    ASSERT_NE (application, nullptr);
    EXPECT_EQ (application->getTestCentre(), nullptr);

    // What the framework's main does before its message loop (its machine-wide single-instance
    // check left out).
    application->initialise (application->getCommandLineParameters());
    ASSERT_NE (application->getTestCentre(), nullptr);
    ASSERT_NE (application->getMainWindow(), nullptr);
    ASSERT_TRUE (driver.accept());

    driver.sendFrame (
        testsupport::LoopbackDriver::command ("getHeadphoneMute", juce::Uuid().toDashedString().toStdString()));
    std::optional<std::string> answer;
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return (answer = driver.takeFrame()).has_value(); },
                                                   "the application answers"));
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (answer->data(), static_cast<int> (answer->size())));
    EXPECT_EQ (parsed["error"], juce::var ("Error getting Virtual Device headphone mute"));

    application->shutdown();
    EXPECT_EQ (application->getTestCentre(), nullptr);
    EXPECT_EQ (application->getMainWindow(), nullptr);
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return driver.closedByApplication(); }, "the link closes"));

    application.reset();
    juce::JUCEApplicationBase::createInstance = nullptr;
}

} // namespace
