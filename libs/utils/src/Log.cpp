/*
 * Writes warnings and errors to the framework's logger with a level prefix, copying the view by
 * pointer and length so it need not end in a null.
 */
#include "utils/Log.h"

#include <juce_core/juce_core.h>

namespace utils::log
{

void warning (std::string_view message)
{
    juce::Logger::writeToLog ("WARNING: " + juce::String (message.data(), message.size()));
}

void error (std::string_view message)
{
    juce::Logger::writeToLog ("ERROR: " + juce::String (message.data(), message.size()));
}

} // namespace utils::log
