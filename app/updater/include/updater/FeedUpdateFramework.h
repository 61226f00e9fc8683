#pragma once

#include "updater/UpdateFramework.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace autoUpdate
{

/** The updater on Linux: a check downloads the release feed (see ReleaseFeed.h) on a worker thread,
    compares the newest release with the running version and writes what it found to the log, one
    line per check, starting "Update check (background): " or "Update check (interactive): ". It
    installs nothing and shows no window, and a check that cannot run (offline, a server error, a
    feed it cannot read) only says so in the log.

    Checks are not scheduled: the application starts one background check per run. That background
    check is the automatic one, so it is skipped while automatic checks are off; an interactive check
    always runs. One check runs at a time; a check asked for meanwhile is skipped.

    Lives on the message thread, which calls every operation; its owner destroys it there (the
    default one when JUCE shuts down). Destruction cancels a running download and waits
    for the worker. */
class FeedUpdateFramework : public UpdateFramework
{
public:
    /** A feed is a few kilobytes; a download larger or slower than this is not one and is given up. */
    struct Limits
    {
        size_t maximumBytes = 4 * 1024 * 1024;
        int timeoutMilliseconds = 60000;
    };

    FeedUpdateFramework() = default;
    explicit FeedUpdateFramework (Limits limitsToUse)
        : limits (limitsToUse)
    {
    }
    ~FeedUpdateFramework() override;

    FeedUpdateFramework (const FeedUpdateFramework&) = delete;
    FeedUpdateFramework& operator= (const FeedUpdateFramework&) = delete;

    void setFeedUrl (const juce::URL& feed) override;
    void resetUpdateCycle() override;
    void checkForUpdatesInBackground() override;
    void checkForUpdates() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates (bool enabled) override;
    void bringWindowsToFront() override;

private:
    void startCheck (const juce::String& kind);
    void runCheck (const juce::URL& feed, const juce::String& kind);
    juce::String check (const juce::URL& feed);
    juce::String download (const juce::URL& feed, juce::String& failure);

    const Limits limits;
    std::atomic<bool> automaticChecks { true };

    std::mutex mutex; // guards the members below, shared with the worker
    juce::URL feedUrl;
    bool checking = false;
    bool stopping = false;
    juce::WebInputStream* currentDownload = nullptr; // the worker's, while it downloads
    std::thread worker;
};

} // namespace autoUpdate
