// The controller with the real sender, pointed at a server on 127.0.0.1: what leaves, and when.

#include <testsupport/Limits.h>
#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/ScopedCommandLine.h>
#include <testsupport/http/TestServer.h>
#include <trelvane/analytics/Controller.h>
#include <trelvane/analytics/CountlyDestination.h>
#include <trelvane/analytics/CrashLog.h>

#include "AnalyticsTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using analyticsTest::declinedText;
using analyticsTest::grantedText;

using testsupport::http::Reply;
using testsupport::http::Request;
using trelvane::analytics::AnalyticsEntry;
using trelvane::analytics::Controller;
using trelvane::analytics::CountlyController;
using trelvane::analytics::CountlyUser;
using trelvane::analytics::Model;
namespace entryType = trelvane::analytics::entryType;
using Consent = Model::Consent;


AnalyticsEntry entry (const juce::String& name, int type, const juce::StringPairArray& parameters = {})
{
    AnalyticsEntry result;
    result.name = name;
    result.eventType = type;
    result.timestamp = 1000;
    result.parameters = parameters;
    result.userID = "earlier-user";
    return result;
}

juce::StringPairArray pairs (std::initializer_list<std::pair<const char*, const char*>> list)
{
    juce::StringPairArray result;

    for (const auto& [key, value] : list)
        result.set (key, value);

    return result;
}

/** What an earlier run left unsent: two events and the end of its session. */
std::deque<AnalyticsEntry> earlierRunsEntries()
{
    return { entry ("e0", entryType::customEvent, pairs ({ { "timestamp", "1700000000" }, { "count", "1" } })),
             entry ("e1", entryType::customEvent, pairs ({ { "timestamp", "1700000001" }, { "count", "1" } })),
             entry ({}, entryType::sessionEnds, pairs ({ { "session_duration", "42" } })) };
}

/** An entry as the tests compare it: "<name>" for an event, "begin", "end <seconds>". */
std::string describe (const AnalyticsEntry& e)
{
    switch (e.eventType)
    {
    case entryType::sessionBegins:
        return "begin";
    case entryType::sessionEnds:
        return "end " + e.parameters["session_duration"].toStdString();
    case entryType::sessionUpdate:
        return "update " + e.parameters["session_duration"].toStdString();
    default:
        return e.name.toStdString();
    }
}

std::vector<std::string> keysOf (const Request& request)
{
    std::vector<std::string> keys;

    for (const auto& pair : request.formPairs)
        keys.push_back (pair.first);

    return keys;
}

std::vector<std::string> eventNames (const Request& request)
{
    std::vector<std::string> names;
    juce::var events;

    const auto text = request.formValue ("events");

    if (! text || juce::JSON::parse (juce::String (*text), events).failed() || ! events.isArray())
        return names;

    for (const auto& event : *events.getArray())
        names.push_back (event["key"].toString().toStdString());

    return names;
}

/** A fresh analytics folder under the test's home, a server, and the consent's tree with the
    test's own handle (the consent page's, say). The controller's sender is the real one, sent to the
    server instead of the fixed address. */
class ControllerWithSender : public ::testing::Test
{
protected:
    void SetUp() override { folder.deleteRecursively(); }

    void TearDown() override
    {
        controller.reset();
        server.stop();
        folder.deleteRecursively();
    }

    void makeController() { makeController (tree); }

    /** Builds the real sender for the test's server; the hook may build a sender of its own. */
    using SenderMaker = std::function<std::unique_ptr<juce::AnalyticsDestination> (
        const CountlyController::Settings&, CountlyUser&)>;

