#include <trelvane/analytics/CountlyDestination.h>
#include <trelvane/analytics/Metrics.h>

#include <trelvane/JsonDocument.h>

#include "testsupport/LogCapture.h"
#include "testsupport/MessageLoop.h"
#include "testsupport/http/TestServer.h"

#include <juce_cryptography/juce_cryptography.h>

#include "AnalyticsTestFiles.h"

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace trelvane::analytics;
using namespace testsupport::http;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace
{

using analyticsTest::memberNames;

constexpr auto appKey = "0123456789abcdef0123456789abcdef01234567";
// Short, so that retries come quickly; nothing below depends on it.
constexpr int testBatchPeriod = 10;

AnalyticsEntry makeEntry (const juce::String& name, int type, juce::uint32 timestamp,
                          const juce::StringPairArray& parameters = {})
{
    AnalyticsEntry entry;
    entry.name = name;
    entry.eventType = type;
    entry.timestamp = timestamp;
    entry.parameters = parameters;
    entry.userID = "user-1";
    return entry;
}

AnalyticsEntry sessionBegin()
{
    return makeEntry ({}, entryType::sessionBegins, 1000);
}

AnalyticsEntry sessionEntry (int type, int seconds)
{
    juce::StringPairArray parameters;
    parameters.set ("session_duration", juce::String (seconds));
    return makeEntry ({}, type, 2000, parameters);
}

AnalyticsEntry customEntry (const CountlyEvent& event)
{
    return makeEntry (event.getName(), entryType::customEvent, 3000, event.asTags());
}

AnalyticsEntry namedEvent (int index)
{
    auto event = CountlyEvent ("e" + juce::String (index));
    event.setTimestamp (1700000000 + index);
    return customEntry (event);
}

std::deque<AnalyticsEntry> namedEvents (int first, int count)
{
    std::deque<AnalyticsEntry> entries;
    for (int i = first; i < first + count; ++i)
        entries.push_back (namedEvent (i));
    return entries;
}

std::vector<std::string> keysOf (const Pairs& pairs)
{
    std::vector<std::string> keys;
    for (const auto& pair : pairs)
        keys.push_back (pair.first);
    return keys;
}


juce::var parseJson (const std::optional<std::string>& text)
{
    juce::var parsed;
    EXPECT_TRUE (text.has_value());
    EXPECT_TRUE (juce::JSON::parse (juce::String (text.value_or ("")), parsed).wasOk()) << text.value_or ("");
    return parsed;
}

/** The names of the custom events a request carries, in order. */
std::vector<std::string> eventNames (const Request& request)
{
    std::vector<std::string> names;
    if (! request.formValue ("events").has_value())
        return names;

    const auto parsed = parseJson (request.formValue ("events"));
    if (auto* events = parsed.getArray())
        for (const auto& event : *events)
            names.push_back (event["key"].toString().toStdString());
    return names;
}

std::vector<std::string> eventNameRange (int first, int count)
{
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i)
        names.push_back ("e" + std::to_string (i));
    return names;
}

/** Lets a held thread go once, at the latest when the test ends, whatever failed on the way. */
struct ReleaseOnExit
{
    std::promise<void>& promise;
    bool done = false;
    void now()
    {
        if (! std::exchange (done, true))
            promise.set_value();
    }
    ~ReleaseOnExit() { now(); }
};

/** One folder per test under the test's own home, the user in it and a server. */
class SenderTest : public ::testing::Test
{
protected:
    SenderTest()
        : folder (juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                      .getChildFile (::testing::UnitTest::GetInstance()->current_test_info()->name())
                      .getChildFile ("Analytics"))
        , user (folder)
    {
    }

    ~SenderTest() override { folder.getParentDirectory().deleteRecursively(); }

    juce::URL serverUrl() const { return juce::URL (juce::String (server.getBaseUrl()) + "/x/"); }

    std::unique_ptr<CountlyDestination> makeSender (const juce::String& salt = {}, bool allowed = true)
    {
        auto sender = std::make_unique<CountlyDestination> (folder, user, appKey, serverUrl(), salt, testBatchPeriod);
        if (allowed)
            sender->setSendingAllowed (true);
        return sender;
    }

    /** What the next sender restores as its first entries. */
    void preload (const std::deque<AnalyticsEntry>& entries)
    {
        folder.createDirectory();
        ASSERT_TRUE (saveEventQueueToFile (entries, eventsFile()).wasOk());
    }

    juce::File eventsFile() const { return folder.getChildFile ("events.json"); }

    /** The files a quit during the restore leaves beside events.json, by name, in name order. */
    std::vector<std::string> laterFiles() const
    {
        std::vector<std::string> names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "events-later-*"))
            names.push_back (file.getFileName().toStdString());
        std::sort (names.begin(), names.end());
        return names;
    }

    /** What events.json holds, in order: "b" for a begin, "u" an update, "x" an end, else the name. */
    std::vector<std::string> savedNames() const
    {
        // Read without logging: a test counts the sender's own lines.
        EventQueue saved (std::numeric_limits<std::size_t>::max());
        readEventsFile (eventsFile(), saved);
        std::vector<std::string> names;
        for (const auto& entry : saved.snapshot())
            names.push_back (entry->eventType == entryType::sessionBegins ? "b"
                             : entry->eventType == entryType::sessionUpdate ? "u"
                             : entry->eventType == entryType::sessionEnds   ? "x"
                                                                            : entry->name.toStdString());
        return names;
    }

    /** The sender's thread writes events.json soon after the queue changed. */
    ::testing::AssertionResult awaitSaved (const std::vector<std::string>& names) const
    {
        return testsupport::runMessageLoopUntil ([&] { return savedNames() == names; }, "events.json is written");
    }

    /** Waits for requests one at a time until one satisfies the condition; its index, or -1. */
    template <typename Condition>
    int awaitRequestWhere (Condition condition, std::size_t from = 0)
    {
        for (auto count = from + 1; count < from + 200; ++count)
        {
            if (! server.waitForRequests (count))
                return -1;
            if (condition (server.getRequests()[count - 1]))
                return static_cast<int> (count - 1);
        }
        return -1;
    }

    const juce::File folder;
    CountlyUser user;
    TestServer server;
};

//==============================================================================
// The request format.

/** Expected pairs in order; no value where it is checked on its own. */
using Expected = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct BatchCase
{
    const char* name;
    std::deque<AnalyticsEntry> batch;
    bool withProperty;
    const char* salt;
    Expected expected;
};

Expected standardPart (bool withProperty)
{
    Expected pairs { { "sdk_version", "16.02" }, { "app_key", appKey }, { "device_id", std::nullopt } };
    if (withProperty)
        pairs.emplace_back ("user_details", std::nullopt);
    return pairs;
}

