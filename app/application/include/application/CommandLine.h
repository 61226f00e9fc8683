#pragma once

#include <model/Language.h>

#include <juce_core/juce_core.h>

#include <optional>

namespace kalmora
{

/** The application's arguments as the framework handed them to initialise. A plain value, made and
    read on the message thread by the application, which owns it. */
class CommandLine
{
public:
    /** The arguments text is split at white space, quotes respected. */
    CommandLine (const juce::String& executableName, const juce::String& arguments);

    /** The language the first "--locale" argument names ("--locale=pt-BR"); none when there is no
        such argument or its value names no translated language (English included). */
    std::optional<Language> findLanguage() const;

    const juce::ArgumentList& getArguments() const noexcept { return arguments; }

private:
    juce::ArgumentList arguments;
};

} // namespace kalmora