    void makeController (juce::ValueTree consentTree, const juce::StringPairArray& userProperties = {},
                         SenderMaker makeSender = {})
    {
        Controller::CountlyParameters parameters;
        parameters.appKey = "0123456789abcdef0123456789abcdef01234567";
        parameters.appName = "Test";
        parameters.userProperties = userProperties;
        const auto serverUrl = juce::URL (juce::String (server.getBaseUrl()) + "/x/");

        if (! makeSender)
            makeSender = [] (const CountlyController::Settings& settings, CountlyUser& user)
            { return trelvane::analytics::makeCountlyDestination (settings, user); };

        controller = std::make_unique<Controller> (
            Model (consentTree), parameters,
            [serverUrl, makeSender] (const CountlyController::Settings& settings, CountlyUser& user)
            {
                // Built rather than assigned: the framework's URL assignment copies an empty body
                // through a null pointer.
                const CountlyController::Settings local { serverUrl, settings.appKey, settings.analyticsDirectory,
                                                          settings.suspended, settings.checksumSalt };
                return makeSender (local, user);
            },
            CountlyController::Clock { [this] { return now; }, [this] { return steadyNow; } });
    }

    void leaveEarlierRun (std::optional<const char*> consentText)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (trelvane::analytics::saveEventQueueToFile (earlierRunsEntries(), eventsFile).wasOk());
        ASSERT_TRUE (crashLogFile.replaceWithText ("{\r\n  \"_name\": \"Segmentation fault\",\r\n  \"_run\": 7\r\n}"));

        if (consentText)
        {
            ASSERT_TRUE (consentFile.replaceWithText (*consentText));
        }
    }

    /** Nothing left unsent: the sender deletes events.json once the service took the last entry. A full
        queue goes one request at a time, which took 10 s under ThreadSanitizer on a busy machine: the
        limit only ends a hang, well below the test's own. */
    ::testing::AssertionResult awaitAllAccepted()
    {
        return testsupport::runMessageLoopUntil ([this] { return ! eventsFile.exists(); },
                                                 "the service takes every entry", std::chrono::seconds (30));
    }

    /** The sender has offered its queue to the closed gate at least once: an open gate would have
        sent it by then, so the server's silence means something. */
    ::testing::AssertionResult awaitHeldBack()
    {
        auto& analytics = trelvane::analytics::getAnalytics();
        auto* sender = analytics.getDestinations().isEmpty()
                           ? nullptr
                           : dynamic_cast<trelvane::analytics::CountlyDestination*> (analytics.getDestinations()[0]);

        if (sender == nullptr)
            return ::testing::AssertionFailure() << "no sender registered";

        return testsupport::runMessageLoopUntil ([sender] { return sender->getNumberOfBatchesHeldBack() >= 1; },
                                                 "the closed gate turns the queue back");
    }

    std::vector<std::string> savedEntries() const
    {
        std::deque<AnalyticsEntry> saved;
        trelvane::analytics::restoreEventQueueFromFile (eventsFile, saved);

        std::vector<std::string> described;

        for (const auto& e : saved)
            described.push_back (describe (e));

        return described;
    }

    std::string userId() const { return folder.getChildFile ("user.id").loadFileAsString().toStdString(); }

    /** A run that a failed assertion leaves behind would go on writing into the next test's folder. */
    struct KillOnExit
    {
        juce::ChildProcess& run;
        ~KillOnExit() { run.kill(); }
    };

    /** The killed run is gone. */
    static bool awaitEnd (juce::ChildProcess& run)
    {
        return run.waitForProcessToFinish (static_cast<int> (testsupport::scaled (std::chrono::seconds (10)).count()));
    }

    /** Starts the run that waits to be killed and blocks until it says it has logged (or has ended).
        One byte at a time: a read waits until its whole count has come. */
    static ::testing::AssertionResult startRunUntilKilled (juce::ChildProcess& run, const juce::StringArray& arguments)
    {
        juce::StringArray command { KALMORA_ANALYTICS_RUN_UNTIL_KILLED };
        command.addArray (arguments);

        if (! run.start (command, juce::ChildProcess::wantStdOut))
            return ::testing::AssertionFailure() << "the run did not start";

        std::string output;
        while (output.find ("logged\n") == std::string::npos)
        {
            char byte = 0;
            if (run.readProcessOutput (&byte, 1) != 1)
                return ::testing::AssertionFailure() << "the run ended first: " << output;
            output += byte;
        }

        return ::testing::AssertionSuccess();
    }

    const juce::File folder = trelvane::getUserAnalyticsDirectory();
    const juce::File eventsFile = folder.getChildFile ("events.json");
    const juce::File crashLogFile = folder.getChildFile ("crash-log.json");
    const juce::File consentFile = folder.getChildFile ("analytics.xml");
    testsupport::http::TestServer server;
    juce::ValueTree tree { "Analytics" };
    Model consent { tree };
    // Sessions last no time at all: their reports say 0 however long the sender took.
    const juce::Time now { 2026, 11, 12, 20, 0 };
    const std::chrono::steady_clock::time_point steadyNow { std::chrono::hours (5) };
    std::unique_ptr<Controller> controller;
};

