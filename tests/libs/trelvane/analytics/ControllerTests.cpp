#include <testsupport/HostileFiles.h>
#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/ScopedCommandLine.h>
#include <trelvane/FileObserver.h>
#include <trelvane/SettingsDirectory.h>
#include <trelvane/analytics/Controller.h>
#include <trelvane/analytics/CrashLog.h>
#include <trelvane/analytics/SendingGate.h>

#include "AnalyticsTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using analyticsTest::declinedText;
using analyticsTest::grantedText;

using trelvane::analytics::Controller;
using trelvane::analytics::CountlyController;
using trelvane::analytics::CountlyEvent;
using trelvane::analytics::CountlyUser;
using trelvane::analytics::Model;
using Consent = Model::Consent;
using Entry = juce::AnalyticsDestination::AnalyticsEvent;


/** What reached the stand-in sender, in one order across entries, gate changes, crash logs and its
    deletion: "begin", "update 12", "end 12", "event <name>", "open", "closed", "crash", "deleted". */
struct Delivered
{
    // One ordered list across entries, gate changes, crash logs and the sender's deletion, so
    // tests can check relative order such as "end" before "deleted"; takeLog empties it.
    std::vector<std::string> log;
    // Kept as parsed values, so a test can read fields such as "_name" from what was handed over.
    std::vector<juce::var> crashLogs;
};

// Implements the destination, the gate and the crash-log receiver, so the controller can reach all
// three roles through this one object. Each call only appends to the shared record and sends
// nothing.
class RecordingSender : public juce::AnalyticsDestination,
                        public trelvane::analytics::SendingGate,
                        public trelvane::analytics::CrashLogReceiver
{
public:
    // Shared ownership keeps the record alive after the controller destroys the sender, so the
    // destructor's "deleted" still lands where the test can read it.
    explicit RecordingSender (std::shared_ptr<Delivered> deliveredTo)
        : delivered (std::move (deliveredTo))
    {
    }

    ~RecordingSender() override { delivered->log.push_back ("deleted"); }

    void logEvent (const Entry& entry) override
    {
        // Read for every entry; a StringPairArray lookup of a missing key gives an empty string,
        // so events simply ignore it.
        const auto duration = entry.parameters["session_duration"].toStdString();

        // The numbers follow the names in the log: 0 event, 1 begin, 2 end, 3 update. Any other
        // type is recorded as "type N", so an unexpected kind shows up in a comparison instead of
        // vanishing.
        switch (entry.eventType)
        {
        case 0:
            delivered->log.push_back ("event " + entry.name.toStdString());
            break;
        case 1:
            delivered->log.push_back ("begin");
            break;
        case 2:
            delivered->log.push_back ("end " + duration);
            break;
        case 3:
            delivered->log.push_back ("update " + duration);
            break;
        default:
            delivered->log.push_back ("type " + std::to_string (entry.eventType));
            break;
        }
    }

    // Every call is recorded, even a repeated one; tests rely on this to see that the controller
    // applies the same state twice.
    void setSendingAllowed (bool allowed) override { delivered->log.push_back (allowed ? "open" : "closed"); }
    // Tests expect this straight after "closed" whenever the consent reads declined.
    void discardQueued() override { delivered->log.push_back ("discarded"); }

    void addCrashEvent (const trelvane::JsonElement& crashLog) override
    {
        delivered->log.push_back ("crash");
        delivered->crashLogs.push_back (crashLog.getElement());
    }

private:
    std::shared_ptr<Delivered> delivered;
};

/** Keeps the consent each call saw. */
class CountingListener : public Model::Listener
{
public:
    // Stores the consent as it is at call time, so tests can check both how many calls came and
    // what each one saw.
    void consentChanged (Model& model) override { heard.push_back (model.getConsent()); }

    std::vector<Consent> heard;
};

/** Counts the writes of one file in a folder, from the moment it is made: a replacement (the way the
    controller writes, renaming a finished temporary file onto it) or a write in place. */
