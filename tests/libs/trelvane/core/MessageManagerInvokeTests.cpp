// Without a message manager: this binary's main makes none.

#include <testsupport/LogCapture.h>
#include <trelvane/MessageManagerInvoke.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace
{

TEST (MessageManagerInvoke, WithoutAMessageManagerTheFunctionIsNotRunAndThatIsLogged)
{
    ASSERT_EQ (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    const testsupport::LogCapture log;
    bool ran = false;

    // With no message manager, invoke returns without running the function and without throwing.
    trelvane::messageManager::invoke ([&ran] { ran = true; });

    EXPECT_FALSE (ran);
    // Exactly one matching line: the skipped call is reported, and reported only once.
    EXPECT_EQ (log.linesContaining ("the function was not run").size(), 1u);
}

} // namespace
