#pragma once

#include <juce_core/juce_core.h>

namespace trelvane
{

/** The per-user folder that holds every settings file of the application: the one chosen with
    setUserSettingsDirectory, else the product's own (getProductSettingsDirectory). Only the path:
    each owner creates the folders it writes into. Any thread. */
juce::File getUserSettingsDirectory();

/** The product's own settings folder: the user's application data folder, then "Application Support",
    "Trelvane" and the application's name. Any thread. */
juce::File getProductSettingsDirectory();

/** Puts every settings file of this process in another folder (an empty File goes back to the
    product's own). For programs built around the application that must leave the user's settings
    alone; called before anything reads or writes settings. Any thread. */
void setUserSettingsDirectory (const juce::File& folder);

} // namespace trelvane