Expected concat (Expected first, const Expected& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

std::vector<BatchCase> batchCases()
{
    const auto event = customEntry (CountlyEvent ("opened").withSegmentation ("page", "mixer"));

    return {
        { "begin only",
          { sessionBegin() },
          true,
          "",
          concat (standardPart (true), { { "begin_session", "1" }, { "metrics", std::nullopt } }) },
        // The end would overwrite the update's duration: it waits for a request of its own.
        { "update then end",
          { sessionEntry (entryType::sessionUpdate, 60), sessionEntry (entryType::sessionEnds, 30) },
          true,
          "",
          concat (standardPart (true), { { "session_duration", "60" } }) },
        { "begin then end",
          { sessionBegin(), sessionEntry (entryType::sessionEnds, 30) },
          true,
          "",
          concat (standardPart (true), { { "begin_session", "1" },
                                         { "metrics", std::nullopt },
                                         { "end_session", "1" },
                                         { "session_duration", "30" } }) },
        { "events only", { event, event }, true, "", concat (standardPart (true), { { "events", std::nullopt } }) },
        { "begin with salt",
          { sessionBegin() },
          true,
          "pepper",
          concat (standardPart (true),
                  { { "begin_session", "1" }, { "metrics", std::nullopt }, { "checksum256", std::nullopt } }) },
        { "events with salt, no user property",
          { event },
          false,
          "salz",
          concat (standardPart (false), { { "events", std::nullopt }, { "checksum256", std::nullopt } }) },
        { "begin without user property",
          { sessionBegin() },
          false,
          "",
          concat (standardPart (false), { { "begin_session", "1" }, { "metrics", std::nullopt } }) },
    };
}

TEST_F (SenderTest, eachBatchGoesOutAsOneFormPostWithTheKeysInOrder)
{
    for (const auto& batchCase : batchCases())
    {
        SCOPED_TRACE (batchCase.name);
        TestServer caseServer;
        CountlyUser caseUser (folder.getChildFile (batchCase.name));

        if (batchCase.withProperty)
            caseUser.setProperty ("cpu_model", "Test CPU 9000");

        folder.getChildFile (batchCase.name).createDirectory();
        ASSERT_TRUE (
            saveEventQueueToFile (batchCase.batch, folder.getChildFile (batchCase.name).getChildFile ("events.json"))
                .wasOk());

        const auto base = juce::URL (juce::String (caseServer.getBaseUrl()) + "/x/");
        {
            CountlyDestination sender (folder.getChildFile (batchCase.name), caseUser, appKey, base, batchCase.salt,
                                       testBatchPeriod);
            sender.setSendingAllowed (true);
            ASSERT_TRUE (caseServer.waitForRequests (1));
        }

        const auto request = caseServer.getRequests().front();
        EXPECT_EQ (request.method, "POST");
        EXPECT_EQ (request.path(), "/x/i");
        EXPECT_THAT (request.header ("Content-Type").value_or (""),
                     ::testing::StartsWith ("application/x-www-form-urlencoded"));
        EXPECT_THAT (request.queryPairs(), IsEmpty());

        std::vector<std::string> expectedKeys;
        for (const auto& [key, value] : batchCase.expected)
            expectedKeys.push_back (key);
        ASSERT_EQ (keysOf (request.formPairs), expectedKeys);

        for (std::size_t i = 0; i < batchCase.expected.size(); ++i)
        {
            if (batchCase.expected[i].second.has_value())
            {
                EXPECT_EQ (request.formPairs[i].second, *batchCase.expected[i].second) << request.formPairs[i].first;
            }
        }

        EXPECT_EQ (request.formValue ("device_id").value_or (""), caseUser.getUserId().toStdString());

        if (batchCase.withProperty)
        {
            const auto details = parseJson (request.formValue ("user_details"));
            EXPECT_THAT (memberNames (details), ElementsAre ("custom"));
            EXPECT_THAT (memberNames (details["custom"]), ElementsAre ("cpu_model"));
            EXPECT_EQ (details["custom"]["cpu_model"].toString(), "Test CPU 9000");
        }

        if (juce::String (batchCase.salt).isNotEmpty())
        {
            // Worked out here from what the server received, independently of the sender's own code.
            const auto& body = request.body;
            const auto position = body.rfind ("&checksum256=");
            ASSERT_NE (position, std::string::npos);
            const auto signedText = juce::String (body.substr (0, position)) + batchCase.salt;
            const juce::SHA256 digest (signedText.toRawUTF8(), signedText.getNumBytesAsUTF8());
            EXPECT_EQ (request.formValue ("checksum256").value_or (""), digest.toHexString().toStdString());
            EXPECT_EQ (request.formValue ("checksum256").value_or ("").size(), 64u);
        }
    }
}

TEST_F (SenderTest, deviceIdIsTheIdentityFilesText)
{
    preload ({ sessionBegin() });
    auto sender = makeSender();
    ASSERT_TRUE (server.waitForRequests (1));

    EXPECT_EQ (server.getRequests().front().formValue ("device_id").value_or (""),
               folder.getChildFile ("user.id").loadFileAsString().toStdString());
}

TEST_F (SenderTest, metricsAndEventsParseWithTheirMembersInOrder)
{
    const auto plain = CountlyEvent ("plain");
    const auto rich = CountlyEvent ("rich")
                          .withDuration (2.5)
                          .withSum (7.0)
                          .withCount (3)
                          .withSegmentation ("a", "1")
                          .withSegmentation ("b", "2");
    preload ({ sessionBegin(), customEntry (plain), customEntry (rich) });

    auto sender = makeSender();
    ASSERT_TRUE (server.waitForRequests (1));
    const auto request = server.getRequests().front();

    const auto metrics = parseJson (request.formValue ("metrics"));
    EXPECT_THAT (memberNames (metrics),
                 ElementsAre ("_os", "_os_version", "_device", "_resolution", "_app_version", "_lang"));
    EXPECT_EQ (metrics["_app_version"].toString(), "1.6.0");
    EXPECT_EQ (metrics["_os"].toString(), metrics::getPlatformName());
    EXPECT_EQ (metrics["_os_version"].toString(), metrics::getOsVersion());
    EXPECT_EQ (metrics["_device"].toString(), metrics::getDeviceDescription());
    EXPECT_EQ (metrics["_resolution"].toString(), metrics::getScreenArea());
    EXPECT_EQ (metrics["_lang"].toString(), metrics::getDisplayLanguage());

    const auto events = parseJson (request.formValue ("events"));
    ASSERT_TRUE (events.isArray());
    ASSERT_EQ (events.size(), 2);
    EXPECT_THAT (memberNames (events[0]), ElementsAre ("key", "count", "timestamp", "segmentation"));
    EXPECT_TRUE (events[0]["segmentation"].isVoid());
    EXPECT_THAT (memberNames (events[1]), ElementsAre ("key", "dur", "sum", "count", "timestamp", "segmentation"));
    EXPECT_THAT (memberNames (events[1]["segmentation"]), ElementsAre ("a", "b"));

    // Each event as the event itself writes it, rebuilt from the entry's tags.
    EXPECT_EQ (juce::JSON::toString (events[0]),
               juce::JSON::toString (CountlyEvent (customEntry (plain)).asJson().getElement()));
    EXPECT_EQ (juce::JSON::toString (events[1]),
               juce::JSON::toString (CountlyEvent (customEntry (rich)).asJson().getElement()));
    EXPECT_EQ (events[1]["key"].toString(), "rich");
    EXPECT_EQ (static_cast<int> (events[1]["count"]), 3);
}

TEST_F (SenderTest, restoredEntriesGoOutInBatchesOfTwentyInQueueOrder)
{
    preload (namedEvents (0, 45));
    auto sender = makeSender();
    ASSERT_TRUE (server.waitForRequests (3));

    const auto requests = server.getRequests();
    EXPECT_EQ (eventNames (requests[0]), eventNameRange (0, 20));
    EXPECT_EQ (eventNames (requests[1]), eventNameRange (20, 20));
    EXPECT_EQ (eventNames (requests[2]), eventNameRange (40, 5));

    // Once the last batch is accepted nothing is left to keep.
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile().exists(); }, "events.json goes"));
    sender.reset();
    EXPECT_EQ (server.getRequestCount(), 3u);
}

// Each session entry keeps its own keys: a batch never sets one twice, and a begin never shares a
// request with an earlier session's entries.
TEST_F (SenderTest, sessionEntriesNeverShareAKeyInOneRequest)
{
    preload ({ sessionBegin(), sessionEntry (entryType::sessionUpdate, 60), sessionEntry (entryType::sessionEnds, 3),
               sessionBegin(), namedEvent (1), sessionEntry (entryType::sessionEnds, 5) });
    auto sender = makeSender();
    ASSERT_TRUE (server.waitForRequests (3));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile().exists(); }, "events.json goes"));
    sender.reset();

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 3u);
    const auto sessionKeys = [] (const Request& request)
    {
        std::vector<std::string> keys;
        for (const auto& [key, value] : request.formPairs)
            if (key == "begin_session" || key == "end_session" || key == "session_duration")
                keys.push_back (key + "=" + value);
        return keys;
    };
    EXPECT_THAT (sessionKeys (requests[0]), ElementsAre ("begin_session=1", "session_duration=60"));
    EXPECT_THAT (sessionKeys (requests[1]), ElementsAre ("end_session=1", "session_duration=3"));
    EXPECT_THAT (sessionKeys (requests[2]), ElementsAre ("begin_session=1", "end_session=1", "session_duration=5"));
    EXPECT_THAT (eventNames (requests[2]), ElementsAre ("e1"));
}