struct WithoutConsentCase
{
    const char* what;
    std::optional<const char*> consentText;
    std::vector<std::string> arguments;

    friend void PrintTo (const WithoutConsentCase& c, std::ostream* os) { *os << c.what; }
};

class NothingLeaves : public ControllerWithSender, public ::testing::WithParamInterface<WithoutConsentCase>
{
};

// Until the user answers, or in a test run, an earlier run's entries and crash log stay on this
// machine until a run with consent: the crash log is still read (and reported in the log) but its
// file stays, and so do the entries. A refusal drops the entries (DeclineDrops).
TEST_P (NothingLeaves, WithoutConsentNotEvenWhatAnEarlierRunLeft)
{
    const auto& c = GetParam();
    leaveEarlierRun (c.consentText);
    const testsupport::ScopedCommandLine commandLine (c.arguments);
    const testsupport::LogCapture log;

    makeController();

    EXPECT_TRUE (controller->isSuspended());
    EXPECT_TRUE (crashLogFile.exists());
    EXPECT_EQ (log.linesContaining ("Last run crashed, uploading crash log: ").size(), 1u);

    // The window becomes active and the user does things.
    controller->startSession();
    controller->addEvent (trelvane::analytics::CountlyEvent ("clicked"));
    ASSERT_TRUE (awaitHeldBack());

    controller->startSession();
    controller->endSession();
    controller.reset();

    EXPECT_EQ (server.getRequestCount(), 0u);
    EXPECT_EQ (savedEntries(), (std::vector<std::string> { "e0", "e1", "end 42" }));
}

INSTANTIATE_TEST_SUITE_P (Cases, NothingLeaves,
                          ::testing::Values (WithoutConsentCase { "first start, not asked", std::nullopt, {} },
                                             WithoutConsentCase { "a test run", grantedText, { "--test-analytics" } }));