class ReplacementCounter
{
public:
    // Non-blocking, so count() returns once the queue is drained. IN_MOVED_TO catches a finished
    // temporary file being renamed onto the name, and IN_CLOSE_WRITE catches a write in place.
    ReplacementCounter (const juce::File& folder, std::string nameToCount)
        : name (std::move (nameToCount))
        , descriptor (::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC))
    {
        if (descriptor >= 0)
            ::inotify_add_watch (descriptor, folder.getFullPathName().toRawUTF8(), IN_MOVED_TO | IN_CLOSE_WRITE);
    }

    ~ReplacementCounter()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    ReplacementCounter (const ReplacementCounter&) = delete;
    ReplacementCounter& operator= (const ReplacementCounter&) = delete;

    bool isWatching() const { return descriptor >= 0; }

    // The total is cumulative across calls. Each call drains whatever events are pending, and a
    // read that finds nothing (EAGAIN on the non-blocking descriptor) ends it. So two calls both
    // returning 2 mean no write happened between them.
    int count()
    {
        // Aligned so the reinterpret_cast below yields a properly aligned inotify_event; one read
        // may return several records.
        alignas (inotify_event) std::array<char, 4096> buffer {};

        for (;;)
        {
            const auto length = ::read (descriptor, buffer.data(), buffer.size());

            if (length <= 0)
                return replacements;

            // Records are packed back to back: a fixed header followed by len bytes of name (len
            // counts the name's padding), so the next record starts at sizeof (inotify_event) +
            // len.
            for (auto offset = 0; offset < length;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (buffer.data() + offset);

                // An event with len 0 concerns the watched folder itself and has no name. The name
                // is NUL-terminated, so comparing it against std::string works.
                if (event->len > 0 && name == event->name)
                    ++replacements;

                offset += static_cast<int> (sizeof (inotify_event) + event->len);
            }
        }
    }

private:
    std::string name;
    int descriptor;
    int replacements = 0;
};

/** Replaces the file's contents from a process of its own, as another instance or the user would. */
::testing::AssertionResult writeFromAnotherProcess (const juce::File& file, const juce::String& text)
{
    juce::ChildProcess shell;

    // The text and the path are passed as $0 and $1 rather than pasted into the script, so quotes
    // in the XML need no escaping. printf '%s' writes the text without adding a newline.
    if (! shell.start (
            juce::StringArray { "/bin/sh", "-c", "printf '%s' \"$0\" > \"$1\"", text, file.getFullPathName() }))
        return ::testing::AssertionFailure() << "the shell did not start";

    // Waits up to 10000 ms; a non-zero exit from the shell means the redirect failed.
    if (! shell.waitForProcessToFinish (10000) || shell.getExitCode() != 0)
        return ::testing::AssertionFailure() << "the shell did not write " << file.getFullPathName();

    return ::testing::AssertionSuccess();
}

/** An observer like the controller's that tells how often it has looked, so that a test can run the
    message loop until the controller's own observer has had time to look too. */
class TickingObserver : public trelvane::FileObserver
{
public:
    explicit TickingObserver (const juce::File& file)
        : FileObserver (file, juce::RelativeTime::milliseconds (200))
    {
    }

    // Counts before delegating, so a tick is recorded even if the base callback reports a change.
    void timerCallback() override
    {
        ++ticks;
        FileObserver::timerCallback();
    }

    int ticks = 0;
};

/** A fresh analytics folder, the consent's shared tree with a handle of the test's own (the page's,
    say) and a controller whose sender is a stand-in that records what reaches it. */
class AnalyticsController : public ::testing::Test
{
protected:
    // Removes any consent file, crash log or leftover temporary so each test starts from a first
    // run.
    void SetUp() override { folder.deleteRecursively(); }

    void TearDown() override
    {
        // The controller goes first, so anything it writes while shutting down is removed with the
        // folder.
        controller.reset();
        folder.deleteRecursively();
    }

    // The factory ignores the settings and user and always builds a recorder sharing this
    // fixture's record. The clock lambdas capture this, so advance() moves what the controller
    // reads.
    void makeController()
    {
        Controller::CountlyParameters parameters;
        parameters.appKey = "0123456789abcdef0123456789abcdef01234567";
        parameters.appName = "Test";

        controller = std::make_unique<Controller> (
            Model (tree), parameters,
            [d = delivered] (const CountlyController::Settings&, CountlyUser&)
            { return std::make_unique<RecordingSender> (d); },
            CountlyController::Clock { [this] { return now; }, [this] { return steadyNow; } });
    }

