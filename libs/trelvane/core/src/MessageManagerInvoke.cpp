/*
 * Runs a function on the message thread and blocks the calling thread until it has run; an
 * exception it throws is caught there and rethrown to the caller by the wait.
 */
#include "trelvane/MessageManagerInvoke.h"

#include <juce_events/juce_events.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <utility>

namespace trelvane::messageManager
{

void invoke (std::function<void()> function)
{
    auto* const messageManager = juce::MessageManager::getInstanceWithoutCreating();

    // Here the wait in done.get() would hold up the very thread the posted call needs, so the call
    // is refused at once.
    if (messageManager != nullptr && messageManager->isThisTheMessageThread())
        throw std::logic_error ("messageManager::invoke called on the message thread, which would wait for itself");

    // The posted call owns the promise: a call dropped unrun breaks it, and the wait ends with that.
    auto promise = std::make_shared<std::promise<void>>();
    auto done = promise->get_future();

    const auto posted = juce::MessageManager::callAsync (
        [promise, toRun = std::move (function)]
        {
            try
            {
                toRun();
                promise->set_value();
            }
            catch (...)
            {
                promise->set_exception (std::current_exception());
            }
        });

    // When nothing is posted the function never runs, so the caller returns without waiting.
    if (! posted)
    {
        juce::Logger::writeToLog ("messageManager::invoke: no message manager takes calls, the function was not run");
        return;
    }

    done.get();
}

} // namespace trelvane::messageManager