// Granted while the earlier run's entries wait at the gate: the crash log goes first, in a request of
// its own, then the waiting entries in queue order (ending with the earlier session's end), then the
// new session's begin in a request of its own, each once.
TEST_F (ControllerWithSender, AGrantSendsTheCrashLogFirstThenWhatWaitedAndTheNewSession)
{
    leaveEarlierRun (std::nullopt);
    makeController();
    controller->startSession();
    ASSERT_TRUE (awaitHeldBack());
    EXPECT_EQ (server.getRequestCount(), 0u);

    consent.setConsent (Consent::granted);
    ASSERT_TRUE (controller->isSessionRunning());
    ASSERT_TRUE (server.waitForRequests (3));
    ASSERT_TRUE (awaitAllAccepted());

    // From here on requests hang, so that what is logged next is still queued when the controller goes.
    server.setDefaultReply (Reply::hang());
    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 3u);

    EXPECT_EQ (keysOf (requests[0]), (std::vector<std::string> { "sdk_version", "app_key", "device_id", "crash" }));
    EXPECT_EQ (requests[0].formValue ("device_id"), userId());
    juce::var crash;
    ASSERT_TRUE (juce::JSON::parse (juce::String (requests[0].formValue ("crash").value_or ("")), crash).wasOk());
    EXPECT_EQ (crash["_name"].toString(), "Segmentation fault");

    EXPECT_EQ (keysOf (requests[1]), (std::vector<std::string> { "sdk_version", "app_key", "device_id", "end_session",
                                                                 "session_duration", "events" }));
    EXPECT_EQ (requests[1].formValue ("session_duration"), "42");
    EXPECT_EQ (eventNames (requests[1]), (std::vector<std::string> { "e0", "e1" }));
    EXPECT_EQ (keysOf (requests[2]),
               (std::vector<std::string> { "sdk_version", "app_key", "device_id", "begin_session", "metrics" }));
    EXPECT_FALSE (crashLogFile.exists()) << "accepted, so no longer kept";

    controller->addEvent (trelvane::analytics::CountlyEvent ("after"));
    ASSERT_TRUE (server.waitForRequests (requests.size() + 1));
    EXPECT_EQ (eventNames (server.getRequests()[requests.size()]), (std::vector<std::string> { "after" }));

    controller.reset();
    EXPECT_EQ (server.getRequestCount(), requests.size() + 1) << "nothing is sent twice";
    EXPECT_EQ (savedEntries(), (std::vector<std::string> { "after", "end 0" }));
}

// Granted from the start: the crash log still leads, then the earlier run's entries in queue order;
// a session begun once they are out goes in a request of its own.
TEST_F (ControllerWithSender, WithConsentFromTheStartTheCrashLogLeadsAndEachRequestGoesOnce)
{
    leaveEarlierRun (grantedText);
    makeController();
    EXPECT_FALSE (controller->isSuspended());
    ASSERT_TRUE (server.waitForRequests (2));

    controller->startSession();
    ASSERT_TRUE (server.waitForRequests (3));

    const auto requests = server.getRequests();
    EXPECT_EQ (keysOf (requests[0]), (std::vector<std::string> { "sdk_version", "app_key", "device_id", "crash" }));
    EXPECT_EQ (keysOf (requests[1]), (std::vector<std::string> { "sdk_version", "app_key", "device_id", "end_session",
                                                                 "session_duration", "events" }));
    EXPECT_EQ (eventNames (requests[1]), (std::vector<std::string> { "e0", "e1" }));
    EXPECT_EQ (keysOf (requests[2]),
               (std::vector<std::string> { "sdk_version", "app_key", "device_id", "begin_session", "metrics" }));

    controller.reset();
    EXPECT_EQ (server.getRequestCount(), 3u);
}

/** The session keys of every request in order, as "begin", "end <seconds>" and "update <seconds>". */
std::vector<std::string> sessionReports (const std::vector<Request>& requests)
{
    std::vector<std::string> reports;

    for (const auto& request : requests)
    {
        if (request.formValue ("begin_session"))
            reports.push_back ("begin");

        if (request.formValue ("end_session"))
            reports.push_back ("end " + request.formValue ("session_duration").value_or ("?"));
        else if (request.formValue ("session_duration"))
            reports.push_back ("update " + *request.formValue ("session_duration"));
    }

    return reports;
}

// Withdrawn during a session: the end leaves at once, and nothing logged before the withdrawal goes
// out after a later grant.
TEST_F (ControllerWithSender, AWithdrawalSendsTheEndAtOnceAndNothingOfItAfterALaterGrant)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (consentFile.replaceWithText (grantedText));
    makeController();
    controller->startSession();
    ASSERT_TRUE (server.waitForRequests (1));

    consent.setConsent (Consent::declined);
    EXPECT_FALSE (controller->isSessionRunning());
    EXPECT_TRUE (controller->isSuspended());
    ASSERT_TRUE (server.waitForRequests (2));
    EXPECT_FALSE (eventsFile.exists());

    consent.setConsent (Consent::granted);
    ASSERT_TRUE (server.waitForRequests (3));
    ASSERT_TRUE (awaitAllAccepted());
    controller.reset();

    EXPECT_EQ (sessionReports (server.getRequests()), (std::vector<std::string> { "begin", "end 0", "begin" }));
    EXPECT_EQ (savedEntries(), (std::vector<std::string> { "end 0" }));
}