    // These ASSERTs only leave this helper on failure; the calling test carries on, and the
    // failure is still reported.
    void writeConsentFile (const juce::String& text)
    {
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (consentFile.replaceWithText (text));
    }

    // Both clocks move together, so a duration comes out the same whichever clock the controller
    // uses. For example, startSession, advance (42), then destruction gives "end 42".
    void advance (double seconds)
    {
        now += juce::RelativeTime::seconds (seconds);
        steadyNow += std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (seconds));
    }

    // Swaps in an empty log, so each check sees only what arrived since the previous take.
    std::vector<std::string> takeLog() { return std::exchange (delivered->log, {}); }

    const juce::File folder = trelvane::getUserSettingsDirectory().getChildFile ("Analytics");
    const juce::File consentFile = folder.getChildFile ("analytics.xml");
    juce::ValueTree tree { "Analytics" };
    // The test's own handle on the tree; the controller is given a separate Model over the same
    // tree, so changes made here reach it through the tree.
    Model consent { tree };
    std::shared_ptr<Delivered> delivered = std::make_shared<Delivered>();
    juce::Time now { 2026, 11, 12, 20, 0 };
    std::chrono::steady_clock::time_point steadyNow { std::chrono::hours (5) };
    std::unique_ptr<Controller> controller;
};

TEST (AnalyticsControllerPaths, TheFilesLiveInTheSettingsFoldersAnalyticsChild)
{
    const auto expected = trelvane::getUserSettingsDirectory().getChildFile ("Analytics");
    EXPECT_EQ (trelvane::getUserAnalyticsDirectory(), expected);
    EXPECT_EQ (trelvane::analytics::getCrashLogFile().getParentDirectory(), expected);
}

TEST (AnalyticsControllerSettings, ComeFromTheParametersAndAnAddressThatNeverResolves)
{
    // Fields in order: app key, app name, and no checksum salt, which the settings turn into an
    // empty string.
    Controller::CountlyParameters parameters { "0123456789abcdef0123456789abcdef01234567", "Name", std::nullopt };

    auto settings = trelvane::analytics::getCountlySettings (parameters);
    EXPECT_EQ (settings.appKey, parameters.appKey);
    EXPECT_EQ (settings.checksumSalt, "");
    EXPECT_FALSE (settings.suspended);
    EXPECT_EQ (settings.analyticsDirectory, trelvane::getUserAnalyticsDirectory());
    EXPECT_EQ (settings.serverUrl.getScheme(), "https");
    // The .invalid top-level name is reserved and never resolves, so default settings can never
    // reach a real server.
    EXPECT_TRUE (settings.serverUrl.getDomain().endsWith (".invalid")) << settings.serverUrl.toString (true);

    parameters.checksumSalt = "pepper";
    settings = trelvane::analytics::getCountlySettings (parameters);
    EXPECT_EQ (settings.checksumSalt, "pepper");
}

// A crash log is handed over even before the user answers, ahead of the closed gate, and its file
// is removed once taken.
TEST_F (AnalyticsController, FirstStartAsksNothingSendsNothingAndStillHandsOverACrashLog)
{
    const auto crashLog = trelvane::analytics::getCrashLogFile();
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (crashLog.replaceWithText ("{\"_name\": \"Segmentation fault\"}"));
    const testsupport::LogCapture log;

    makeController();

    EXPECT_EQ (consent.getConsent(), Consent::notAsked);
    EXPECT_TRUE (controller->isSuspended());
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "crash", "closed" }));
    ASSERT_EQ (delivered->crashLogs.size(), 1u);
    EXPECT_EQ (delivered->crashLogs.front()["_name"].toString(), "Segmentation fault");
    EXPECT_FALSE (crashLog.exists());
    EXPECT_EQ (log.linesContaining ("Last run crashed, uploading crash log: ").size(), 1u);

    // The window becomes active and inactive again.
    controller->startSession();
    // Suspended, so the window becoming active starts nothing and the end below has nothing to
    // end.
    EXPECT_FALSE (controller->isSessionRunning());
    controller->endSession();
    controller->addEvent (CountlyEvent ("dropped"));
    EXPECT_TRUE (takeLog().empty());
    EXPECT_FALSE (consentFile.exists()) << "nothing changed, so nothing is written";

    controller.reset();
    // No session ever ran, so destruction records no end, only the sender's deletion.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "deleted" }));
}

