/*
 * Runs JUCE's message loop on the message thread, in short slices, until a condition holds or a
 * scaled time limit passes, and reports the outcome as a GoogleTest assertion result.
 */
#include "testsupport/MessageLoop.h"

#include "testsupport/Limits.h"

#include <juce_events/juce_events.h>

#include <stdexcept>

namespace testsupport
{

::testing::AssertionResult runMessageLoopUntil (const std::function<bool()>& condition, std::string_view awaited,
                                                std::chrono::milliseconds limit)
{
    auto* const messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // It also throws when no message manager exists yet, since only the thread that owns the
    // manager can run its loop.
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        throw std::logic_error ("runMessageLoopUntil called off the message thread");

    // Short slices, so that a condition set by a message is seen soon after it was handled.
    constexpr int sliceMilliseconds = 5;
    // The failure message reports this scaled limit, not the one passed in.
    const auto buildsLimit = scaled (limit);
    const auto deadline = std::chrono::steady_clock::now() + buildsLimit;

    // The condition is checked before the first slice, so one that already holds succeeds without
    // dispatching anything.
    while (! condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return ::testing::AssertionFailure()
                   << "still not so after running the message loop for " << buildsLimit.count() << " ms: " << awaited;

        messageManager->runDispatchLoopUntil (sliceMilliseconds);
    }

    return ::testing::AssertionSuccess();
}

} // namespace testsupport