// Withdrawn while the service hangs: the end cannot leave in time and is dropped, with the begin
// still waiting; neither is saved, so a later grant sends only the new session.
TEST_F (ControllerWithSender, AWithdrawalWhileTheServiceHangsDropsWhatItCouldNotSend)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (consentFile.replaceWithText (grantedText));
    server.script ({ Reply::hang() });
    makeController();
    controller->startSession();
    ASSERT_TRUE (server.waitForRequests (1));
    ASSERT_TRUE (server.getRequests()[0].formValue ("begin_session").has_value());

    consent.setConsent (Consent::declined);
    controller->startSession();
    controller.reset();

    EXPECT_FALSE (eventsFile.exists());
    EXPECT_EQ (consentFile.loadFileAsString(), declinedText);
    const auto sentBefore = server.getRequestCount();

    // The next run reads "declined"; the user grants consent again from the settings.
    juce::ValueTree nextRunsTree { "Analytics" };
    Model nextRun (nextRunsTree);
    makeController (nextRunsTree);
    EXPECT_EQ (nextRun.getConsent(), Consent::declined);

    nextRun.setConsent (Consent::granted);
    ASSERT_TRUE (server.waitForRequests (sentBefore + 1));
    ASSERT_TRUE (awaitAllAccepted());
    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), sentBefore + 1);
    EXPECT_EQ (keysOf (requests.back()),
               (std::vector<std::string> { "sdk_version", "app_key", "device_id", "begin_session", "metrics" }));
}

// A session ended by a quit and the next run's session reach the service as two begins and two ends,
// each in its own place, though the first run could send nothing.
TEST_F (ControllerWithSender, TwoSessionsAcrossARestartArriveAsTwoBeginsAndTwoEnds)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (consentFile.replaceWithText (grantedText));
    server.setDefaultReply (Reply::failure());
    makeController();
    controller->startSession();
    ASSERT_TRUE (server.waitForRequests (1));
    controller.reset();
    EXPECT_EQ (savedEntries(), (std::vector<std::string> { "begin", "end 0" }));
    const auto failed = server.getRequestCount();

    server.setDefaultReply (Reply::success());
    makeController();
    controller->startSession();
    ASSERT_TRUE (awaitAllAccepted());
    controller->endSession();
    ASSERT_TRUE (server.waitForRequests (failed + 3));
    ASSERT_TRUE (awaitAllAccepted());
    controller.reset();

    const auto all = server.getRequests();
    const std::vector<Request> accepted (all.begin() + static_cast<std::ptrdiff_t> (failed), all.end());
    EXPECT_EQ (sessionReports (accepted), (std::vector<std::string> { "begin", "end 0", "begin", "end 0" }));
}

// The user's properties are in place before the sender may send, so the first request after a
// restart (here the crash log, then the earlier run's entries) already carries them.
TEST_F (ControllerWithSender, TheFirstRequestAfterARestartCarriesTheUserDetails)
{
    leaveEarlierRun (grantedText);
    std::vector<bool> propertiesWhenOpened;

    class GateWatchingSender : public trelvane::analytics::CountlyDestination
    {
    public:
        GateWatchingSender (const CountlyController::Settings& settings, CountlyUser& userToWatch,
                            std::vector<bool>& seen)
            : CountlyDestination (settings.analyticsDirectory, userToWatch, settings.appKey, settings.serverUrl,
                                  settings.checksumSalt)
            , watched (userToWatch)
            , record (seen)
        {
        }

        void setSendingAllowed (bool allowed) override
        {
            if (allowed)
                record.push_back (watched.hasProperties());

            CountlyDestination::setSendingAllowed (allowed);
        }

    private:
        CountlyUser& watched;
        std::vector<bool>& record;
    };

    juce::StringPairArray properties;
    properties.set ("cpu_model", "Test CPU 9000");
    makeController (tree, properties,
                    [&] (const CountlyController::Settings& settings, CountlyUser& user)
                    { return std::make_unique<GateWatchingSender> (settings, user, propertiesWhenOpened); });

    EXPECT_EQ (propertiesWhenOpened, (std::vector<bool> { true }));
    ASSERT_TRUE (server.waitForRequests (2));

    for (const auto& request : server.getRequests())
    {
        juce::var details;
        ASSERT_TRUE (juce::JSON::parse (juce::String (request.formValue ("user_details").value_or ("")), details).wasOk());
        EXPECT_EQ (details["custom"]["cpu_model"].toString(), "Test CPU 9000");
    }
}