// What a crash, the user or another program left at the crash log's temporary name is cleared at
// start, so that the next crash finds the name free; a link goes, never its target.
TEST_F (AnalyticsController, AStartClearsTheCrashLogsTemporaryName)
{
    // The outside file sits beside the folder, so a link that was followed would show as changed
    // notes.
    const auto temporary = folder.getChildFile ("crash-log.json.partial");
    const auto outside = folder.getSiblingFile ("users-own-notes.txt");
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    struct Case
    {
        const char* what;
        std::function<bool()> make;
        bool keptAside;
    };
    // Only the folder is kept aside: it is moved to the ".unreadable" name instead of being
    // deleted. Every other kind of entry is simply gone after start.
    const std::vector<Case> cases {
        { "a file cut short", [&] { return temporary.replaceWithText ("{\"_name\": "); }, false },
        { "a named pipe", [&] { return ::mkfifo (path (temporary).c_str(), 0600) == 0; }, false },
        { "a link to a file outside the folder",
          [&] { return ::symlink (path (outside).c_str(), path (temporary).c_str()) == 0; }, false },
        { "a folder", [&] { return temporary.getChildFile ("inside").create().wasOk(); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (outside.replaceWithText ("notes"));
        ASSERT_TRUE (c.make());

        makeController();

        EXPECT_FALSE (testsupport::somethingIsAt (temporary));
        EXPECT_EQ (testsupport::somethingIsAt (temporary.getSiblingFile ("crash-log.json.partial.unreadable")),
                   c.keptAside);
        EXPECT_EQ (outside.loadFileAsString(), "notes");

        // Each case cleans up fully, including pipes and links, so the next case starts with the
        // temporary name free.
        controller.reset();
        testsupport::removeHostileFile (temporary);
        outside.deleteFile();
    }
}

// otherHandlesHear: whether the test's listener on the shared tree gets a call during start. It
// does only when the file's answer is put into the tree.
struct StartCase
{
    const char* what;
    std::optional<const char*> fileText;
    std::vector<std::string> arguments;
    Consent consent;
    bool suspended;
    bool otherHandlesHear;
};

void PrintTo (const StartCase& c, std::ostream* os)
{
    *os << c.what;
}

class AnalyticsControllerStart : public AnalyticsController, public ::testing::WithParamInterface<StartCase>
{
};

// Only a granted answer outside a test run opens the sender's gate; the file is read before the
// controller listens, so reading it never writes it back.
TEST_P (AnalyticsControllerStart, AppliesTheConsentOnceBeforeAnythingCanLeave)
{
    const auto& c = GetParam();

    if (c.fileText)
        writeConsentFile (*c.fileText);

    const testsupport::ScopedCommandLine commandLine (c.arguments);
    CountingListener page;
    consent.addListener (page);

    makeController();

    EXPECT_EQ (consent.getConsent(), c.consent);
    EXPECT_EQ (controller->isSuspended(), c.suspended);
    // A refusal also drops what the sender holds from earlier runs.
    const auto declined = c.consent == Consent::declined;
    // A declined start gives closed then discarded; any other start gives exactly one gate call.
    EXPECT_EQ (takeLog(), declined ? (std::vector<std::string> { "closed", "discarded" })
                                   : (std::vector<std::string> { c.suspended ? "closed" : "open" }));

    if (c.fileText)
        EXPECT_EQ (consentFile.loadFileAsString(), *c.fileText) << "the file is read, not written";
    else
        EXPECT_FALSE (consentFile.exists());

    // With no file, or in a test run, the tree is never changed at start, so the page hears
    // nothing.
    EXPECT_EQ (page.heard.size(), c.otherHandlesHear ? 1u : 0u) << "other handles hear what the file changed";

    // The window becomes active.
    controller->startSession();
    EXPECT_EQ (controller->isSessionRunning(), ! c.suspended);
    EXPECT_EQ (takeLog(), c.suspended ? std::vector<std::string> {} : std::vector<std::string> { "begin" });
}

// The " Yes " case shows that padded or worded answers are accepted as granted. The bypass case
// shows a granted file still ending up declined.
INSTANTIATE_TEST_SUITE_P (
    Cases, AnalyticsControllerStart,
    ::testing::Values (
        StartCase { "no file", std::nullopt, {}, Consent::notAsked, true, false },
        StartCase { "granted", grantedText, {}, Consent::granted, false, true },
        StartCase { "declined", declinedText, {}, Consent::declined, true, true },
        StartCase { "granted in another form",
                    "<Analytics><UserPreferences userConsentsToAnalytics=\" Yes \"/></Analytics>",
                    {},
                    Consent::granted,
                    false,
                    true },
        StartCase {
            "a test run never reads the file", grantedText, { "--test-analytics" }, Consent::notAsked, true, false },
        // The file is still read: the answer stays stored, it only never reads back.
        StartCase { "bypassed", grantedText, { "--bypass-analytics" }, Consent::declined, true, true }));

// The sender may send what it restored the moment its gate opens: the crash log must be waiting
// by then, so that it leads.
TEST_F (AnalyticsController, TheCrashLogIsHandedOverBeforeTheGateOpens)
{
    writeConsentFile (grantedText);
    ASSERT_TRUE (trelvane::analytics::getCrashLogFile().replaceWithText ("{\"_name\": \"Aborted\"}"));

    makeController();

    // Crash before open, so the restored queue cannot leave ahead of the crash log.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "crash", "open" }));
}

TEST_F (AnalyticsController, SessionsFollowTheWindowOnlyWhileConsentIsGranted)
{
    makeController();
    takeLog();

    // The window is active while the consent page is showing.
    controller->startSession();
    // The consent page is showing, so the window is active but not granted.
    EXPECT_FALSE (controller->isSessionRunning());

    advance (3);
    consent.setConsent (Consent::granted);
    // The 3 seconds before the grant do not count; the session's clock starts at the grant.
    EXPECT_TRUE (controller->isSessionRunning()) << "a grant begins the session at once";
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "open", "begin" }));
    EXPECT_EQ (consentFile.loadFileAsString(), grantedText);

    advance (20);
    controller->endSession();
    advance (100);
    controller->startSession();
    controller->startSession();
    advance (7);
    consent.setConsent (Consent::declined);
    EXPECT_FALSE (controller->isSessionRunning());
    // Trace: ended after 20 seconds gives "end 20"; the 100 idle seconds are never reported; two
    // starts give one begin; 7 seconds later the decline gives "end 7", then the gate closes and
    // the queue is dropped.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "end 20", "begin", "end 7", "closed", "discarded" }))
        << "the end is queued before the gate closes, which sends it off before what is left goes";
    EXPECT_EQ (consentFile.loadFileAsString(), declinedText);

    controller->startSession();
    controller->addEvent (CountlyEvent ("dropped"));
    controller->endSession();
    EXPECT_FALSE (controller->isSessionRunning());
    // While declined, window changes and events reach the sender not at all.
    EXPECT_TRUE (takeLog().empty());

    // Asked again later from the settings, while the window is not active: a grant begins anyway.
    consent.setConsent (Consent::granted);
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "open", "begin" }));
}