TEST (SenderBatches, closeBeforeASessionKeyWouldBeSetTwice)
{
    constexpr int begin = entryType::sessionBegins;
    constexpr int end = entryType::sessionEnds;
    constexpr int update = entryType::sessionUpdate;
    constexpr int event = entryType::customEvent;

    struct Case
    {
        const char* what;
        std::vector<int> types;
        int expected;
    };
    const std::vector<Case> cases {
        { "nothing", {}, 0 },
        { "events only, capped", std::vector<int> (25, event), 20 },
        { "a whole short session", { begin, event, update, event }, 4 },
        { "begin then end", { begin, end, event }, 3 },
        { "an old end, then a new begin", { event, end, begin, end }, 2 },
        { "two begins", { begin, event, begin }, 2 },
        { "update then end", { update, event, end }, 2 },
        { "two updates", { update, update }, 1 },
        { "end then update", { end, update }, 1 },
        { "the cap comes first", std::vector<int> (20, event), 20 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (countForNextBatch (c.types, CountlyDestination::maximumBatchSize), c.expected);
    }
}

//==============================================================================
// Replies, failures and retries.

struct ReplyCase
{
    const char* name;
    std::optional<Reply> reply; // none: the connection is refused
    bool accepted;
};

TEST_F (SenderTest, onlyTheWordSuccessInTheFirst128BytesCountsAsAccepted)
{
    const std::vector<ReplyCase> cases {
        { "the service's result", Reply::success(), true },
        { "upper case", Reply::withStatus (200, "OK", "SUCCESS"), true },
        // The status is not looked at.
        { "error page mentioning it", Reply::serverError ("<html>success</html>"), true },
        // The first 128 bytes end inside a two-byte character.
        { "cut character",
          Reply::withStatus (200, "OK", "{\"result\":\"Success\",\"x\":\"" + std::string (102, 'a') + "\xc3\xa9\"}"),
          true },
        { "failure body", Reply::failure(), false },
        { "past byte 128", Reply::successPastByte128(), false },
        { "error page", Reply::serverError(), false },
        { "connection dropped", Reply::drop(), false },
        { "connection refused", std::nullopt, false },
    };

    for (const auto& replyCase : cases)
    {
        SCOPED_TRACE (replyCase.name);
        TestServer caseServer;
        RefusingPort refusing;

        if (replyCase.reply.has_value())
            caseServer.setDefaultReply (*replyCase.reply);

        const auto base = replyCase.reply.has_value() ? caseServer.getBaseUrl() : refusing.getBaseUrl();
        CountlyDestination sender (folder, user, appKey, juce::URL (juce::String (base)), {}, testBatchPeriod);
        sender.setSendingAllowed (true);

        // Nothing is queued, so the sender's own thread never sends: the call here is the only one.
        EXPECT_EQ (sender.logBatchedEvents ({ namedEvent (1) }), replyCase.accepted);
        EXPECT_EQ (caseServer.getRequestCount(), replyCase.reply.has_value() ? 1u : 0u);
    }
}

TEST_F (SenderTest, aFailedBatchIsSentAgainWithNewerEntriesAndNothingIsLostOrDoubled)
{
    const std::vector<std::pair<const char*, Reply>> failures {
        { "failure body", Reply::failure() },
        { "past byte 128", Reply::successPastByte128() },
        { "error page", Reply::serverError() },
        { "connection dropped", Reply::drop() },
    };

    for (const auto& [name, failure] : failures)
    {
        SCOPED_TRACE (name);
        TestServer caseServer;
        caseServer.setDefaultReply (failure);
        preload (namedEvents (0, 3));

        CountlyDestination sender (folder, user, appKey, juce::URL (juce::String (caseServer.getBaseUrl())), {},
                                   testBatchPeriod);
        sender.setSendingAllowed (true);

        ASSERT_TRUE (caseServer.waitForRequests (1));
        sender.logEvent (namedEvent (3));

        // Retries carry the failed batch, then the newer entry with it.
        std::size_t count = 1;
        for (;; ++count)
        {
            ASSERT_TRUE (caseServer.waitForRequests (count + 1));
            const auto names = eventNames (caseServer.getRequests()[count]);
            if (names.size() == 4)
            {
                EXPECT_EQ (names, eventNameRange (0, 4));
                break;
            }
            ASSERT_EQ (names, eventNameRange (0, 3));
            ASSERT_LT (count, 200u);
        }

        caseServer.setDefaultReply (Reply::success());
        const auto acceptedIndex = caseServer.getRequestCount();
        ASSERT_TRUE (caseServer.waitForRequests (acceptedIndex + 1));
        EXPECT_EQ (eventNames (caseServer.getRequests()[acceptedIndex]), eventNameRange (0, 4));

        // The next request starts after the accepted one was taken off the queue.
        sender.logEvent (namedEvent (4));
        ASSERT_TRUE (caseServer.waitForRequests (acceptedIndex + 2));
        EXPECT_EQ (eventNames (caseServer.getRequests()[acceptedIndex + 1]), eventNameRange (4, 1));
    }
}

//==============================================================================
// The crash log.

TEST_F (SenderTest, theCrashLogGoesFirstInARequestOfItsOwnOncePerRunUntilAccepted)
{
    user.setProperty ("cpu_model", "Test CPU 9000");
    const auto crashFile = folder.getChildFile ("crash-log.json");
    ASSERT_TRUE (crashFile.replaceWithText (
        "{\r\n  \"_name\": \"Segmentation fault\",\r\n  \"_nonFatal\": false,\r\n  \"_run\": 12\r\n}"));
    preload ({ sessionBegin() });

    // The crash request fails; it is not tried again in this run, but its file stays for the next.
    server.script ({ Reply::failure() });
    auto sender = makeSender ({}, false);
    handOverCrashLog (crashFile, { sender.get() });
    EXPECT_TRUE (crashFile.exists());
    sender->setSendingAllowed (true);

    ASSERT_TRUE (server.waitForRequests (2));
    sender->logEvent (namedEvent (1));
    ASSERT_TRUE (server.waitForRequests (3));

    const auto requests = server.getRequests();
    EXPECT_THAT (keysOf (requests[0].formPairs),
                 ElementsAre ("sdk_version", "app_key", "device_id", "user_details", "crash"));
    const auto crash = parseJson (requests[0].formValue ("crash"));
    EXPECT_THAT (memberNames (crash), ElementsAre ("_name", "_nonFatal", "_run"));
    EXPECT_EQ (crash["_name"].toString(), "Segmentation fault");
    EXPECT_EQ (static_cast<int> (crash["_run"]), 12);

    EXPECT_EQ (requests[1].formValue ("begin_session").value_or (""), "1");
    EXPECT_FALSE (requests[1].formValue ("crash").has_value());
    EXPECT_THAT (eventNames (requests[2]), ElementsAre ("e1"));
    EXPECT_FALSE (requests[2].formValue ("crash").has_value());
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile().exists(); }, "events.json goes"));
    sender.reset();
    EXPECT_TRUE (crashFile.exists());

    // The next run sends it again; once the service has taken it the file goes.
    sender = makeSender ({}, false);
    handOverCrashLog (crashFile, { sender.get() });
    sender->logEvent (namedEvent (2));
    sender->setSendingAllowed (true);
    ASSERT_TRUE (server.waitForRequests (5));
    EXPECT_EQ (parseJson (server.getRequests()[3].formValue ("crash"))["_run"], juce::var (12));
    EXPECT_THAT (eventNames (server.getRequests()[4]), ElementsAre ("e2"));
    EXPECT_TRUE (testsupport::runMessageLoopUntil ([&] { return ! crashFile.exists(); }, "crash-log.json goes"));
}

TEST_F (SenderTest, aVoidCrashLogIsNeverSent)
{
    preload ({ sessionBegin() });
    auto sender = makeSender ({}, false);
    sender->addCrashEvent ({});
    sender->setSendingAllowed (true);

    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_EQ (server.getRequests().front().formValue ("begin_session").value_or (""), "1");
}

//==============================================================================
// The gate.

TEST_F (SenderTest, aClosedGateSendsNothingNotEvenTheCrashLog)
{
    auto sender = makeSender ({}, false);
    sender->addCrashEvent (trelvane::JsonElement().withAttribute ("_name", "Aborted"));

    EXPECT_FALSE (sender->logBatchedEvents ({ sessionBegin() }));
    EXPECT_EQ (server.getRequestCount(), 0u);

    // Opening it sends the crash log first, then the batch.
    sender->setSendingAllowed (true);
    EXPECT_TRUE (sender->logBatchedEvents ({ sessionBegin() }));
    ASSERT_EQ (server.getRequestCount(), 2u);
    EXPECT_TRUE (server.getRequests()[0].formValue ("crash").has_value());
    EXPECT_TRUE (server.getRequests()[1].formValue ("begin_session").has_value());

    // Closing it again holds everything back once more.
    sender->setSendingAllowed (false);
    EXPECT_FALSE (sender->logBatchedEvents ({ sessionBegin() }));
    EXPECT_EQ (server.getRequestCount(), 2u);
}

TEST_F (SenderTest, whileTheGateIsClosedEverythingStaysForTheNextConsentedRun)
{
    preload (namedEvents (0, 3));
    {
        auto sender = makeSender ({}, false);
        sender->addCrashEvent (trelvane::JsonElement().withAttribute ("_name", "Aborted"));
        // The restored entries are offered to the gate, which turns them back (an open gate would
        // have sent them by then).
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return sender->getNumberOfBatchesHeldBack() >= 1; },
                                                       "the gate turns the queue back"));
        sender->logEvent (namedEvent (3));
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return sender->getNumberOfBatchesHeldBack() >= 2; },
                                                       "the gate turns the queue back twice"));
    }

    EXPECT_EQ (server.getRequestCount(), 0u);
    std::deque<AnalyticsEntry> saved;
    restoreEventQueueFromFile (eventsFile(), saved);
    ASSERT_EQ (saved.size(), 4u);
    EXPECT_EQ (saved.back().name, "e3");

    // The next run with consent sends them (the crash log was not kept).
    auto sender = makeSender();
    ASSERT_TRUE (server.waitForRequests (1));
    EXPECT_EQ (eventNames (server.getRequests().front()), eventNameRange (0, 4));
    EXPECT_FALSE (server.getRequests().front().formValue ("crash").has_value());
}

// Closing an open gate withdraws consent: what is queued then leaves at once if the service takes
// it, and is never held for a later opening.
TEST_F (SenderTest, aWithdrawalSendsWhatIsQueuedAtOnceAndNeverAfterwards)
{
    // A long batch period: without the withdrawal the end would wait a minute.
    CountlyDestination sender (folder, user, appKey, serverUrl(), {}, 60000);
    sender.setSendingAllowed (true);
    sender.logEvent (sessionBegin());
    ASSERT_TRUE (server.waitForRequests (1));
    sender.logEvent (sessionEntry (entryType::sessionEnds, 42));

    sender.setSendingAllowed (false);
    EXPECT_FALSE (eventsFile().exists()) << "nothing is kept for a later consent";
    ASSERT_TRUE (server.waitForRequests (2));
    EXPECT_EQ (server.getRequests()[1].formValue ("end_session").value_or (""), "1");
    EXPECT_EQ (server.getRequests()[1].formValue ("session_duration").value_or (""), "42");
}

// A service that refuses the farewell gets it once, not again and again until the time is up.
TEST_F (SenderTest, aRefusedFarewellIsNotRepeated)
{
    server.setDefaultReply (Reply::failure());
    CountlyDestination sender (folder, user, appKey, serverUrl(), {}, 60000);
    sender.setSendingAllowed (true);
    sender.logEvent (sessionBegin());
    ASSERT_TRUE (server.waitForRequests (1));
    sender.logEvent (sessionEntry (entryType::sessionEnds, 42));

    const auto heldBefore = sender.getNumberOfBatchesHeldBack();
    sender.setSendingAllowed (false);
    // Queued behind the farewell: the sender looks at it only once the farewell is over.
    sender.logEvent (namedEvent (9));
    ASSERT_TRUE (testsupport::runMessageLoopUntil (
        [&] { return sender.getNumberOfBatchesHeldBack() > heldBefore; }, "the farewell is over"));

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].formValue ("begin_session").value_or (""), "1");
    EXPECT_EQ (requests[1].formValue ("end_session").value_or (""), "1");
}

