#pragma once

#include <juce_core/juce_core.h>

namespace trelvane
{

/** The per-user folder that holds every settings file of the application: the user's application
    data folder, then "Application Support", "Trelvane" and the application's name. Only the path:
    each owner creates the folders it writes into. Any thread. */
juce::File getUserSettingsDirectory();

} // namespace trelvane
