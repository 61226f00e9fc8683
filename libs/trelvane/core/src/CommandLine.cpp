/*
 * Reads the application's command-line parameters from the framework and tests whether one matches
 * the given text exactly.
 */
#include "trelvane/CommandLine.h"

#include <juce_events/juce_events.h>

namespace trelvane
{

juce::StringArray getCommandLineArguments()
{
    return juce::JUCEApplicationBase::getCommandLineParameterArray();
}

bool commandLineHasArgument (const juce::String& option)
{
    return getCommandLineArguments().contains (option);
}

} // namespace trelvane