// When the service does not take it in time, what was queued under the withdrawn consent is dropped:
// not saved, so no later run sends it either.
TEST_F (SenderTest, aWithdrawalWhileTheServiceHangsDropsWhatWasQueued)
{
    server.setDefaultReply (Reply::hang());
    {
        CountlyDestination sender (folder, user, appKey, serverUrl(), {}, testBatchPeriod, 1000);
        sender.setSendingAllowed (true);
        sender.logEvent (sessionBegin());
        ASSERT_TRUE (server.waitForRequests (1));
        sender.logEvent (sessionEntry (entryType::sessionEnds, 42));
        sender.setSendingAllowed (false);
    }

    EXPECT_FALSE (eventsFile().exists());
    const auto hung = server.getRequestCount();

    server.setDefaultReply (Reply::success());
    auto next = makeSender();
    next->logEvent (namedEvent (7));
    ASSERT_TRUE (server.waitForRequests (hung + 1));
    next.reset();
    ASSERT_EQ (server.getRequestCount(), hung + 1);
    EXPECT_FALSE (server.getRequests()[hung].formValue ("begin_session").has_value());
    EXPECT_FALSE (server.getRequests()[hung].formValue ("end_session").has_value());
    EXPECT_THAT (eventNames (server.getRequests()[hung]), ElementsAre ("e7"));
}

// A service that never answers costs the request's time-out, then the batch is offered again and
// goes out once the service answers.
TEST_F (SenderTest, aHangingRequestTimesOutAndTheBatchGoesOutOnceTheServiceAnswers)
{
    server.script ({ Reply::hang() });
    preload (namedEvents (0, 2));

    CountlyDestination sender (folder, user, appKey, serverUrl(), {}, testBatchPeriod, 1000);
    sender.setSendingAllowed (true);

    ASSERT_TRUE (server.waitForAbandoned (1));
    ASSERT_TRUE (server.waitForRequests (2));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile().exists(); }, "events.json goes"));

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (eventNames (requests[0]), eventNameRange (0, 2));
    EXPECT_EQ (eventNames (requests[1]), eventNameRange (0, 2));
}

// Every queued entry reaches events.json without the caller waiting for it, and leaves the file once
// accepted.
TEST_F (SenderTest, eventsFileFollowsTheQueue)
{
    auto sender = makeSender ({}, false);
    sender->logEvent (namedEvent (1));
    ASSERT_TRUE (awaitSaved (eventNameRange (1, 1)));

    sender->logEvent (namedEvent (2));
    ASSERT_TRUE (awaitSaved (eventNameRange (1, 2)));

    sender->setSendingAllowed (true);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile().exists(); }, "events.json goes"));
    ASSERT_EQ (server.getRequestCount(), 1u);
    EXPECT_EQ (eventNames (server.getRequests()[0]), eventNameRange (1, 2));

    // Nothing accepted is sent again, in this run or the next.
    sender = makeSender();
    sender->logEvent (namedEvent (3));
    ASSERT_TRUE (server.waitForRequests (2));
    sender.reset();
    ASSERT_EQ (server.getRequestCount(), 2u);
    EXPECT_EQ (eventNames (server.getRequests()[1]), eventNameRange (3, 1));
}

//==============================================================================
// The bounded queue.

/** An entry from its short form: "b" begin, "u" update, "x" end, anything else a custom event. */
AnalyticsEntry entryFor (const std::string& token)
{
    if (token == "b")
        return sessionBegin();
    if (token == "u")
        return sessionEntry (entryType::sessionUpdate, 60);
    if (token == "x")
        return sessionEntry (entryType::sessionEnds, 30);
    return makeEntry (token, entryType::customEvent, 3000);
}

std::string tokenFor (const AnalyticsEntry& entry)
{
    switch (entry.eventType)
    {
    case entryType::sessionBegins:
        return "b";
    case entryType::sessionUpdate:
        return "u";
    case entryType::sessionEnds:
        return "x";
    default:
        return entry.name.toStdString();
    }
}

struct DropCase
{
    const char* name;
    std::vector<std::string> logged;
    std::vector<std::string> kept;
    std::size_t dropped;
};

// Full, the queue lets the oldest go: an event or a leftover update alone, a begin with its own
// session's updates and end, so that the service never sees those without their begin.
TEST (SenderQueue, aFullQueueDropsTheOldestAndNeverLeavesASessionWithoutItsBegin)
{
    const std::vector<DropCase> cases {
        { "under the bound nothing goes", { "b", "u", "x" }, { "b", "u", "x" }, 0 },
        { "events go one at a time", { "e1", "e2", "e3", "e4", "e5" }, { "e2", "e3", "e4", "e5" }, 1 },
        { "a leftover update goes alone", { "u", "e1", "e2", "e3", "e4" }, { "e1", "e2", "e3", "e4" }, 1 },
        { "a begin takes its updates and end along", { "b", "e1", "u", "x", "b", "e2" }, { "e1", "b", "e2" }, 3 },
        { "the next session stays whole", { "b", "u", "b", "u", "x", "e1" }, { "b", "u", "x", "e1" }, 2 },
        { "a dropped running session's updates and end are refused until the next begin",
          { "b", "e1", "e2", "e3", "e4", "u", "x", "b", "u" },
          { "e3", "e4", "b", "u" },
          5 },
    };

    for (const auto& dropCase : cases)
    {
        SCOPED_TRACE (dropCase.name);
        EventQueue queue (4);
        std::size_t dropped = 0;

        for (const auto& token : dropCase.logged)
            dropped += queue.push (entryFor (token));

        std::vector<std::string> kept;
        for (const auto& entry : queue.snapshot())
            kept.push_back (tokenFor (*entry));

        EXPECT_EQ (kept, dropCase.kept);
        EXPECT_EQ (dropped, dropCase.dropped);

        for (std::size_t i = 1; i < queue.size(); ++i)
            EXPECT_LT (queue[i - 1].number, queue[i].number);
    }
}

// The sender cuts its queue to the bound as entries come and as it restores a longer file, and says
// so once per spell: until the service takes entries again.
TEST_F (SenderTest, aFullQueueIsCutWholeSessionsAtATimeAndLoggedOncePerSpell)
{
    testsupport::LogCapture log;
    constexpr std::size_t bound = 4;
    const auto queueFull = [&log] { return log.linesContaining ("Analytics queue full").size(); };

    std::deque<AnalyticsEntry> longer;
    for (const auto* token : { "b", "u", "x", "e1", "b", "u", "e2" })
        longer.push_back (entryFor (token));
    preload (longer);

    auto sender = std::make_unique<CountlyDestination> (folder, user, appKey, serverUrl(), juce::String(),
                                                        testBatchPeriod, CountlyDestination::defaultRequestTimeoutMilliseconds,
                                                        bound);
    ASSERT_TRUE (awaitSaved ({ "e1", "b", "u", "e2" }));
    EXPECT_EQ (queueFull(), 1u);

    for (const auto* token : { "x", "e3", "e4" })
        sender->logEvent (entryFor (token));

    ASSERT_TRUE (awaitSaved ({ "e2", "e3", "e4" })) << "e1 went alone, then the begin with its update and end";
    EXPECT_EQ (queueFull(), 1u) << "one line for the spell";

    // The service takes everything, then is away again.
    sender->setSendingAllowed (true);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile().exists(); }, "all sent"));
    server.setDefaultReply (Reply::failure());

    for (const auto* token : { "e5", "e6", "e7", "e8", "e9" })
        sender->logEvent (entryFor (token));

    ASSERT_TRUE (awaitSaved ({ "e6", "e7", "e8", "e9" }));
    EXPECT_EQ (queueFull(), 2u) << "a new spell";
}

/** Events whose weight is the most an entry may have, nearly every character one the file escapes in six. */
AnalyticsEntry heaviestEvent (int index)
{
    auto entry = makeEntry ("e" + juce::String (index), entryType::customEvent, 3000);
    const auto left = maximumEntryWeight - (getEntryWeight (entry) + entryPairWeight + 1);
    entry.parameters.set ("k", juce::String::repeatedString ("\x01", static_cast<int> (left / 6)) +
                                   juce::String::repeatedString ("a", static_cast<int> (left % 6)));
    return entry;
}

// What the product writes it can read back: a queue full of the heaviest entries survives a restart
// whole.
TEST_F (SenderTest, aFullQueueOfTheHeaviestEntriesIsReadBackWhole)
{
    const auto bound = EventQueue::defaultBound;
    ASSERT_EQ (getEntryWeight (heaviestEvent (static_cast<int> (bound))), maximumEntryWeight);

    {
        auto sender = makeSender ({}, false);
        for (std::size_t i = 0; i < bound; ++i)
            sender->logEvent (heaviestEvent (static_cast<int> (i)));
    }

    // What the cap is kept above: a full queue of the heaviest entries, as written.
    EXPECT_LE (eventsFile().getSize(), static_cast<juce::int64> (bound * maximumEntryFileBytes + 64));

    // A restart restores it and keeps it.
    makeSender ({}, false).reset();

    std::deque<AnalyticsEntry> saved;
    ASSERT_TRUE (restoreEventQueueFromFile (eventsFile(), saved).wasOk());
    ASSERT_EQ (saved.size(), bound);

    for (std::size_t i = 0; i < bound; ++i)
    {
        EXPECT_EQ (saved[i].name, "e" + juce::String (static_cast<int> (i)));
        EXPECT_EQ (getEntryWeight (saved[i]), maximumEntryWeight);
    }
}

