#pragma once

#include <juce_core/juce_core.h>

namespace trelvane::e2e
{

/** The names of the arguments the built-in commands read. */
enum class CommandArgument
{
    componentId,
    focusComponent,
    keyCode,
    modifiers,
    numClicks,
    rootId,
    skip,
    title,
    value,
    windowId,
};

/** The argument's name as the driver writes it; the empty text for a value outside the enumeration. */
juce::StringRef toString (CommandArgument argument) noexcept;

/** One command from the automation driver: its name, the driver's uuid for the answer, and its
    arguments (normally an object of named values). A plain value, used on the message thread. */
class Command
{
public:
    /** Payloads nested deeper than this are treated like text that is not JSON, so a hostile
        payload cannot exhaust the parser's stack. */
    static constexpr int maximumNesting = 64;

    Command() = default;
    Command (juce::String type, juce::Uuid uuid, juce::var args);

    /** The command in a JSON text; the empty command when the text is not JSON, is null, or is
        nested too deeply. A text that is JSON but not an object gives an invalid command. */
    static Command fromJson (const juce::String& json);

    /** The command in one received payload: the empty command when it is not valid UTF-8. */
    static Command fromPayload (const void* data, size_t size);

    juce::String getType() const { return type; }
    juce::Uuid getUuid() const { return uuid; }
    juce::var getArgs() const { return args; }

    /** The named argument as text; the empty text when absent or when the arguments are not an
        object. A JSON boolean reads as "1" or "0". */
    juce::String getArgument (const juce::Identifier& name) const;
    juce::String getArgument (CommandArgument argument) const;

    /** The named argument itself; void when absent. */
    juce::var getArgumentAsVar (const juce::Identifier& name) const;

    /** A type that is not empty and a uuid that is not null. */
    bool isValid() const;

    /** "Type: ", the type, then "Args: " and the arguments as JSON, each line ended by CR LF. */
    juce::String describe() const;

private:
    juce::String type;
    juce::Uuid uuid = juce::Uuid::null();
    juce::var args;
};

} // namespace trelvane::e2e
