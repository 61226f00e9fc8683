#pragma once

#include <juce_core/juce_core.h>

namespace trelvane
{

/** The program's arguments after its name, as the framework's start-up recorded them; read again on
    every call, so options are seen wherever they are asked about. Any thread. */
juce::StringArray getCommandLineArguments();

/** True when one whole argument equals the option text (case-sensitive). */
bool commandLineHasArgument (const juce::String& option);

} // namespace trelvane