TEST_F (SenderTest, anEntryTooHeavyToKeepIsRefusedAndLogged)
{
    testsupport::LogCapture log;
    auto sender = makeSender ({}, false);
    auto heavy = heaviestEvent (1);
    heavy.name = "e1+";
    ASSERT_EQ (getEntryWeight (heavy), maximumEntryWeight + 1);

    sender->logEvent (heavy);
    sender->logEvent (heaviestEvent (2));

    ASSERT_TRUE (awaitSaved ({ "e2" }));
    EXPECT_EQ (log.linesContaining ("is too large to be kept").size(), 1u);
}

/** No queue-full line so far: then the queue overflows, and says so once. */
void expectTheFirstOverflowLoggedOnce (CountlyDestination& sender, testsupport::LogCapture& log)
{
    EXPECT_THAT (log.linesContaining ("Analytics queue full"), IsEmpty()) << "the queue was never full";

    for (int i = 0; i <= static_cast<int> (EventQueue::defaultBound); ++i)
        sender.logEvent (namedEvent (i));

    EXPECT_EQ (log.linesContaining ("Analytics queue full").size(), 1u);
}

// A begin refused for its weight takes its session along, as the bound does: the service never gets
// an update or an end without its begin. A session still running ends its refusals at the next begin.
// The queue is not full for it: its own line says what went.
TEST_F (SenderTest, aBeginTooHeavyToKeepTakesItsSessionWithIt)
{
    testsupport::LogCapture log;
    auto sender = makeSender ({}, false);
    auto heavyBegin = sessionBegin();
    heavyBegin.userID = juce::String::repeatedString ("\x01", static_cast<int> (maximumEntryWeight / 6 + 1));
    ASSERT_GT (getEntryWeight (heavyBegin), maximumEntryWeight);

    sender->logEvent (heavyBegin);
    for (const auto* token : { "u", "e1", "x", "e2", "b", "u", "x" })
        sender->logEvent (entryFor (token));
    sender->logEvent (heavyBegin);
    for (const auto* token : { "u", "e3", "b", "u" })
        sender->logEvent (entryFor (token));

    ASSERT_TRUE (awaitSaved ({ "e1", "e2", "b", "u", "x", "e3", "b", "u" }));
    EXPECT_EQ (log.linesContaining ("is too large to be kept").size(), 2u);
    expectTheFirstOverflowLoggedOnce (*sender, log);
}

// Logging hands the entry over and returns: the disk is the sender thread's business, however long
// a write takes.
TEST_F (SenderTest, loggingNeverWaitsForTheEventsFile)
{
    std::promise<void> writing;
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> writes { 0 };

    CountlyDestination sender (
        folder, user, appKey, serverUrl(), {}, testBatchPeriod, CountlyDestination::defaultRequestTimeoutMilliseconds,
        EventQueue::defaultBound,
        [&] (const std::vector<EventQueue::Entry>& entries, const juce::File& file)
        {
            if (writes++ == 0)
            {
                writing.set_value();
                released.wait();
            }
            return saveEventQueueToFile (entries, file);
        });

    // Whatever happens below, the writer is let go before the sender waits for its thread, and before
    // the calls still running are waited for.
    std::future<void> logFirst;
    std::future<void> logMore;

    ReleaseOnExit releaseOnExit { release };

    logFirst = std::async (std::launch::async, [&] { sender.logEvent (namedEvent (1)); });
    ASSERT_EQ (logFirst.wait_for (testsupport::scaled (std::chrono::seconds (10))), std::future_status::ready);
    ASSERT_EQ (writing.get_future().wait_for (testsupport::scaled (std::chrono::seconds (10))),
               std::future_status::ready);

    // The first write is stuck; more entries still go in at once.
    logMore = std::async (std::launch::async,
                               [&]
                               {
                                   for (int i = 2; i <= 3; ++i)
                                       sender.logEvent (namedEvent (i));
                               });
    const auto returned =
        logMore.wait_for (testsupport::scaled (std::chrono::seconds (10))) == std::future_status::ready;
    releaseOnExit.now();
    ASSERT_TRUE (returned);

    ASSERT_TRUE (awaitSaved (eventNameRange (1, 3)));
}

//==============================================================================
// Shutdown and events.json.

TEST_F (SenderTest, shutdownWhileTheServerHangsEndsTheThreadAndSavesEveryUnsentEntry)
{
    testsupport::LogCapture log;
    server.setDefaultReply (Reply::hang());
    preload ({ sessionBegin() });

    {
        auto sender = makeSender();
        ASSERT_TRUE (server.waitForRequests (1));
        // As the controller's last end of session, logged while the request hangs.
        sender->logEvent (sessionEntry (entryType::sessionEnds, 42));
    }

    EXPECT_THAT (log.linesContaining ("killing thread by force"), IsEmpty());
    EXPECT_TRUE (server.waitForAbandoned (1));

    const juce::String expected = "{\r\n"
                                  "  \"events\": [\r\n"
                                  "    {\r\n"
                                  "      \"name\": \"\",\r\n"
                                  "      \"eventType\": 1,\r\n"
                                  "      \"timestamp\": 1000,\r\n"
                                  "      \"parameters\": [],\r\n"
                                  "      \"userID\": \"user-1\",\r\n"
                                  "      \"userProperties\": []\r\n"
                                  "    },\r\n"
                                  "    {\r\n"
                                  "      \"name\": \"\",\r\n"
                                  "      \"eventType\": 2,\r\n"
                                  "      \"timestamp\": 2000,\r\n"
                                  "      \"parameters\": [\r\n"
                                  "        {\r\n"
                                  "          \"key\": \"session_duration\",\r\n"
                                  "          \"value\": \"42\"\r\n"
                                  "        }\r\n"
                                  "      ],\r\n"
                                  "      \"userID\": \"user-1\",\r\n"
                                  "      \"userProperties\": []\r\n"
                                  "    }\r\n"
                                  "  ]\r\n"
                                  "}";
    EXPECT_EQ (eventsFile().loadFileAsString(), expected);
}

// The restore reads events.json and the files of later entries beside it: the log says which one it
// refused and deleted, and the parser's message follows on the next line. The others are kept.
TEST_F (SenderTest, anUnparsableEventsFileIsLoggedByNameDiscardedAndDeleted)
{
    struct Case
    {
        const char* name;
        const char* broken;
        std::vector<std::string> kept;
    };

    const std::vector<Case> cases {
        { "events.json", "events.json", { "e2" } },
        { "a file of later entries", "events-later-1.json", { "e1" } },
    };
    // The streaming parser's own words, and where in the file it stopped: at its end.
    const std::string parserMessage = "Missing a name for object member. (offset 15)";

    for (const auto& brokenCase : cases)
    {
        SCOPED_TRACE (brokenCase.name);
        folder.deleteRecursively();
        preload ({ namedEvent (1) });
        const auto later = folder.getChildFile ("events-later-1.json");
        ASSERT_TRUE (saveEventQueueToFile (namedEvents (2, 1), later).wasOk());
        const auto broken = folder.getChildFile (brokenCase.broken);
        ASSERT_TRUE (broken.replaceWithText ("{ \"events\": [ {"));

        testsupport::LogCapture log;
        {
            // Read by the sender's thread, first thing; the other file is folded into events.json.
            auto sender = makeSender ({}, false);
            ASSERT_TRUE (testsupport::runMessageLoopUntil (
                [&] { return ! later.exists() && savedNames() == brokenCase.kept; }, "the restore's first write"));
        }

        const auto lines = log.linesContaining ("");
        const auto failed = std::find (lines.begin(), lines.end(),
                                       "Failed to parse events in " + broken.getFullPathName().toStdString());
        ASSERT_NE (failed, lines.end());
        ASSERT_NE (failed + 1, lines.end());
        EXPECT_EQ (failed[1], parserMessage);
        EXPECT_EQ (log.linesContaining ("Failed to parse events").size(), 1u);
        EXPECT_EQ (server.getRequestCount(), 0u);
    }
}

TEST_F (SenderTest, anEventsFileThatCannotBeWrittenIsLogged)
{
    testsupport::LogCapture log;
    {
        auto sender = makeSender ({}, false);
        sender->logEvent (namedEvent (1));
        // Written once; the last write, as the sender goes, finds no folder.
        ASSERT_TRUE (awaitSaved (eventNameRange (1, 1)));
        ASSERT_TRUE (folder.deleteRecursively());
    }

    EXPECT_EQ (log.linesContaining ("Failed to save analytics events. Reason:").size(), 1u);
    EXPECT_FALSE (eventsFile().exists());
}

