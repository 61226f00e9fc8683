/*
 * Queues a function to run later on the JUCE message thread through MessageManager::callAsync.
 */
#include "device/mediation/MessageThread.h"

#include <juce_events/juce_events.h>

#include <utility>

namespace kalmora
{

void callFunctionOnJuceMessageThreadAsynchronously (std::function<void()> function)
{
    juce::MessageManager::callAsync (std::move (function));
}

} // namespace kalmora
