#include "updater/FeedUpdateFramework.h"

#include "updater/ReleaseFeed.h"

#include <trelvane/Project.h>
#include <trelvane/SafeFile.h>

#include <algorithm>

#include <exception>
#include <system_error>

namespace autoUpdate
{

namespace
{
    // Long enough for a slow link; a download that stalls this long counts as failed.
    constexpr int connectionTimeoutMilliseconds = 10000;

    void logOutcome (const juce::String& kind, const juce::String& outcome)
    {
        juce::Logger::writeToLog ("Update check (" + kind + "): " + outcome);
    }
} // namespace

FeedUpdateFramework::~FeedUpdateFramework()
{
    {
        std::lock_guard lock (mutex);
        stopping = true;

        if (currentDownload != nullptr)
            currentDownload->cancel();
    }

    if (worker.joinable())
        worker.join();
}

void FeedUpdateFramework::setFeedUrl (const juce::URL& feed)
{
    std::lock_guard lock (mutex);
    // Copied, then moved in: copy-assigning a URL copies its empty request data from a null pointer.
    feedUrl = juce::URL (feed);
}

void FeedUpdateFramework::resetUpdateCycle()
{
    // Nothing is scheduled here (the application starts one background check per run), so there is
    // no cycle to restart.
}

void FeedUpdateFramework::checkForUpdatesInBackground()
{
    if (! automaticChecks.load())
    {
        logOutcome ("background", "skipped, automatic checks are off");
        return;
    }

    startCheck ("background");
}

void FeedUpdateFramework::checkForUpdates()
{
    startCheck ("interactive");
}

bool FeedUpdateFramework::automaticallyChecksForUpdates() const
{
    return automaticChecks.load();
}

void FeedUpdateFramework::setAutomaticallyChecksForUpdates (bool enabled)
{
    automaticChecks.store (enabled);
}

void FeedUpdateFramework::bringWindowsToFront()
{
    // A check only writes to the log: there is no window to raise.
}

void FeedUpdateFramework::startCheck (const juce::String& kind)
{
    std::unique_lock lock (mutex);

    if (checking)
    {
        lock.unlock();
        logOutcome (kind, "skipped, a check is already running");
        return;
    }

    // The previous check has ended; only its thread is left to collect.
    if (worker.joinable())
        worker.join();

    try
    {
        worker = std::thread ([this, feed = feedUrl, kind] { runCheck (feed, kind); });
    }
    catch (const std::system_error& e)
    {
        lock.unlock();
        logOutcome (kind, "could not run: " + juce::String (e.what()) + " while starting the check's thread");
        return;
    }

    // Still under the lock, so the worker cannot end the check before it has begun.
    checking = true;
}

void FeedUpdateFramework::runCheck (const juce::URL& feed, const juce::String& kind)
{
    juce::String outcome;

    try
    {
        outcome = check (feed);
    }
    catch (const std::exception& e)
    {
        outcome = "could not run: " + juce::String (e.what()) + " while checking " + feed.toString (false);
    }

    // Logged under the lock that ends the check, so that whoever sees the line can start the next one.
    std::lock_guard lock (mutex);
    checking = false;

    if (! stopping)
        logOutcome (kind, outcome);
}

juce::String FeedUpdateFramework::check (const juce::URL& feed)
{
    const auto host = feed.getDomain();

    if (isUnderInvalidDomain (host))
        return "could not run: the host " + host + " is under .invalid and cannot be reached";

    if (const auto scheme = feed.getScheme(); host.isEmpty() || (scheme != "https" && scheme != "http"))
        return "could not run: " + feed.toString (false).quoted() + " is not an http or https address";

    juce::String failure;
    const auto feedText = download (feed, failure);

    if (failure.isNotEmpty())
        return "could not run: " + failure;

    const auto newest = findNewestRelease (feedText);

    if (! newest)
        return "could not run: " + newest.error() + " (" + feed.toString (false) + ")";

    const auto runningText = trelvane::getProjectVersion();
    const auto running = parseVersion (runningText);

    if (! running)
        return "could not run: the running version " + runningText.quoted() + " cannot be read";

    if (newest->version > *running)
        return "version " + newest->text + " is available (this is " + runningText + ")";

    return runningText + " is up to date (the newest release is " + newest->text + ")";
}

juce::String FeedUpdateFramework::download (const juce::URL& feed, juce::String& failure)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto tooLong = [&]
    { return juce::Time::getMillisecondCounterHiRes() - started >= static_cast<double> (limits.timeoutMilliseconds); };
    const auto tookTooLong = [&]
    {
        return "the download of " + feed.toString (false) + " took longer than " +
               juce::String (limits.timeoutMilliseconds / 1000.0, 1) + " seconds";
    };

    // The connection time-out also bounds each stall of the transfer.
    juce::WebInputStream stream (feed, false);
    stream.withConnectionTimeout (std::min (connectionTimeoutMilliseconds, limits.timeoutMilliseconds));

    {
        std::lock_guard lock (mutex);

        if (stopping)
        {
            failure = "the updater is shutting down";
            return {};
        }

        // From here on the destructor can cancel the download.
        currentDownload = &stream;
    }

    struct Unregister
    {
        FeedUpdateFramework& owner;

        ~Unregister()
        {
            std::lock_guard lock (owner.mutex);
            owner.currentDownload = nullptr;
        }
    } unregister { *this };

    if (! stream.connect (nullptr) || stream.isError())
    {
        failure = tooLong() ? tookTooLong() : "could not download " + feed.toString (false);
        return {};
    }

    if (const auto status = stream.getStatusCode(); status != 200)
    {
        failure = "the server answered HTTP status " + juce::String (status) + " for " + feed.toString (false);
        return {};
    }

    // Read in pieces, so that neither an endless nor an endlessly slow answer is waited for.
    juce::MemoryOutputStream body;
    char buffer[8192];
    while (! stream.isExhausted())
    {
        if (tooLong())
        {
            failure = tookTooLong();
            return {};
        }

        const auto got = stream.read (buffer, sizeof (buffer));
        if (got <= 0)
            break;

        body.write (buffer, static_cast<size_t> (got));
        if (body.getDataSize() > limits.maximumBytes)
        {
            failure = "the feed at " + feed.toString (false) + " is larger than " +
                      juce::String (static_cast<juce::int64> (limits.maximumBytes)) + " bytes";
            return {};
        }
    }

    if (stream.isError())
    {
        failure = tooLong() ? tookTooLong() : "the download of " + feed.toString (false) + " broke off";
        return {};
    }

    return trelvane::textFromUserBytes (body.getMemoryBlock());
}

} // namespace autoUpdate