TEST_F (SenderTest, eventsFileReadsMissingAndNullMembersAsDefaults)
{
    struct Case
    {
        const char* name;
        const char* text;
        std::size_t count;
    };

    const std::vector<Case> cases {
        { "missing file", nullptr, 0 },
        { "empty file", "", 0 },
        { "no events member", "{}", 0 },
        { "members missing", "{\"events\": [{}]}", 1 },
        { "members null",
          "{\"events\": [{\"name\": null, \"eventType\": null, \"timestamp\": null, \"parameters\": null, "
          "\"userID\": null, \"userProperties\": null}]}",
          1 },
        { "elements that are not objects", "{\"events\": [7, null, \"text\", [], {}, true]}", 1 },
        { "members the product does not write",
          "{\"events\": [{\"aMemberWithALongerNameThanAnyOfOurs\": [1, {\"a\": null}], \"n\": \"x\"}], "
          "\"version\": 2}",
          1 },
        // Only the four kinds of entry exist, and a time before 1970 or past 2106 is none the product wrote.
        { "kinds and times the product never writes",
          "{\"events\": [{\"eventType\": 4}, {\"eventType\": -1}, {\"timestamp\": -1}, "
          "{\"timestamp\": 4294967296}, {\"eventType\": 0, \"timestamp\": 0}]}",
          1 },
    };

    for (const auto& fileCase : cases)
    {
        SCOPED_TRACE (fileCase.name);
        folder.createDirectory();
        eventsFile().deleteFile();
        if (fileCase.text != nullptr)
        {
            ASSERT_TRUE (eventsFile().replaceWithText (fileCase.text));
        }

        std::deque<AnalyticsEntry> queue { namedEvent (9) };
        restoreEventQueueFromFile (eventsFile(), queue);
        ASSERT_EQ (queue.size(), fileCase.count);

        for (const auto& entry : queue)
        {
            EXPECT_TRUE (entry.name.isEmpty());
            EXPECT_EQ (entry.eventType, 0);
            EXPECT_EQ (entry.timestamp, 0u);
            EXPECT_EQ (entry.parameters.size(), 0);
            EXPECT_TRUE (entry.userID.isEmpty());
            EXPECT_EQ (entry.userProperties.size(), 0);
        }
    }

    // A parameter without key or value reads as empty texts.
    ASSERT_TRUE (eventsFile().replaceWithText (
        "{\"events\": [{\"timestamp\": 4294967295, \"parameters\": [{\"value\": \"v\"}]}]}"));
    std::deque<AnalyticsEntry> queue;
    restoreEventQueueFromFile (eventsFile(), queue);
    ASSERT_EQ (queue.size(), 1u);
    EXPECT_EQ (queue.front().timestamp, 4294967295u);
    EXPECT_EQ (queue.front().parameters.getValue ("", "missing"), "v");
}


//==============================================================================
// The restore at start.

/** A reader of events.json held at a gate until the test lets it go, which says on which thread it
    ran. The gate gives up after a while, so that a restore on the caller's thread fails the test
    rather than hanging it. */
struct HeldReader
{
    std::promise<void> reading;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> ranOnTheCallersThread { false };
    std::atomic<int> calls { 0 };
    const std::thread::id caller = std::this_thread::get_id();

    CountlyDestination::EventsReader reader()
    {
        return [this] (const juce::File& file, EventQueue& queue, const std::function<bool()>& keepReading)
        {
            ranOnTheCallersThread = std::this_thread::get_id() == caller;
            // Once per restore, for its first file.
            if (calls++ == 0)
                reading.set_value();
            released.wait_for (testsupport::scaled (std::chrono::seconds (10)));
            return restoreEventQueueFromFile (file, queue, keepReading);
        };
    }
};

/** A reader of events.json that reads until it is stopped: it returns only once keepReading says stop,
    then as the product's reader does when stopped. Should nothing stop it, it reads the file whole
    after a long while, so that a fault fails the test rather than hanging it. */
struct ReaderHeldOpen
{
    std::promise<void> reading;
    std::atomic<int> calls { 0 };
    std::atomic<bool> stopped { false };

    CountlyDestination::EventsReader reader()
    {
        return [this] (const juce::File& file, EventQueue& queue, const std::function<bool()>& keepReading)
        {
            if (calls++ == 0)
                reading.set_value();

            const auto giveUp = std::chrono::steady_clock::now() + testsupport::scaled (std::chrono::seconds (10));

            while (keepReading() && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();

            stopped = ! keepReading();
            return restoreEventQueueFromFile (file, queue, keepReading);
        };
    }
};

std::unique_ptr<CountlyDestination> makeSenderReadingWith (const juce::File& folder, CountlyUser& user,
                                                           const juce::URL& address,
                                                           CountlyDestination::EventsReader reader)
{
    return std::make_unique<CountlyDestination> (folder, user, appKey, address, juce::String(), testBatchPeriod,
                                                 CountlyDestination::defaultRequestTimeoutMilliseconds,
                                                 EventQueue::defaultBound, CountlyDestination::EventsWriter(),
                                                 std::move (reader));
}

std::unique_ptr<CountlyDestination> makeHeldSender (const juce::File& folder, CountlyUser& user, const juce::URL& address,
                                                    HeldReader& held)
{
    return makeSenderReadingWith (folder, user, address, held.reader());
}

// However long the saved queue, the constructor (on the message thread, before the first paint)
// returns at once: the restore is the sender thread's first task. Entries logged while it runs
// queue after the restored ones, in the file and on the wire, sessions whole.
TEST_F (SenderTest, theRestoreRunsOnTheSendersThreadAndWhatIsLoggedMeanwhileComesAfterIt)
{
    preload ({ sessionBegin(), namedEvent (1), sessionEntry (entryType::sessionEnds, 30) });
    const auto before = eventsFile().loadFileAsString();
    HeldReader held;
    ReleaseOnExit releaseOnExit { held.release };

    auto sender = makeHeldSender (folder, user, serverUrl(), held);
    ASSERT_EQ (held.reading.get_future().wait_for (testsupport::scaled (std::chrono::seconds (20))),
               std::future_status::ready);
    EXPECT_FALSE (held.ranOnTheCallersThread.load()) << "the restore held the constructor";

    // The new run's first entries, while the file is still unread: the file keeps what it held.
    sender->logEvent (sessionBegin());
    sender->logEvent (namedEvent (2));
    EXPECT_EQ (eventsFile().loadFileAsString(), before);

    releaseOnExit.now();
    ASSERT_TRUE (awaitSaved ({ "b", "e1", "x", "b", "e2" }));

    sender->setSendingAllowed (true);
    ASSERT_TRUE (server.waitForRequests (2));
    const auto requests = server.getRequests();
    EXPECT_EQ (requests[0].formValue ("begin_session").value_or (""), "1");
    EXPECT_THAT (eventNames (requests[0]), ElementsAre ("e1"));
    EXPECT_EQ (requests[0].formValue ("end_session").value_or (""), "1");
    EXPECT_EQ (requests[1].formValue ("begin_session").value_or (""), "1");
    EXPECT_THAT (eventNames (requests[1]), ElementsAre ("e2"));
    EXPECT_FALSE (requests[1].formValue ("end_session").has_value());
}

// A begin too heavy to keep, logged while the file is read, still takes the rest of its session along
// once the restore is done.
TEST_F (SenderTest, aBeginTooHeavyToKeepDuringTheRestoreStillTakesItsSessionAfterIt)
{
    testsupport::LogCapture log;
    preload ({ sessionBegin(), namedEvent (1), sessionEntry (entryType::sessionEnds, 30) });
    HeldReader held;
    ReleaseOnExit releaseOnExit { held.release };

    auto sender = makeHeldSender (folder, user, serverUrl(), held);
    ASSERT_EQ (held.reading.get_future().wait_for (testsupport::scaled (std::chrono::seconds (20))),
               std::future_status::ready);

    auto heavyBegin = sessionBegin();
    heavyBegin.userID = juce::String::repeatedString ("\x01", static_cast<int> (maximumEntryWeight / 6 + 1));
    sender->logEvent (heavyBegin);
    sender->logEvent (entryFor ("u"));
    sender->logEvent (entryFor ("e0"));

    // Written only once the restore is done.
    releaseOnExit.now();
    ASSERT_TRUE (awaitSaved ({ "b", "e1", "x", "e0" }));

    for (const auto* token : { "u", "e2", "x", "e3" })
        sender->logEvent (entryFor (token));

    ASSERT_TRUE (awaitSaved ({ "b", "e1", "x", "e0", "e2", "e3" }));
    expectTheFirstOverflowLoggedOnce (*sender, log);
}

// Read from the file, a begin too heavy to keep takes its session along without the queue counting as
// full.
TEST_F (SenderTest, aBeginTooHeavyToKeepInTheFileIsNoFullQueue)
{
    testsupport::LogCapture log;
    auto heavyBegin = sessionBegin();
    heavyBegin.userID = juce::String::repeatedString ("\x01", static_cast<int> (maximumEntryWeight / 6 + 1));
    preload ({ heavyBegin, entryFor ("u"), entryFor ("e1"), entryFor ("x"), heavyBegin, entryFor ("u") });

    auto sender = makeSender ({}, false);
    ASSERT_TRUE (awaitSaved ({ "e1" }));
    for (const auto* token : { "x", "e2" })
        sender->logEvent (entryFor (token));

    ASSERT_TRUE (awaitSaved ({ "e1", "e2" }));
    expectTheFirstOverflowLoggedOnce (*sender, log);
}

/** The folder's events files by name, each with its bytes. */
std::map<std::string, juce::MemoryBlock> eventsFilesIn (const juce::File& folder)
{
    std::map<std::string, juce::MemoryBlock> files;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "events*"))
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        files[file.getFileName().toStdString()] = bytes;
    }
    return files;
}

struct QuitCase
{
    const char* name;
    /** Writes events.json. */
    std::function<void (const juce::File&)> lay;
    /** What each start logs (by token) before it quits while its restore still reads. */
    std::vector<std::vector<std::string>> quits;
    /** events.json once the next start has read everything. */
    std::vector<std::string> expected;
};

