#pragma once

#include <juce_core/juce_core.h>

namespace trelvane
{

/** The application's name: the window title, the last folder of the settings folder and the name
    the analytics report. */
juce::String getProjectName();

/** The application's own version, which the updater compares with the release feed's. */
juce::String getProjectVersion();

} // namespace trelvane
