/*
 * Checks CountlyRemoteConfig, which asks a Countly server's /o/sdk endpoint for this user's remote
 * config and keeps the returned set. It tells ChangeListeners and logs the set when it changes,
 * and it refetches on a timer. Requests go to a local TestServer with scripted replies through a
 * counting wrapper around the real download service. After fetchAndDeliver returns, the reply has
 * been through the config's callbacks. deliverPosted then flushes the messages those callbacks
 * posted, and only after both may a test check listener counts. Timer intervals are compared in
 * milliseconds through minutes().
 */
#include <trelvane/analytics/CountlyRemoteConfig.h>

#include "testsupport/LogCapture.h"
#include "testsupport/MessageLoop.h"
#include "testsupport/http/TestServer.h"

#include <gmock/gmock.h>

#include <memory>

using namespace trelvane::analytics;
using namespace testsupport::http;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

namespace
{

/** The real service, counting the outcomes it has delivered so that a test knows when a reply
    has been through the callbacks. */
class CountingDownloads : public DownloadServer
{
public:
    // Forwards to the real service with callbacks that count each outcome.
    void download (const DownloadRequest& request, const DownloadJob::Callbacks& callbacks) override
    {
        inner->download (request, counted (callbacks));
    }

    void downloadFirst (const DownloadRequest& request, const DownloadJob::Callbacks& callbacks) override
    {
        inner->downloadFirst (request, counted (callbacks));
    }

    // Cancellation passes straight through and is not counted.
    bool cancel (const DownloadRequest& request) override { return inner->cancel (request); }
    bool cancelAllDownloads() override { return inner->cancelAllDownloads(); }

    ::testing::AssertionResult awaitDelivered (int count)
    {
        // The count is a running total for the whole test, so callers pass the number of replies
        // expected so far, not one per call.
        return testsupport::runMessageLoopUntil ([this, count] { return delivered >= count; }, "the replies",
                                                 std::chrono::seconds (60));
    }

    int delivered = 0;

private:
    // Copies the callbacks and wraps only onFinished and onFailed. The counter goes up after the
    // original callback returns, so once awaitDelivered sees the new count the config has already
    // handled the reply.
    DownloadJob::Callbacks counted (const DownloadJob::Callbacks& callbacks)
    {
        auto wrapped = callbacks;
        wrapped.onFinished = [this, report = callbacks.onFinished] (DownloadJob::DownloadResult result)
        {
            report (std::move (result));
            ++delivered;
        };
        wrapped.onFailed = [this, report = callbacks.onFailed] (DownloadJob::DownloadResult result)
        {
            report (std::move (result));
            ++delivered;
        };
        return wrapped;
    }

    std::unique_ptr<DownloadServer> inner = DownloadServer::create();
};

struct CountingListener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

/** Runs the message loop until everything posted so far has been delivered. */
::testing::AssertionResult deliverPosted()
{
    // The flag is shared because the posted lambda may run after this function's stack frame.
    // Messages are handled in the order they were posted, so once this one has run, everything
    // posted earlier has run too.
    auto delivered = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([delivered] { *delivered = true; });
    return testsupport::runMessageLoopUntil ([delivered] { return *delivered; }, "the posted messages");
}

juce::File analyticsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("analytics");
}

Reply jsonReply (std::string body)
{
    return Reply::withStatus (200, "OK", std::move (body));
}

// Milliseconds, the unit getTimerInterval reports.
constexpr int minutes (int count)
{
    return count * 60 * 1000;
}

class CountlyRemoteConfigTest : public ::testing::Test
{
protected:
    std::unique_ptr<CountlyRemoteConfig> makeConfig (const std::string& baseAddress)
    {
        // The app key holds a space and an ampersand. The query check below shows it arrives as
        // one intact app_key value.
        auto config = std::make_unique<CountlyRemoteConfig> (downloads, user, "app key&1", baseAddress);
        config->addChangeListener (&listener);
        return config;
    }