// A run killed outright (no shutdown, no handler) while the service could take nothing: what it
// logged is on disk, and the next start sends it, once.
TEST_F (ControllerWithSender, AKilledRunLosesNothingAndTheNextStartSendsItOnce)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (consentFile.replaceWithText (grantedText));
    const testsupport::http::RefusingPort refusing;

    juce::ChildProcess run;
    const KillOnExit killer { run };
    ASSERT_TRUE (startRunUntilKilled (run, { refusing.getBaseUrl() }));

    // The sender's thread writes the file soon after the entries are logged.
    ASSERT_TRUE (testsupport::runMessageLoopUntil (
        [this] { return savedEntries() == std::vector<std::string> { "begin", "before-kill" }; },
        "both entries are on disk"));

    ASSERT_TRUE (run.kill());
    ASSERT_TRUE (awaitEnd (run));
    EXPECT_EQ (savedEntries(), (std::vector<std::string> { "begin", "before-kill" }));

    makeController();
    ASSERT_TRUE (awaitAllAccepted());
    controller.reset();
    makeController();
    controller.reset();

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].formValue ("begin_session").value_or (""), "1");
    EXPECT_EQ (eventNames (requests[0]), (std::vector<std::string> { "before-kill" }));
}

// A run killed with a full queue: the file on disk is whole and holds the bound of entries, the newest
// in the order logged, and the next start sends each once.
TEST_F (ControllerWithSender, AFullQueueSurvivesAKillAndTheNextStartSendsItAll)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (consentFile.replaceWithText (grantedText));
    const testsupport::http::RefusingPort refusing;
    const auto bound = trelvane::analytics::EventQueue::defaultBound;

    juce::ChildProcess run;
    const KillOnExit killer { run };
    ASSERT_TRUE (startRunUntilKilled (run, { refusing.getBaseUrl(), juce::String (static_cast<juce::int64> (bound + 10)) }));
    // Everything it logged has reached the file: the begin and the oldest events are out.
    const auto lastBeforeLogged = "e" + std::to_string (bound + 9);
    ASSERT_TRUE (testsupport::runMessageLoopUntil (
        [&]
        {
            const auto saved = savedEntries();
            return saved.size() == bound &&
                   std::find (saved.begin(), saved.end(), lastBeforeLogged) != saved.end();
        },
        "the file holds a full queue"));

    ASSERT_TRUE (run.kill());
    ASSERT_TRUE (awaitEnd (run));

    const auto saved = savedEntries();
    ASSERT_EQ (saved.size(), bound);
    const auto first = juce::String (saved.front()).substring (1).getLargeIntValue();
    EXPECT_GE (first, 10) << "the begin and the oldest events went first";

    for (std::size_t i = 0; i < saved.size(); ++i)
        ASSERT_EQ (saved[i], "e" + std::to_string (first + static_cast<juce::int64> (i)));

    // Sent quickly, so that the whole queue is out in moments.
    makeController (tree, {},
                    [] (const CountlyController::Settings& settings, CountlyUser& user)
                    {
                        return std::make_unique<trelvane::analytics::CountlyDestination> (
                            settings.analyticsDirectory, user, settings.appKey, settings.serverUrl,
                            settings.checksumSalt, 1);
                    });
    ASSERT_TRUE (awaitAllAccepted());
    controller.reset();

    std::vector<std::string> sent;

    for (const auto& request : server.getRequests())
        for (const auto& name : eventNames (request))
            sent.push_back (name);

    EXPECT_EQ (sent, saved);
}

