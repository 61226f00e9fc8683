#pragma once

#include "trelvane/e2e/Parameters.h"

#include <juce_core/juce_core.h>

namespace trelvane::e2e
{

/** A notice the application may send the driver unasked: a name and named data. */
class Event
{
public:
    explicit Event (juce::String name);

    Event withParameter (const juce::String& name, const juce::var& value) const;
    void addParameter (const juce::String& name, const juce::var& value);

    const juce::String& getName() const noexcept { return name; }
    const Parameters& getParameters() const noexcept { return parameters; }

    /** "type" ("event"), "name", then "data" only when there are parameters, in name order. */
    juce::String toJson() const;

private:
    juce::String name;
    Parameters parameters;
};

} // namespace trelvane::e2e
