/*
 * Tests FeedUpdateFramework against a local feed server. A check downloads the feed, compares its
 * release versions with the running project version, and writes one "Update check
 * (background|interactive): …" line to the log. The tests wait for that line while running the
 * message loop, and use the server's request and response counts to show what was fetched. The
 * server can hold its answers back, which lets the tests cover waiting, overlapping checks,
 * time-outs and destruction while a download is still running.
 */
#include "LocalFeedServer.h"

#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>
#include <trelvane/Project.h>
#include <updater/AutoUpdater.h>
#include <updater/FeedUpdateFramework.h>
#include <updater/UpdateFramework.h>

#include <juce_events/juce_events.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using updatertest::feedOf;
using updatertest::LocalFeedServer;

// One RSS item whose version attribute is what the check compares.
std::string itemOf (const std::string& version)
{
    return "<item version=\"" + version + "\"><title>Kalmora Zez " + version + "</title></item>";
}

const std::string running = trelvane::getProjectVersion().toStdString();
// An older item, a much newer one and the running version, in that order. The newest is reported
// even though it is neither first nor last.
const std::string newerFeed = feedOf (itemOf ("1.0.0") + itemOf ("99.1.0") + itemOf (running));

/** The log outlives the framework, whose worker may write to it until it is joined. */
struct FeedUpdateFrameworkTest : public ::testing::Test
{
    // Only the check's outcome lines, whatever else the log holds.
    std::vector<std::string> outcomes() const { return log.linesContaining ("Update check ("); }

    ::testing::AssertionResult awaitOutcome() const
    {
        return testsupport::runMessageLoopUntil ([this] { return ! outcomes().empty(); },
                                                 "an update check writes its outcome to the log");
    }

    // Declared before the framework, so it is destroyed after it.
    testsupport::LogCapture log;
    std::unique_ptr<autoUpdate::FeedUpdateFramework> framework = std::make_unique<autoUpdate::FeedUpdateFramework>();
};

TEST_F (FeedUpdateFrameworkTest, ABackgroundCheckLogsWhetherTheFeedHasANewerRelease)
{
    const struct
    {
        std::string feed;
        std::string outcome;
    } cases[] = {
        { newerFeed, "Update check (background): version 99.1.0 is available (this is " + running + ")" },
        { feedOf (itemOf ("0.9.0")),
          "Update check (background): " + running + " is up to date (the newest release is 0.9.0)" },
        { feedOf (itemOf (running)), "Update check (background): " + running + " is up to date" },
    };

    for (const auto& [feed, outcome] : cases)
    {
        SCOPED_TRACE (feed);
        const LocalFeedServer server (200, feed);
        framework->setFeedUrl (server.feedUrl());
        log.clear();

        framework->checkForUpdatesInBackground();

        ASSERT_TRUE (awaitOutcome());
        EXPECT_THAT (outcomes(), ElementsAre (HasSubstr (outcome)));
        // Each check makes exactly one request.
        EXPECT_EQ (server.requestCount(), 1);
    }
}

TEST_F (FeedUpdateFrameworkTest, ACheckThatCannotRunSaysWhyAndNothingElse)
{
    const LocalFeedServer missing (404, "<html>not here</html>");
    const LocalFeedServer notAFeed (200, "<html><body>Kalmora Zez 99.0</body></html>");
    // A port with nothing listening, so the download fails to connect.
    const auto closed = "http://127.0.0.1:" + std::to_string (updatertest::closedPort()) + "/kalmora-zez.release.xml";

    const struct
    {
        juce::URL feed;
        std::string reason;
    } cases[] = {
        { juce::URL (closed), "could not run: could not download " + closed },
        { juce::URL (std::string (autoUpdate::defaultFeedAddress)),
          "could not run: the host releases.kalmora-zez.invalid is under .invalid" },
        { missing.feedUrl(), "could not run: the server answered HTTP status 404" },
        { notAFeed.feedUrl(), "could not run: the feed is not an RSS document" },
        { juce::URL ("ftp://127.0.0.1/kalmora-zez.release.xml"), "is not an http or https address" },
    };

    for (const auto& [feed, reason] : cases)
    {
        SCOPED_TRACE (feed.toString (false));
        framework->setFeedUrl (feed);
        log.clear();

        framework->checkForUpdatesInBackground();

        ASSERT_TRUE (awaitOutcome());
        EXPECT_THAT (outcomes(), ElementsAre (HasSubstr (reason)));
    }
}

TEST_F (FeedUpdateFrameworkTest, WithAutomaticChecksOffOnlyTheInteractiveCheckRuns)
{
    const LocalFeedServer server (200, newerFeed);
    framework->setFeedUrl (server.feedUrl());
    framework->setAutomaticallyChecksForUpdates (false);
    ASSERT_FALSE (framework->automaticallyChecksForUpdates());

    framework->checkForUpdatesInBackground();
    // No wait is needed: the skip is logged during the call, and no request is made.
    EXPECT_THAT (outcomes(), ElementsAre ("Update check (background): skipped, automatic checks are off"));

    log.clear();
    framework->checkForUpdates();
    ASSERT_TRUE (awaitOutcome());
    EXPECT_THAT (outcomes(), ElementsAre (HasSubstr ("Update check (interactive): version 99.1.0 is available")));
    // The single request is the interactive check's.
    EXPECT_EQ (server.requestCount(), 1);
}

