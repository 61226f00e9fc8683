#pragma once

#include "trelvane/e2e/Parameters.h"

#include <juce_core/juce_core.h>

namespace trelvane::e2e
{

/** One answer to a command: success or failure with a message, and named data. The automation
    centre attaches the command's uuid before it sends the answer. A plain value. */
class Response
{
public:
    explicit Response (juce::Result result);

    static Response ok();
    static Response fail (const juce::String& message);

    /** A copy with the parameter set, replacing an earlier value of the same name. */
    Response withParameter (const juce::String& name, const juce::var& value) const;
    void addParameter (const juce::String& name, const juce::var& value);

    Response withUuid (const juce::Uuid& uuid) const;

    juce::Uuid getUuid() const { return uuid; }
    const juce::Result& getResult() const noexcept { return result; }
    const Parameters& getParameters() const noexcept { return parameters; }

    /** "type", "uuid" (dashed, lower case), "success", then "error" on failure only and "data"
        only when there are parameters, in name order. Multi-line layout. */
    juce::String toJson() const;

    /** The log text: "Success: ", then the error on failure, then one line per parameter. */
    juce::String describe() const;

private:
    juce::Uuid uuid = juce::Uuid::null();
    juce::Result result;
    Parameters parameters;
};

} // namespace trelvane::e2e
