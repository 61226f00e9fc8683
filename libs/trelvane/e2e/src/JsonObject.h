#pragma once

#include "trelvane/e2e/Parameters.h"

#include <juce_core/juce_core.h>

namespace trelvane::e2e::detail
{

/** A JSON object whose keys come out in the order they were set. */
class JsonObject
{
public:
    void set (const juce::Identifier& key, const juce::var& value) { object->setProperty (key, value); }

    juce::var toVar() const { return juce::var (object.get()); }

    /** Multi-line layout, at most 15 decimal places. */
    juce::String toJson() const { return juce::JSON::toString (toVar(), false, 15); }

    static juce::var fromParameters (const Parameters& parameters)
    {
        JsonObject data;

        for (const auto& [name, value] : parameters)
            data.set (juce::Identifier (name), value);

        return data.toVar();
    }

private:
    juce::DynamicObject::Ptr object { new juce::DynamicObject() };
};

} // namespace trelvane::e2e::detail
