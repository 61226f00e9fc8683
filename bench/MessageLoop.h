// Waiting on the message thread in benchmarks that run real windows.
#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace bench
{

/** Runs the message loop until the condition holds; false after a generous limit on a wait that would
    otherwise hang. */
inline bool pumpUntil (const std::function<bool()>& condition)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + 10'000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

} // namespace bench
