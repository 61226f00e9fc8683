#pragma once

#include <trelvane/e2e/Command.h>

namespace automation_tests
{

/** A command as the driver writes it, with a fresh uuid; the arguments are JSON text, or nothing
    for none. */
inline trelvane::e2e::Command command (const juce::String& type, const juce::String& args = {})
{
    auto json = "{\"type\": \"" + type + "\", \"uuid\": \"" + juce::Uuid().toDashedString() + "\"";
    if (args.isNotEmpty())
        json << ", \"args\": " << args;

    return trelvane::e2e::Command::fromJson (json + "}");
}

} // namespace automation_tests