TEST_F (FeedUpdateFrameworkTest, TheMessageThreadRunsOnWhileADownloadWaits)
{
    LocalFeedServer server (200, newerFeed);
    server.holdResponses();
    framework->setFeedUrl (server.feedUrl());

    framework->checkForUpdatesInBackground();
    ASSERT_TRUE (server.waitForRequest());

    bool ran = false;
    int responsesWhenRun = -1;
    // Posted while the server holds its answer. The message must run before any answer is sent,
    // which shows the download does not block the message thread.
    juce::MessageManager::callAsync (
        [&]
        {
            responsesWhenRun = server.responseCount();
            ran = true;
        });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ran; }, "a message posted during the download runs"));
    EXPECT_EQ (responsesWhenRun, 0) << "the message ran only after the feed had been served";
    EXPECT_TRUE (outcomes().empty());

    server.releaseResponses();
    ASSERT_TRUE (awaitOutcome());
    EXPECT_THAT (outcomes(), ElementsAre (HasSubstr ("version 99.1.0 is available")));
}

TEST_F (FeedUpdateFrameworkTest, ACheckAskedForWhileAnotherRunsIsSkipped)
{
    LocalFeedServer server (200, newerFeed);
    server.holdResponses();
    framework->setFeedUrl (server.feedUrl());
    framework->checkForUpdatesInBackground();
    ASSERT_TRUE (server.waitForRequest());

    // The second check is skipped at once under its own kind, and the running background check is
    // left alone.
    framework->checkForUpdates();
    EXPECT_THAT (outcomes(), ElementsAre ("Update check (interactive): skipped, a check is already running"));

    log.clear();
    server.releaseResponses();
    ASSERT_TRUE (awaitOutcome());
    EXPECT_THAT (outcomes(), ElementsAre (HasSubstr ("Update check (background): version 99.1.0 is available")));
    EXPECT_EQ (server.requestCount(), 1);
}

TEST_F (FeedUpdateFrameworkTest, AFeedLargerThanTheCapIsGivenUp)
{
    // A 1000-byte cap on the feed and a 60000 ms time-out.
    framework = std::make_unique<autoUpdate::FeedUpdateFramework> (autoUpdate::FeedUpdateFramework::Limits { 1000, 60000 });
    // More than 2000 bytes, so over the cap. justUnder stays below it, as the assertion checks.
    const LocalFeedServer huge (200, feedOf (itemOf ("99.1.0") + std::string (2000, ' ')));
    const LocalFeedServer justUnder (200, feedOf (itemOf ("99.1.0")));
    ASSERT_LT (feedOf (itemOf ("99.1.0")).size(), 1000u);

    framework->setFeedUrl (huge.feedUrl());
    framework->checkForUpdatesInBackground();
    ASSERT_TRUE (awaitOutcome());
    EXPECT_THAT (outcomes(), ElementsAre (HasSubstr ("could not run: the feed at " + huge.feedUrl().toString (false).toStdString() +
                                                     " is larger than 1000 bytes")));

    log.clear();
    framework->setFeedUrl (justUnder.feedUrl());
    framework->checkForUpdatesInBackground();
    ASSERT_TRUE (awaitOutcome());
    EXPECT_THAT (outcomes(), ElementsAre (HasSubstr ("version 99.1.0 is available")));
}

TEST_F (FeedUpdateFrameworkTest, AnAnswerThatNeverComesIsGivenUpAfterTheTimeOut)
{
    // A 1000 ms time-out, reported as "1.0 seconds".
    framework = std::make_unique<autoUpdate::FeedUpdateFramework> (autoUpdate::FeedUpdateFramework::Limits { 4096, 1000 });
    LocalFeedServer server (200, newerFeed);
    server.holdResponses();
    framework->setFeedUrl (server.feedUrl());

    framework->checkForUpdatesInBackground();

    ASSERT_TRUE (awaitOutcome());
    EXPECT_THAT (outcomes(), ElementsAre (HasSubstr ("took longer than 1.0 seconds")));
    // The server never answered, so the outcome came from the time-out.
    EXPECT_EQ (server.responseCount(), 0);
}

TEST_F (FeedUpdateFrameworkTest, DestructionCancelsAWaitingDownloadQuietly)
{
    LocalFeedServer server (200, newerFeed);
    server.holdResponses();
    framework->setFeedUrl (server.feedUrl());
    framework->checkForUpdates();
    ASSERT_TRUE (server.waitForRequest());

    // Destroying the framework cancels the held download. No answer is served and no outcome is
    // logged.
    framework.reset();

    EXPECT_EQ (server.responseCount(), 0) << "the download went on until the feed was served";
    EXPECT_TRUE (outcomes().empty());
}

// The default framework is the feed updater. The default feed is refused without being contacted,
// even with a null key.
TEST (DefaultUpdateFramework, IsTheFeedUpdaterAndTheDefaultFeedIsNeverContacted)
{
    testsupport::LogCapture log;
    ASSERT_NE (dynamic_cast<autoUpdate::FeedUpdateFramework*> (&autoUpdate::getUpdateFramework()), nullptr);

    autoUpdate::AutoUpdater updater ({ std::string (autoUpdate::defaultFeedAddress), nullptr });
    updater.checkForUpdatesInBackground();

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! log.linesContaining ("Update check (").empty(); },
                                                   "the default updater's check writes its outcome"));
    EXPECT_THAT (log.linesContaining ("Update check ("),
                 ElementsAre (HasSubstr ("could not run: the host releases.kalmora-zez.invalid is under .invalid")));
}

} // namespace