std::vector<QuitCase> quitCases()
{
    const auto entries = [] (const std::vector<std::string>& tokens)
    {
        return [tokens] (const juce::File& file)
        {
            std::deque<AnalyticsEntry> written;
            for (const auto& token : tokens)
                written.push_back (entryFor (token));
            ASSERT_TRUE (saveEventQueueToFile (written, file).wasOk());
        };
    };

    // A full queue, then white space up to just under the reader's cap: with the new entries added it
    // would pass the cap.
    const auto nearTheCap = [] (const juce::File& file)
    {
        ASSERT_TRUE (saveEventQueueToFile (namedEvents (0, static_cast<int> (EventQueue::defaultBound)), file).wasOk());
        const std::string spaces (1 << 20, ' ');
        std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::app);
        for (auto size = static_cast<std::size_t> (file.getSize()); size < maximumEventsFileSize - 64;)
        {
            const auto part = std::min (spaces.size(), maximumEventsFileSize - 64 - size);
            out.write (spaces.data(), static_cast<std::streamsize> (part));
            size += part;
        }
        ASSERT_TRUE (out.good());
    };

    std::vector<std::string> newestOfTheCap;
    for (int i = 2; i < static_cast<int> (EventQueue::defaultBound); ++i)
        newestOfTheCap.push_back ("e" + std::to_string (i));
    newestOfTheCap.insert (newestOfTheCap.end(), { "b", "n1" });

    return {
        { "one quit", entries ({ "b", "e1", "x" }), { { "b", "n1" } }, { "b", "e1", "x", "b", "n1" } },
        { "the unread file proves unparsable",
          [] (const juce::File& file) { ASSERT_TRUE (file.replaceWithText ("{ \"events\": [ {")); },
          { { "b", "n1", "u" } },
          { "b", "n1", "u" } },
        { "the unread file is near the reader's cap", nearTheCap, { { "b", "n1" } }, newestOfTheCap },
        { "two quits in a row",
          entries ({ "b", "e1" }),
          { { "b", "n1" }, { "b", "n2", "x" } },
          { "b", "e1", "b", "n1", "b", "n2", "x" } },
        { "nothing logged", entries ({ "b", "e1" }), { {} }, { "b", "e1" } },
        { "nothing logged at the second quit", entries ({ "b", "e1" }), { { "n1" }, {} }, { "b", "e1", "n1" } },
    };
}

// A quit while the restore still reads stops the reading at once, whatever was logged: the files stay
// byte for byte as they were, and what was logged goes to a file of its own (none when nothing was).
// The next start that reads to the end has every entry, the older files' first, in order, cut by the
// bound; its first write folds them all into events.json.
TEST_F (SenderTest, aQuitDuringTheRestoreStopsTheReadingAndTheNextStartHasEveryEntryInOrder)
{
    for (const auto& quitCase : quitCases())
    {
        SCOPED_TRACE (quitCase.name);
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "events*"))
            file.deleteFile();
        folder.createDirectory();
        quitCase.lay (eventsFile());
        if (testing::Test::HasFatalFailure())
            return;

        for (const auto& logged : quitCase.quits)
        {
            const auto before = eventsFilesIn (folder);
            ReaderHeldOpen held;
            auto sender = makeSenderReadingWith (folder, user, serverUrl(), held.reader());
            ASSERT_EQ (held.reading.get_future().wait_for (testsupport::scaled (std::chrono::seconds (20))),
                       std::future_status::ready);

            for (const auto& token : logged)
                sender->logEvent (entryFor (token));

            auto quit = std::async (std::launch::async, [&] { sender.reset(); });
            ASSERT_EQ (quit.wait_for (testsupport::scaled (std::chrono::milliseconds (1000))), std::future_status::ready)
                << "the quit waited for the reading";
            EXPECT_TRUE (held.stopped.load());

            auto after = eventsFilesIn (folder);
            for (const auto& [name, bytes] : before)
            {
                EXPECT_TRUE (after.contains (name) && after[name] == bytes) << name << " changed";
                after.erase (name);
            }
            EXPECT_EQ (after.size(), logged.empty() ? 0u : 1u) << "a file for what was logged";
        }

        {
            auto next = makeSender ({}, false);
            ASSERT_TRUE (awaitSaved (quitCase.expected));
        }

        EXPECT_EQ (savedNames(), quitCase.expected);
        EXPECT_THAT (laterFiles(), IsEmpty());
    }
}

// Once events.json holds what a file of later entries held, a file that cannot be removed (immutable,
// in a folder that refuses it) is named in the log and left to the next start, which reads it again;
// events.json was saved, so no save failure is logged, and it is not rewritten at every request's
// wait to try the removal again.
TEST_F (SenderTest, aLaterFileThatCannotBeRemovedIsLoggedByNameAndEventsJsonIsWrittenOnce)
{
    testsupport::LogCapture log;
    server.setDefaultReply (Reply::failure());
    preload ({ namedEvent (1) });
    const auto later = folder.getChildFile ("events-later-1.json");
    ASSERT_TRUE (saveEventQueueToFile (namedEvents (2, 1), later).wasOk());

    std::atomic<int> writes { 0 };
    const auto writer = [&] (const std::vector<EventQueue::Entry>& entries, const juce::File& file)
    {
        // Read by now: a folder that is not empty takes its place, which no one can remove, root
        // included.
        if (writes++ == 0 && later.deleteFile())
            later.getChildFile ("held").create();
        return saveEventQueueToFile (entries, file);
    };

    auto sender = std::make_unique<CountlyDestination> (
        folder, user, appKey, serverUrl(), juce::String(), testBatchPeriod,
        CountlyDestination::defaultRequestTimeoutMilliseconds, EventQueue::defaultBound, writer);
    sender->setSendingAllowed (true);

    // Refused batches, nothing logged meanwhile: the fourth request starts once the third has waited
    // for its reply, so three batch periods and their waits have passed.
    ASSERT_TRUE (server.waitForRequests (4));
    EXPECT_EQ (writes.load(), 1);
    sender.reset();
    EXPECT_EQ (writes.load(), 1) << "the quit rewrote events.json unchanged";

    EXPECT_TRUE (later.isDirectory());
    EXPECT_EQ (savedNames(), (std::vector<std::string> { "e1", "e2" }));
    const auto named = log.linesContaining (later.getFullPathName().toStdString());
    ASSERT_EQ (named.size(), 1u);
    EXPECT_THAT (named[0], ::testing::HasSubstr ("could not be removed"));
    EXPECT_THAT (log.linesContaining ("Failed to save analytics events"), IsEmpty());
}

// Given up, the reading leaves nothing half read in the queue.
TEST (SenderRestore, aReadingGivenUpLeavesTheQueueEmpty)
{
    const auto file = juce::File::createTempFile (".json");
    ASSERT_TRUE (saveEventQueueToFile (namedEvents (0, 3), file).wasOk());

    EventQueue queue;
    const auto outcome = readEventsFile (file, queue, [] { return false; });
    file.deleteFile();

    EXPECT_TRUE (outcome.abandoned);
    EXPECT_TRUE (outcome.result.wasOk());
    EXPECT_TRUE (queue.empty());
}

// A discard (a declined consent at start) during the restore removes what the file held before the
// call returns, and nothing of it comes back when the reading ends.
TEST_F (SenderTest, aDiscardDuringTheRestoreDropsWhatTheFileHeld)
{
    preload (namedEvents (0, 3));

    // A quit during an earlier restore left what it logged beside the file.
    {
        ReaderHeldOpen heldOpen;
        auto earlier = makeSenderReadingWith (folder, user, serverUrl(), heldOpen.reader());
        ASSERT_EQ (heldOpen.reading.get_future().wait_for (testsupport::scaled (std::chrono::seconds (20))),
                   std::future_status::ready);
        earlier->logEvent (namedEvent (4));
    }
    ASSERT_EQ (laterFiles().size(), 1u);

    HeldReader held;
    ReleaseOnExit releaseOnExit { held.release };

    auto sender = makeHeldSender (folder, user, serverUrl(), held);
    ASSERT_EQ (held.reading.get_future().wait_for (testsupport::scaled (std::chrono::seconds (20))),
               std::future_status::ready);
    sender->discardQueued();
    EXPECT_FALSE (eventsFile().exists());
    EXPECT_THAT (laterFiles(), IsEmpty());

    sender->logEvent (namedEvent (7));
    releaseOnExit.now();
    ASSERT_TRUE (awaitSaved ({ "e7" }));
    sender.reset();
    EXPECT_EQ (savedNames(), (std::vector<std::string> { "e7" }));
}

//==============================================================================
// Entries too heavy to keep, when read.

/** A custom event named by this many of one character. */
AnalyticsEntry namedBy (const juce::String& character, int count)
{
    return makeEntry (juce::String::repeatedString (character, count), entryType::customEvent, 3000);
}

