/*
 * Builds a named event from parameters set by name and turns it into a JSON object with "type" set
 * to "event" and its name, plus a "data" object when it has any parameters.
 */
#include "trelvane/e2e/Event.h"

#include "JsonObject.h"

namespace trelvane::e2e
{

Event::Event (juce::String nameToUse)
    : name (std::move (nameToUse))
{
}

Event Event::withParameter (const juce::String& parameterName, const juce::var& value) const
{
    // Works on a copy, so the original event is left as it was and each call in a chain gives a
    // new event.
    auto copy = *this;
    copy.addParameter (parameterName, value);
    return copy;
}

void Event::addParameter (const juce::String& parameterName, const juce::var& value)
{
    // Setting a name a second time replaces its value; it does not add a second entry.
    parameters.insert_or_assign (parameterName, value);
}

juce::String Event::toJson() const
{
    detail::JsonObject object;
    object.set ("type", "event");
    object.set ("name", name);

    // An event with no parameters has no "data" key at all, rather than an empty object.
    if (! parameters.empty())
        object.set ("data", detail::JsonObject::fromParameters (parameters));

    return object.toJson();
}

} // namespace trelvane::e2e
