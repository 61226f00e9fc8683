// Only the entry type of the framework's analytics module: the events.json reader is fuzzed on the
// core module alone, without the user interface modules the analytics module needs.
#pragma once

#include <juce_core/juce_core.h>

namespace juce
{

class AnalyticsDestination
{
public:
    struct AnalyticsEvent
    {
        String name;
        int eventType;
        uint32 timestamp;
        StringPairArray parameters;
        String userID;
        StringPairArray userProperties;
    };

    virtual ~AnalyticsDestination() = default;
    virtual void logEvent (const AnalyticsEvent& event) = 0;
};

} // namespace juce
