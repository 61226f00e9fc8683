/*
 * Builds the answer to a driver command. It holds a success or failure result, named parameters
 * and the command's UUID. It can be written as a JSON object with "type" set to "response", or as
 * plain text for the log. The with... methods return changed copies and leave the original as it
 * was.
 */
#include "trelvane/e2e/Response.h"

#include "JsonObject.h"

namespace trelvane::e2e
{

Response::Response (juce::Result resultToUse)
    : result (std::move (resultToUse))
{
}

Response Response::ok()
{
    return Response (juce::Result::ok());
}

Response Response::fail (const juce::String& message)
{
    return Response (juce::Result::fail (message));
}

Response Response::withParameter (const juce::String& name, const juce::var& value) const
{
    // Works on a copy, so a shared response can serve as a template for many answers.
    auto copy = *this;
    copy.addParameter (name, value);
    return copy;
}

void Response::addParameter (const juce::String& name, const juce::var& value)
{
    parameters.insert_or_assign (name, value);
}

Response Response::withUuid (const juce::Uuid& uuidToUse) const
{
    auto copy = *this;
    copy.uuid = uuidToUse;
    return copy;
}

juce::String Response::toJson() const
{
    detail::JsonObject object;
    object.set ("type", "response");
    object.set ("uuid", uuid.toDashedString());
    // "success" is always present; "error" is added only when the result failed.
    object.set ("success", result.wasOk());

    if (result.failed())
        object.set ("error", result.getErrorMessage());

    // As with events, there is no "data" key when there are no parameters.
    if (! parameters.empty())
        object.set ("data", detail::JsonObject::fromParameters (parameters));

    return object.toJson();
}

juce::String Response::describe() const
{
    juce::String text = "Success: " + juce::String (result.wasOk() ? "true" : "false") + "\r\n";

    if (result.failed())
        text << "Error: " << result.getErrorMessage();

    // The parameters follow, one per line, in the container's iteration order.
    for (const auto& [name, value] : parameters)
        text << name << ": " << value.toString() << "\r\n";

    return text;
}

} // namespace trelvane::e2e
