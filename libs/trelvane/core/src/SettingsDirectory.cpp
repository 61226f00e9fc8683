/*
 * Chooses the folder for user settings. A folder set by setUserSettingsDirectory is shared under a
 * mutex between setting and reading threads. Otherwise the product's folder under the application
 * data directory is used.
 */
#include "trelvane/SettingsDirectory.h"

#include "trelvane/Project.h"

#include <mutex>

namespace trelvane
{

namespace
{
    struct Chosen
    {
        std::mutex mutex;
        juce::File folder; // none: the product's own
    };

    Chosen& chosen()
    {
        static Chosen instance;
        return instance;
    }
} // namespace

juce::File getProductSettingsDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Application Support")
        .getChildFile ("Trelvane")
        .getChildFile (getProjectName());
}

juce::File getUserSettingsDirectory()
{
    {
        auto& c = chosen();
        const std::lock_guard lock (c.mutex);
        // An empty File means none was set.
        if (c.folder != juce::File())
            return c.folder;
    }
    // Built outside the lock, as it reads no shared state.
    return getProductSettingsDirectory();
}

void setUserSettingsDirectory (const juce::File& folder)
{
    auto& c = chosen();
    const std::lock_guard lock (c.mutex);
    c.folder = folder;
}

} // namespace trelvane