// The last end of session is queued before the sender stops. With the server hanging nothing can
// leave: the begin's request is cancelled, and both entries are saved in the sender's file format.
TEST_F (ControllerWithSender, DestructionSavesTheEndOfTheRunningSession)
{
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (consentFile.replaceWithText (grantedText));
    server.setDefaultReply (Reply::hang());
    makeController();
    controller->startSession();
    ASSERT_TRUE (server.waitForRequests (1));

    controller.reset();

    EXPECT_TRUE (server.waitForAbandoned (1));
    EXPECT_EQ (savedEntries(), (std::vector<std::string> { "begin", "end 0" }));
    const auto text = eventsFile.loadFileAsString();
    EXPECT_TRUE (text.contains ("\"eventType\": 2,\r\n")) << text;
    EXPECT_TRUE (text.contains ("\"userID\": \"" + juce::String (userId()) + "\"")) << text;
}


struct DeclineCase
{
    const char* what;
    /** Consent in analytics.xml at start; none for a first start. */
    std::optional<const char*> consentText;
    std::vector<std::string> arguments;
    /** What the user or another process does once the controller runs; nothing when the start
        already reads a refusal. */
    std::function<void (Model&, const juce::File&)> decline;

    friend void PrintTo (const DeclineCase& c, std::ostream* os) { *os << c.what; }
};

class DeclineDrops : public ControllerWithSender, public ::testing::WithParamInterface<DeclineCase>
{
};

// Whenever the consent reads declined, what waits for a later grant goes, from memory and from
// events.json: a later grant never sends it. The crash log keeps its own rule: it waits for consent.
TEST_P (DeclineDrops, WhatWasQueuedBeforeAndAGrantNeverSendsIt)
{
    const auto& c = GetParam();
    leaveEarlierRun (c.consentText);
    {
        const testsupport::ScopedCommandLine commandLine (c.arguments);
        makeController();
        EXPECT_TRUE (controller->isSuspended());

        if (c.decline)
            c.decline (consent, consentFile);

        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! eventsFile.exists(); },
                                                       "what was queued leaves events.json"));
        controller.reset();
    }

    EXPECT_FALSE (eventsFile.exists());
    EXPECT_TRUE (crashLogFile.exists());
    EXPECT_EQ (server.getRequestCount(), 0u);

    // A later run with consent sends the crash log and its own session, nothing older.
    ASSERT_TRUE (consentFile.replaceWithText (grantedText));
    juce::ValueTree nextRunsTree { "Analytics" };
    makeController (nextRunsTree);
    controller->startSession();
    ASSERT_TRUE (server.waitForRequests (2));
    ASSERT_TRUE (awaitAllAccepted());
    controller.reset();

    const auto requests = server.getRequests();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_TRUE (requests[0].formValue ("crash").has_value());
    EXPECT_EQ (keysOf (requests[1]),
               (std::vector<std::string> { "sdk_version", "app_key", "device_id", "begin_session", "metrics" }));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, DeclineDrops,
    ::testing::Values (
        DeclineCase { "declined in analytics.xml at start", declinedText, {}, {} },
        DeclineCase { "bypassed at start", grantedText, { "--bypass-analytics" }, {} },
        DeclineCase { "declined from the settings in a test run", grantedText, { "--test-analytics" },
                      [] (Model& model, const juce::File&) { model.setConsent (Consent::declined); } },
        DeclineCase { "analytics.xml edited to declined", std::nullopt, {},
                      [] (Model&, const juce::File& file) { ASSERT_TRUE (file.replaceWithText (declinedText)); } }));

} // namespace
