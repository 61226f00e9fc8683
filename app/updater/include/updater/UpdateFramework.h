#pragma once

#include <juce_core/juce_core.h>

namespace autoUpdate
{

/** The operations of the process-wide software updater that AutoUpdater relies on. The
    implementation decides how a check runs and how it tells the user; callers only start it.

    Called on the message thread; an implementation does its network work on threads of its own. */
class UpdateFramework
{
public:
    virtual ~UpdateFramework() = default;

    /** The address of the release feed that later checks read. */
    virtual void setFeedUrl (const juce::URL& feed) = 0;

    /** Restarts the schedule of automatic checks from now. */
    virtual void resetUpdateCycle() = 0;

    /** A check the user did not ask for: it tells the user only when there is something to tell. */
    virtual void checkForUpdatesInBackground() = 0;

    /** A check the user asked for. */
    virtual void checkForUpdates() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates (bool enabled) = 0;

    /** Raises the updater's own windows above the application's, after an interactive check opened them. */
    virtual void bringWindowsToFront() = 0;
};

/** The process-wide updater: the one installed with installUpdateFramework, otherwise the
    FeedUpdateFramework made on first use, which lives until JUCE shuts down. */
UpdateFramework& getUpdateFramework();

/** Makes `framework` the process-wide updater and returns the one installed before (nullptr for the
    default). The caller keeps ownership and uninstalls it (by installing the previous one, or nullptr
    for the default) before destroying it. Called on the message thread. */
UpdateFramework* installUpdateFramework (UpdateFramework* framework);

} // namespace autoUpdate
