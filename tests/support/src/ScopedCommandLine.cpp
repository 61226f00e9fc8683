/*
 * Replaces JUCE's global argc and argv for the life of the object. The constructor saves the old
 * pair and points it at its own strings, with a program name first. The destructor puts the old
 * pair back.
 */
#include "testsupport/ScopedCommandLine.h"

#include <juce_core/juce_core.h>

namespace juce
{
// Set by the framework's start-up from main's arguments.
extern int juce_argc;
extern const char* const* juce_argv;
} // namespace juce

namespace testsupport
{

ScopedCommandLine::ScopedCommandLine (std::vector<std::string> arguments)
    : previousCount (juce::juce_argc)
    , previousValues (juce::juce_argv)
{
    storage.push_back ("test-program");
    storage.insert (storage.end(), arguments.begin(), arguments.end());

    for (const auto& argument : storage)
        pointers.push_back (argument.c_str());

    // The array ends in a null pointer, as main's argv does.
    pointers.push_back (nullptr);
    juce::juce_argc = static_cast<int> (storage.size());
    juce::juce_argv = pointers.data();
}

ScopedCommandLine::~ScopedCommandLine()
{
    juce::juce_argc = previousCount;
    juce::juce_argv = previousValues;
}

} // namespace testsupport
