/*
 * Forwards each call to whichever updater getUpdateFramework returns at that moment, so a
 * framework installed later receives later calls. Construction points that updater at the feed and
 * restarts its cycle; the object keeps no state of its own.
 */
#include "updater/AutoUpdater.h"

#include "updater/UpdateFramework.h"

namespace autoUpdate
{

namespace
{
    juce::URL urlOf (const std::string& address)
    {
        // Decodes the bytes as UTF-8 using the string's own length.
        return juce::URL (juce::String::fromUTF8 (address.data(), static_cast<int> (address.size())));
    }
} // namespace

AutoUpdater::AutoUpdater (const Settings& settings)
{
    auto& framework = getUpdateFramework();
    framework.setFeedUrl (urlOf (settings.feedAddress));
    // Restarted after the feed is set, so the new cycle's checks read this feed.
    framework.resetUpdateCycle();
}

AutoUpdater::~AutoUpdater() = default;

void AutoUpdater::checkForUpdatesInBackground()
{
    getUpdateFramework().checkForUpdatesInBackground();
}

void AutoUpdater::checkForUpdates()
{
    auto& framework = getUpdateFramework();
    framework.checkForUpdates();
    // Called after the check has been started.
    framework.bringWindowsToFront();
}

bool AutoUpdater::isAutoUpdateEnabled() const
{
    return getUpdateFramework().automaticallyChecksForUpdates();
}

void AutoUpdater::setAutoUpdateEnabled (bool enabled)
{
    getUpdateFramework().setAutomaticallyChecksForUpdates (enabled);
}

void AutoUpdater::setFeedUrl (const std::string& feedAddress)
{
    getUpdateFramework().setFeedUrl (urlOf (feedAddress));
}

} // namespace autoUpdate