TEST_F (AnalyticsController, ATestRunStaysSuspendedYetWritesTheAnswer)
{
    const testsupport::ScopedCommandLine commandLine ({ "--test-analytics" });
    makeController();
    takeLog();

    // The grant is still stored in the file, but a test run keeps the gate closed, so only
    // "closed" is recorded.
    consent.setConsent (Consent::granted);
    controller->startSession();

    EXPECT_TRUE (controller->isSuspended());
    EXPECT_FALSE (controller->isSessionRunning());
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "closed" }));
    EXPECT_EQ (consentFile.loadFileAsString(), grantedText);
}

TEST_F (AnalyticsController, EventsAndUserPropertiesGoToTheSessionController)
{
    writeConsentFile (grantedText);
    makeController();
    takeLog();

    controller->addUserProperty ("cpu_model", "Test CPU");
    controller->addEvent (CountlyEvent ("clicked"));
    controller->addSingleFireEvent (CountlyEvent ("once"), "once");
    // Same key "once": the second event is dropped despite its different name.
    controller->addSingleFireEvent (CountlyEvent ("twice"), "once");

    EXPECT_EQ (takeLog(), (std::vector<std::string> { "event clicked", "event once" }));
}

TEST_F (AnalyticsController, DestructionEndsARunningSessionBeforeTheSenderGoes)
{
    writeConsentFile (grantedText);
    makeController();
    controller->startSession();
    advance (42);
    takeLog();

    controller.reset();

    // The end is delivered before the sender is destroyed, with the full 42 seconds.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "end 42", "deleted" }));
}

