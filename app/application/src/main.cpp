/*
 * Registers the application factory, then lets the framework run the whole program.
 */
#include <application/Application.h>

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
