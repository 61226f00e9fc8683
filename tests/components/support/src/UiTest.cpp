#include "testsupport/ui/UiTest.h"

#include "testsupport/MessageLoop.h"

namespace testsupport
{

UiTest::~UiTest()
{
    // Components and JUCE's default keep pointers to the look and feel: let go of it first.
    useLookAndFeel (nullptr);
}

void UiTest::useLookAndFeel (std::unique_ptr<juce::LookAndFeel> newLookAndFeel)
{
    juce::LookAndFeel::setDefaultLookAndFeel (newLookAndFeel.get());
    lookAndFeel = std::move (newLookAndFeel);
}

::testing::AssertionResult UiTest::pumpUntil (const std::function<bool()>& condition, std::string_view awaited,
                                              std::chrono::milliseconds limit)
{
    return runMessageLoopUntil (condition, awaited, limit);
}

::testing::AssertionResult UiTest::drainMessages()
{
    // The queue is handled in order, so a marker posted now arrives after everything before it.
    auto reached = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([reached] { *reached = true; });
    return runMessageLoopUntil ([reached] { return *reached; }, "the messages posted before are handled");
}

} // namespace testsupport