TEST_F (AnalyticsController, AnAnswerWrittenInOneRunIsTheNextRunsAnswer)
{
    makeController();
    consent.setConsent (Consent::granted);
    controller.reset();
    EXPECT_EQ (consentFile.loadFileAsString(), grantedText);

    // A fresh tree stands in for the next run; nextRun is a handle that shows what the new
    // controller loads into it.
    juce::ValueTree nextRunsTree { "Analytics" };
    const Model nextRun (nextRunsTree);
    takeLog();

    Controller::CountlyParameters parameters;
    controller = std::make_unique<Controller> (
        Model (nextRunsTree), parameters,
        [d = delivered] (const CountlyController::Settings&, CountlyUser&)
        { return std::make_unique<RecordingSender> (d); },
        CountlyController::Clock { [this] { return now; }, [this] { return steadyNow; } });

    EXPECT_EQ (nextRun.getConsent(), Consent::granted);
    // The gate opens from the stored answer, but no begin comes, since the window never became
    // active.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "open" }));
}

// Another process answers differently: every handle hears it once, the controller's twice (from the
// tree and from its own read), so it writes the file twice; reading those writes back changes
// nothing, so nothing goes round again.
TEST_F (AnalyticsController, AnEditFromOutsideIsPickedUpByTheObserver)
{
    writeConsentFile (grantedText);
    makeController();
    controller->startSession();
    advance (9);
    takeLog();

    // A second handle on the same tree, standing in for the settings page.
    Model other (tree);
    CountingListener page;
    CountingListener settings;
    consent.addListener (page);
    other.addListener (settings);

    ASSERT_TRUE (writeFromAnotherProcess (consentFile,
                                          "<Analytics><UserPreferences userConsentsToAnalytics=\"no\"/></Analytics>"));
    // Started after the outside write, so it counts only the controller's own rewrites.
    ReplacementCounter writes (folder, "analytics.xml");
    ASSERT_TRUE (writes.isWatching());

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return consent.getConsent() == Consent::declined; },
                                                   "the edit is picked up"));

    EXPECT_EQ (page.heard, (std::vector<Consent> { Consent::declined }));
    EXPECT_EQ (settings.heard, (std::vector<Consent> { Consent::declined }));
    // Each of the controller's two calls applies the suspension, and drops what is held.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "end 9", "closed", "discarded", "closed", "discarded" }));
    // One rewrite for each of the controller's two applications of the edit.
    EXPECT_EQ (writes.count(), 2);

    // Started after the writes, it has looked twice only once the controller's observer has looked
    // at least once since.
    TickingObserver later (consentFile);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return later.ticks >= 2; }, "two more looks at the file"));

    // Still 2 after further looks, so reading back its own writes triggered no further write.
    EXPECT_EQ (writes.count(), 2);
    EXPECT_EQ (page.heard.size(), 1u);
    EXPECT_EQ (settings.heard.size(), 1u);
    EXPECT_TRUE (takeLog().empty());

    // And back, from outside again.
    ASSERT_TRUE (writeFromAnotherProcess (consentFile, grantedText));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return consent.getConsent() == Consent::granted; },
                                                   "the second edit is picked up"));
    // The first call reopens the gate and begins a session, since the window is still active; the
    // second call only reopens.
    EXPECT_EQ (takeLog(), (std::vector<std::string> { "open", "begin", "open" }));
    EXPECT_EQ (settings.heard, (std::vector<Consent> { Consent::declined, Consent::granted }));
}

TEST_F (AnalyticsController, ATestRunsObserverNeverReadsTheFile)
{
    const testsupport::ScopedCommandLine commandLine ({ "--test-analytics" });
    writeConsentFile (declinedText);
    makeController();
    CountingListener page;
    consent.addListener (page);

    ASSERT_TRUE (consentFile.replaceWithText (grantedText));
    TickingObserver later (consentFile);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return later.ticks >= 2; }, "two looks at the file"));

    // Neither the declined file present at start nor the later granted edit is read, so the
    // consent stays at notAsked.
    EXPECT_EQ (consent.getConsent(), Consent::notAsked);
    EXPECT_TRUE (page.heard.empty());
}

} // namespace