    /** Fetches once and waits until the reply went through the callbacks. */
    ::testing::AssertionResult fetchAndDeliver (CountlyRemoteConfig& config)
    {
        config.fetch();
        // Increments the running total before waiting, matching how awaitDelivered counts.
        return downloads.awaitDelivered (++fetches);
    }

    TestServer server;
    CountingDownloads downloads;
    CountlyUser user { analyticsFolder() };
    CountingListener listener;
    testsupport::LogCapture log;
    int fetches = 0;
};

} // namespace

// Every trailing slash is dropped before "/o" is added, and any path below the host is kept.
TEST (CountlyOutputUrl, IsTheBaseWithoutTrailingSlashesThenO)
{
    const struct
    {
        const char* base;
        const char* expected;
    } cases[] = {
        { "https://analytics.invalid", "https://analytics.invalid/o" },
        { "https://analytics.invalid/", "https://analytics.invalid/o" },
        { "https://analytics.invalid///", "https://analytics.invalid/o" },
        { "https://analytics.invalid/base/", "https://analytics.invalid/base/o" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getCountlyOutputUrl (c.base).toString (true), c.expected) << c.base;
}

TEST_F (CountlyRemoteConfigTest, StartsEmptyAndIdleThenAsksForTheSetOfThisUser)
{
    // Even with a trailing slash on the base, the request path comes out as "/o/sdk". Nothing is
    // requested and no timer runs until fetch is called.
    const auto config = makeConfig (server.getBaseUrl() + "/");
    EXPECT_FALSE (config->isTimerRunning());
    EXPECT_EQ (config->getValue ("colour", "none"), juce::var ("none"));
    EXPECT_EQ (server.getRequestCount(), 0u);

    ASSERT_TRUE (fetchAndDeliver (*config));

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (requests[0].path(), "/o/sdk");
    // The query carries exactly these three pairs, in this order.
    EXPECT_THAT (requests[0].queryPairs(),
                 ElementsAre (Pair ("app_key", "app key&1"), Pair ("device_id", user.getUserId().toStdString()),
                              Pair ("method", "fetch_remote_config")));
    EXPECT_THAT (requests[0].body, IsEmpty());
}

TEST_F (CountlyRemoteConfigTest, AGoodReplyReplacesTheSetTellsTheListenersAndLogsIt)
{
    // The second reply has no "level", and afterwards "level" falls back to its default, so a
    // reply replaces the whole set instead of merging into it.
    server.script ({ jsonReply (R"({"colour":"red","level":3})"), jsonReply (R"({"colour":"blue"})") });
    const auto config = makeConfig (server.getBaseUrl());

    ASSERT_TRUE (fetchAndDeliver (*config));
    // The listener count is only checked after the posted messages have been flushed.
    ASSERT_TRUE (deliverPosted());
    EXPECT_EQ (listener.count, 1);
    EXPECT_EQ (config->getValue ("colour", "none"), juce::var ("red"));
    EXPECT_EQ (config->getValue ("level", 0), juce::var (3));
    EXPECT_EQ (config->getValue ("missing", 7), juce::var (7));
    const auto logged = log.linesContaining ("Remote config = \n");
    ASSERT_EQ (logged.size(), 1u);
    EXPECT_NE (logged[0].find ("\"colour\": \"red\""), std::string::npos) << logged[0];

    ASSERT_TRUE (fetchAndDeliver (*config));
    ASSERT_TRUE (deliverPosted());
    EXPECT_EQ (listener.count, 2);
    EXPECT_EQ (config->getValue ("colour", "none"), juce::var ("blue"));
    EXPECT_EQ (config->getValue ("level", 0), juce::var (0));
}

TEST_F (CountlyRemoteConfigTest, ABadReplyKeepsTheLastSetAndLogsUnlessOffline)
{
    const RefusingPort refusing;
    // For each kind of failure: a fetch first stores a good set, then the failing fetch must keep
    // it, send no change, log the expected text and retry in five minutes.
    const struct
    {
        const char* name;
        Reply reply;
        bool refused;
        std::vector<std::string> logged;
    } cases[] = {
        { "not JSON", jsonReply ("<html>nope</html>"), false,
          { "Failed to parse remote config from Countly:", "<html>nope</html>" } },
        { "server error", Reply::serverError ("broken"), false, { "Failed to fetch remote config from Countly [500]", "broken" } },
        { "not found", Reply::withStatus (404, "Not Found", "gone"), false,
          { "Failed to fetch remote config from Countly [404]", "gone" } },
        { "refused", {}, true, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The refused case gets no earlier good reply, so the colour stays at its default, no
        // listener is told, and nothing about remote config is logged.
        const auto config = makeConfig (c.refused ? refusing.getBaseUrl() : server.getBaseUrl());
        // The fixture lives across the loop, so the listener count from earlier cases is reset
        // here.
        listener.count = 0;
        auto expectedColour = juce::var ("none");
        if (! c.refused)
        {
            server.script ({ jsonReply (R"({"colour":"red"})"), c.reply });
            ASSERT_TRUE (fetchAndDeliver (*config));
            ASSERT_TRUE (deliverPosted());
            ASSERT_EQ (listener.count, 1);
            expectedColour = "red";
        }
        // Clearing here leaves only the failing fetch's log lines to be counted.
        log.clear();

        ASSERT_TRUE (fetchAndDeliver (*config));
        ASSERT_TRUE (deliverPosted());

        EXPECT_EQ (config->getValue ("colour", "none"), expectedColour);
        EXPECT_EQ (listener.count, c.refused ? 0 : 1);
        // A failure, even a refused connection, sets the retry interval to five minutes.
        EXPECT_EQ (config->getTimerInterval(), minutes (5));
        EXPECT_THAT (log.linesContaining ("remote config"), ::testing::SizeIs (c.logged.empty() ? 0u : 1u));
        for (const auto& line : c.logged)
            EXPECT_THAT (log.linesContaining (line), ::testing::SizeIs (1u)) << line;
    }
}

TEST_F (CountlyRemoteConfigTest, RefreshesAfterFifteenMinutesWhileGoodAndFiveWhileFailing)
{
    // Replies in order: good, server error, bad JSON, good. The first fetch sets 15 minutes, and
    // the three timer-driven fetches then expect 5, 5 and 15 minutes.
    server.script ({ jsonReply ("{}"), Reply::serverError(), jsonReply ("not json"), jsonReply (R"({"a":1})") });
    const auto config = makeConfig (server.getBaseUrl());

    ASSERT_TRUE (fetchAndDeliver (*config));
    EXPECT_EQ (config->getTimerInterval(), minutes (15));

    const int expectedIntervals[] = { minutes (5), minutes (5), minutes (15) };
    for (const auto expected : expectedIntervals)
    {
        // Called directly so the test does not wait real minutes for the timer.
        config->timerCallback();
        // The timer waits for the reply; only the reply starts it again.
        EXPECT_FALSE (config->isTimerRunning());
        ASSERT_TRUE (downloads.awaitDelivered (++fetches));
        EXPECT_TRUE (config->isTimerRunning());
        EXPECT_EQ (config->getTimerInterval(), expected);
    }
    EXPECT_EQ (server.getRequestCount(), 4u);
    EXPECT_EQ (config->getValue ("a", 0), juce::var (1));
}

TEST_F (CountlyRemoteConfigTest, AReplyAfterTheOwnerIsGoneDoesNothing)
{
    server.script ({ jsonReply (R"({"colour":"red"})") });
    auto config = makeConfig (server.getBaseUrl());
    config->fetch();
    // Waiting until the server has seen the request means the reply is already on its way when the
    // config is destroyed.
    ASSERT_TRUE (server.waitForRequests (1));
    config.reset();

    ASSERT_TRUE (downloads.awaitDelivered (1));
    ASSERT_TRUE (deliverPosted());
    // The late reply neither reaches the listener nor writes a log line once its config is gone.
    EXPECT_EQ (listener.count, 0);
    EXPECT_THAT (log.linesContaining ("Remote config"), IsEmpty());
}
