// Requests whose name lookup does not come back: the sender must neither wait for the lookup at a
// stop nor let it outlast the request's time-out. The lookup is held by this program's own
// getaddrinfo (HeldLookup.cpp) until the test lets it go.
#include "FormPost.h"
#include "HeldLookup.h"

#include <trelvane/analytics/CountlyDestination.h>
#include <trelvane/analytics/CountlyEvent.h>
#include <trelvane/analytics/EventsFile.h>

#include "testsupport/http/TestServer.h"

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace trelvane::analytics;

namespace
{

constexpr auto appKey = "0123456789abcdef0123456789abcdef01234567";

std::string heldAddress (int port)
{
    return "http://" + std::string (heldLookup::heldHost) + ":" + std::to_string (port) + "/i";
}

/** Holds lookups of the held name for the test's length. A lookup the code under test waits for
    would hold the test for ever: the guard lets it go after a minute, so that such a test fails on
    its assertions instead of hanging. Nothing passes because of the guard's time. */
class HeldLookupTest : public ::testing::Test
{
protected:
    HeldLookupTest()
    {
        heldLookup::close();
        guard = std::thread (
            [this]
            {
                std::unique_lock lock (guardLock);
                if (! guardWake.wait_for (lock, testsupport::scaled (std::chrono::minutes (1)),
                                          [this] { return testEnded; }))
                    heldLookup::open();
            });
    }

    ~HeldLookupTest() override
    {
        {
            std::lock_guard lock (guardLock);
            testEnded = true;
        }
        guardWake.notify_all();
        guard.join();

        // Abandoned lookups end here, before the program does.
        heldLookup::open();
        heldLookup::awaitAllReturned();
    }

private:
    std::mutex guardLock;
    std::condition_variable guardWake;
    bool testEnded = false;
    std::thread guard;
};

struct StopCase
{
    const char* name;
    std::chrono::milliseconds timeout;
    /** Stopped by its owner once the lookup is held, as the sender's destructor does; otherwise
        left to its time-out. */
    bool stoppedByOwner;
};

void PrintTo (const StopCase& stopCase, std::ostream* out)
{
    *out << stopCase.name;
}

class RequestDuringLookup : public HeldLookupTest, public ::testing::WithParamInterface<StopCase>
{
};

// The request ends, and its handles are gone, while the lookup is still held: a lookup in progress
// is abandoned, not waited for.
TEST_P (RequestDuringLookup, endsWhileTheLookupIsStillHeld)
{
    const auto& stopCase = GetParam();
    std::atomic<bool> stop = false;
    FormPost::Reply reply;

    {
        FormPost request (heldAddress (9), "a=1", stopCase.timeout, 128);
        std::thread owner;

        if (stopCase.stoppedByOwner)
            owner = std::thread (
                [&]
                {
                    heldLookup::awaitEntered (1);
                    stop = true;
                    request.wake();
                });

        reply = request.run ([&] { return ! stop.load(); });

        if (owner.joinable())
            owner.join();

        // A request that timed out may have been let go before its resolver's thread came in.
        heldLookup::awaitEntered (1);
        EXPECT_EQ (heldLookup::held(), 1) << "the request ended only once its lookup came back";
    }

    EXPECT_EQ (heldLookup::held(), 1) << "the request's handles went only once its lookup came back";
    EXPECT_FALSE (reply.answered);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, RequestDuringLookup,
    ::testing::Values (StopCase { "stoppedWithTheProductsTimeOut", std::chrono::milliseconds (5000), true },
                       StopCase { "timeOutRunsOutDuringTheLookup", std::chrono::milliseconds (50), false }),
    [] (const auto& param) { return std::string (param.param.name); });

// Abandoning a lookup must not cost a lookup that comes back in time: the request goes out to the
// address it gave.
TEST_F (HeldLookupTest, aLookupThatAnswersLateStillCarriesTheRequest)
{
    testsupport::http::TestServer server;
    std::thread releaser (
        []
        {
            heldLookup::awaitEntered (1);
            heldLookup::open();
        });

    FormPost request (heldAddress (server.getPort()), "a=1", std::chrono::milliseconds (5000), 128);
    const auto reply = request.run ([] { return true; });
    releaser.join();

    EXPECT_TRUE (reply.answered);
    EXPECT_EQ (reply.status, 200);
    EXPECT_NE (reply.head.find ("uccess"), std::string::npos) << reply.head;
    EXPECT_EQ (server.getRequestCount(), 1u);
}

// Closing the window destroys the sender: it returns while the lookup of its request is still held,
// and everything queued, the entry logged during the lookup included, is in events.json.
TEST_F (HeldLookupTest, destroyingTheSenderDoesNotWaitForTheLookupAndKeepsTheQueue)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                            .getChildFile ("HeldLookupSender")
                            .getChildFile ("Analytics");
    folder.getParentDirectory().deleteRecursively();
    CountlyUser user (folder);

    AnalyticsEntry begin;
    begin.eventType = entryType::sessionBegins;
    begin.timestamp = 1000;
    begin.userID = "user-1";
    auto end = begin;
    end.eventType = entryType::sessionEnds;
    end.timestamp = 2000;
    end.parameters.set ("session_duration", "42");

    {
        CountlyDestination sender (folder, user, appKey, juce::URL (juce::String (heldAddress (9))), {});
        sender.setSendingAllowed (true);
        sender.logEvent (begin);
        heldLookup::awaitEntered (1);
        sender.logEvent (end);
    }

    EXPECT_EQ (heldLookup::held(), 1) << "the sender was destroyed only once its lookup came back";

    std::deque<AnalyticsEntry> saved;
    ASSERT_TRUE (restoreEventQueueFromFile (folder.getChildFile ("events.json"), saved).wasOk());
    std::vector<int> types;
    for (const auto& entry : saved)
        types.push_back (entry.eventType);
    EXPECT_EQ (types, (std::vector<int> { entryType::sessionBegins, entryType::sessionEnds }));

    folder.getParentDirectory().deleteRecursively();
}

} // namespace