// An entry weighs what it takes in the file as written, wherever it comes from: "é" is written as
// a six-byte escape, though UTF-8 takes two bytes of it. The heavy ones are left out as the file is
// read, with one log line for all.
TEST_F (SenderTest, entriesTooHeavyToLogAreLeftOutWhenReadWithOneLogLine)
{
    testsupport::LogCapture log;
    const auto userWeight = static_cast<int> (juce::String ("user-1").length());
    const auto nameRoom = static_cast<int> (maximumEntryWeight) - userWeight;
    const std::vector<std::pair<AnalyticsEntry, bool>> entries {
        { namedBy ("a", nameRoom), true },
        { namedBy ("a", nameRoom + 1), false },
        { namedBy (juce::String::charToString (0xe9), nameRoom / 6), true },
        { namedBy (juce::String::charToString (0xe9), nameRoom / 6 + 1), false },
        { namedBy (juce::String::charToString (0x1f600), nameRoom / 12 + 1), false },
        { namedBy ("\"", nameRoom / 2 + 1), false },
        { namedEvent (1), true },
    };

    // Written as text by hand, non-ASCII characters as UTF-8, as a file from elsewhere would be.
    juce::String text = "{\"events\": [";
    for (std::size_t i = 0; i < entries.size(); ++i)
        text << (i == 0 ? "" : ",") << "{\"name\": \"" << entries[i].first.name.replace ("\"", "\\\"")
             << "\", \"eventType\": 0, \"timestamp\": 3000, \"userID\": \"user-1\"}";
    text << "]}";
    folder.createDirectory();
    ASSERT_TRUE (eventsFile().replaceWithText (text, false, false, "\n"));

    std::deque<AnalyticsEntry> restored;
    ASSERT_TRUE (restoreEventQueueFromFile (eventsFile(), restored).wasOk());

    // Told apart by their first character and length, which keeps a failure's message short.
    const auto describe = [] (const AnalyticsEntry& entry)
    { return juce::String::charToString (entry.name[0]) + " x" + juce::String (entry.name.length()); };

    std::vector<juce::String> expected;
    for (const auto& [entry, kept] : entries)
        if (kept)
            expected.push_back (describe (entry));

    std::vector<juce::String> names;
    for (const auto& entry : restored)
    {
        names.push_back (describe (entry));
        EXPECT_LE (getEntryWeight (entry), maximumEntryWeight);
    }

    EXPECT_EQ (names, expected);
    EXPECT_EQ (log.linesContaining ("heavier than").size(), 1u);
}

// The file from the earlier versions that kept such entries: a thousand entries named by 12,000 "é"
// (24 MB as UTF-8, three times as much escaped). The sender leaves them out, logs them once and
// writes back what it keeps, far below the reader's cap, so the next start reads it.
TEST_F (SenderTest, aFileOfHeavyNonAsciiEntriesIsNeverWrittenBackPastTheReadersCap)
{
    testsupport::LogCapture log;
    const auto heavyName = juce::String::repeatedString (juce::String::charToString (0xe9), 12000);
    juce::MemoryOutputStream text;
    text << "{\"events\": [";
    for (int i = 0; i < 1000; ++i)
        text << "{\"name\": \"" << heavyName << "\", \"eventType\": 0, \"timestamp\": 3000, \"userID\": \"user-1\"},";
    text << "{\"name\": \"e1\", \"eventType\": 0, \"timestamp\": 3000, \"userID\": \"user-1\"}]}";
    folder.createDirectory();
    ASSERT_TRUE (eventsFile().replaceWithData (text.getData(), text.getDataSize()));
    ASSERT_LT (eventsFile().getSize(), static_cast<juce::int64> (maximumEventsFileSize));

    {
        auto sender = makeSender ({}, false);
        sender->logEvent (namedEvent (2));
        ASSERT_TRUE (awaitSaved ({ "e1", "e2" }));
    }

    EXPECT_LE (eventsFile().getSize(), static_cast<juce::int64> (maximumEventsFileSize));
    EXPECT_EQ (log.linesContaining ("heavier than").size(), 1u);
    EXPECT_EQ (savedNames(), (std::vector<std::string> { "e1", "e2" }));
}

// A file larger than the reader's cap is refused unread, removed, and logged as too large: it was
// never parsed.
TEST_F (SenderTest, anEventsFileOverTheCapIsRefusedLoggedAndRemoved)
{
    testsupport::LogCapture log;
    folder.createDirectory();
    ASSERT_TRUE (eventsFile().create().wasOk());
    std::filesystem::resize_file (eventsFile().getFullPathName().toStdString(), maximumEventsFileSize + 1);

    auto sender = makeSender ({}, false);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile().exists(); }, "events.json goes"));
    EXPECT_EQ (log.linesContaining ("Failed to parse events").size(), 0u);
    EXPECT_EQ (log.linesContaining ("larger than " + std::to_string (maximumEventsFileSize) + " bytes").size(), 1u);
}

//==============================================================================
// Small helpers.

TEST (SenderAddress, theInputEndpointIsTheBaseWithoutTrailingSlashesThenI)
{
    const std::vector<std::pair<const char*, const char*>> cases {
        { "https://analytics.invalid", "https://analytics.invalid/i" },
        { "https://analytics.invalid/", "https://analytics.invalid/i" },
        { "https://analytics.invalid/base//", "https://analytics.invalid/base/i" },
        { "http://127.0.0.1:8080/x", "http://127.0.0.1:8080/x/i" },
    };

    for (const auto& [base, input] : cases)
        EXPECT_EQ (getCountlyInputUrl (juce::URL (base)).toString (true), input) << base;
}

TEST (SenderSessionKeys, anUpdateIsValidOnlyWithTheDurationAlone)
{
    juce::StringPairArray duration;
    duration.set ("session_duration", "60");
    juce::StringPairArray more = duration;
    more.set ("other", "1");

    EXPECT_TRUE (updateSessionParametersValid (duration));
    EXPECT_FALSE (updateSessionParametersValid (more));
    EXPECT_FALSE (updateSessionParametersValid ({}));
}

TEST_F (SenderTest, theFactoryBuildsASenderFromTheSettings)
{
    CountlyController::Settings settings;
    settings.serverUrl = juce::URL ("https://analytics.invalid/");
    settings.appKey = appKey;
    settings.analyticsDirectory = folder;

    auto destination = makeCountlyDestination (settings, user);
    auto* sender = dynamic_cast<CountlyDestination*> (destination.get());
    ASSERT_NE (sender, nullptr);
    EXPECT_EQ (sender->getInputUrl().toString (true), "https://analytics.invalid/i");
    EXPECT_EQ (sender->getSavedEventsFile(), folder.getChildFile ("events.json"));
    EXPECT_NE (dynamic_cast<SendingGate*> (destination.get()), nullptr);
    EXPECT_NE (dynamic_cast<CrashLogReceiver*> (destination.get()), nullptr);
}


//==============================================================================
// Requests that never end, and redirects.

// A service that takes the connection and never answers holds a request for its time-out, and not a
// second more.
TEST_F (SenderTest, aRequestToAServiceThatNeverAnswersEndsWithinItsTimeOut)
{
    server.setDefaultReply (Reply::hang());

    for (const auto timeout : { 1000, 2000 })
    {
        SCOPED_TRACE (timeout);
        CountlyDestination sender (folder, user, appKey, serverUrl(), {}, testBatchPeriod, timeout);
        sender.setSendingAllowed (true);
        const auto before = server.getRequestCount();

        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE (sender.logBatchedEvents ({ namedEvent (1) }));
        const auto taken = std::chrono::steady_clock::now() - start;

        EXPECT_EQ (server.getRequestCount(), before + 1);
        EXPECT_GE (taken, std::chrono::milliseconds (timeout - 100)) << "the time-out is the configured one";
        EXPECT_LT (taken, std::chrono::milliseconds (timeout + 1000));
    }
}

// A redirect is not followed: the service has not taken the batch. The call ends as soon as the
// answer is in, nothing reaches the other address, and the batch goes out again to the same
// address, as a POST with its body, until it is accepted.
TEST_F (SenderTest, aRedirectIsAFailureAndNeverFollowed)
{
    for (const auto status : { 301, 302, 303, 307, 308 })
    {
        SCOPED_TRACE (status);
        TestServer caseServer;
        TestServer elsewhere;
        auto redirect = Reply::withStatus (status, "Moved", "{\"result\":\"Success\"}");
        redirect.headers.emplace_back ("Location", elsewhere.getBaseUrl() + "/i");
        const auto address = juce::URL (juce::String (caseServer.getBaseUrl()) + "/x/");
        constexpr int timeout = 2000;

        {
            caseServer.setDefaultReply (redirect);
            CountlyDestination sender (folder, user, appKey, address, {}, testBatchPeriod, timeout);
            sender.setSendingAllowed (true);

            const auto start = std::chrono::steady_clock::now();
            EXPECT_FALSE (sender.logBatchedEvents ({ namedEvent (1) }));
            EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (timeout));
            EXPECT_EQ (caseServer.getRequestCount(), 1u);
        }

        caseServer.setDefaultReply (Reply::success());
        caseServer.script ({ redirect });
        preload (namedEvents (0, 2));
        const auto before = caseServer.getRequestCount();
        CountlyDestination sender (folder, user, appKey, address, {}, testBatchPeriod, timeout);
        sender.setSendingAllowed (true);
        ASSERT_TRUE (caseServer.waitForRequests (before + 2));
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile().exists(); }, "events.json goes"));

        const auto requests = caseServer.getRequests();
        ASSERT_EQ (requests.size(), before + 2);

        for (auto i = before; i < requests.size(); ++i)
        {
            EXPECT_EQ (requests[i].method, "POST");
            EXPECT_EQ (requests[i].path(), "/x/i");
            EXPECT_EQ (eventNames (requests[i]), eventNameRange (0, 2));
        }

        EXPECT_EQ (elsewhere.getRequestCount(), 0u);
    }
}

} // namespace
