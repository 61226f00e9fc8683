#include <trelvane/analytics/Controller.h>
#include <trelvane/analytics/CountlyDestination.h>
#include <trelvane/analytics/ReadMark.h>

#include <testsupport/Limits.h>
#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{

using namespace trelvane::analytics;

constexpr auto appKey = "0123456789abcdef0123456789abcdef01234567";

AnalyticsEntry namedEvent (const juce::String& name)
{
    AnalyticsEntry entry;
    entry.name = name;
    entry.eventType = entryType::customEvent;
    entry.timestamp = 1700000000;
    entry.userID = "user-1";
    return entry;
}

std::string describeStatus (int status)
{
    if (WIFSIGNALED (status))
        return "ended by signal " + std::to_string (WTERMSIG (status)) + " (" + ::strsignal (WTERMSIG (status)) + ")";
    if (WIFEXITED (status))
        return "exited with code " + std::to_string (WEXITSTATUS (status));
    return "status " + std::to_string (status);
}

std::string endedBySignal (int signalNumber)
{
    return describeStatus (W_EXITCODE (0, signalNumber));
}

/** The run of the helper program whose sender ends while it reads events.json, its output on a pipe.
    Killed and reaped when the test ends, whatever failed on the way. */
class RunEndedWhileReading
{
public:
    explicit RunEndedWhileReading (const char* mode)
    {
        int ends[2];

        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return;

        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init (&actions);
        ::posix_spawn_file_actions_adddup2 (&actions, ends[1], STDOUT_FILENO);

        char program[] = KALMORA_ANALYTICS_RUN_ENDED_WHILE_READING;
        std::string modeText = mode;
        char* arguments[] = { program, modeText.data(), nullptr };

        if (::posix_spawn (&child, program, &actions, nullptr, arguments, environ) != 0)
            child = -1;

        ::posix_spawn_file_actions_destroy (&actions);
        ::close (ends[1]);
        output = ends[0];
    }

    ~RunEndedWhileReading()
    {
        if (child > 0)
        {
            ::kill (child, SIGKILL);
            reap();
        }

        if (output >= 0)
            ::close (output);
    }

    RunEndedWhileReading (const RunEndedWhileReading&) = delete;
    RunEndedWhileReading& operator= (const RunEndedWhileReading&) = delete;

    /** Blocks until the run says its reader runs: by then the sender has begun the read. */
    ::testing::AssertionResult awaitReading()
    {
        if (child <= 0)
            return ::testing::AssertionFailure() << "the run did not start";

        std::string said;

        while (said.find ("reading\n") == std::string::npos)
        {
            char byte = 0;

            if (! awaitOutput() || ::read (output, &byte, 1) != 1)
                return ::testing::AssertionFailure() << "the run ended or went silent first: \"" << said << "\"";

            said += byte;
        }

        return ::testing::AssertionSuccess();
    }

    /** How the run ended: its output closes when it does. */
    std::string awaitEnd()
    {
        for (char byte = 0; awaitOutput() && ::read (output, &byte, 1) == 1;)
        {
        }

        if (child <= 0)
            return "not started";

        ::kill (child, SIGKILL);
        return describeStatus (reap());
    }

    void kill() const { ::kill (child, SIGKILL); }

private:
    /** False when nothing came within the limit. */
    bool awaitOutput() const
    {
        const auto limit = static_cast<int> (testsupport::scaled (std::chrono::seconds (20)).count());
        pollfd entry { output, POLLIN, 0 };
        int ready = 0;

        do
            ready = ::poll (&entry, 1, limit);
        while (ready < 0 && errno == EINTR);

        return ready > 0;
    }

    int reap()
    {
        int status = 0;

        while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }

        child = -1;
        return status;
    }

    pid_t child = -1;
    int output = -1;
};

/** The user's analytics folder, as the application and the helper run use it, with an events.json of
    three entries; the next start is a sender on it with the product's own reader. */
class ReadMarkTest : public ::testing::Test
{
protected:
    void SetUp() override { prepareFolder(); }

    void TearDown() override { folder.deleteRecursively(); }

    /** Anew for each case of a table. */
    void prepareFolder()
    {
        folder.deleteRecursively();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (
            saveEventQueueToFile (
                std::deque<AnalyticsEntry> { namedEvent ("e0"), namedEvent ("e1"), namedEvent ("e2") }, eventsFile)
                .wasOk());
        eventsText = eventsFile.loadFileAsString().toStdString();
        ASSERT_FALSE (eventsText.empty());
    }

    /** A start: a sender with the gate closed, so nothing leaves. */
    std::unique_ptr<CountlyDestination> start (CountlyDestination::EventsReader reader = {})
    {
        return std::make_unique<CountlyDestination> (
            folder, user, appKey, juce::URL ("http://127.0.0.1:9/"), juce::String(),
            CountlyDestination::defaultBatchPeriodMilliseconds, CountlyDestination::defaultRequestTimeoutMilliseconds,
            EventQueue::defaultBound, CountlyDestination::EventsWriter(), std::move (reader));
    }

    std::vector<std::string> savedNames() const
    {
        EventQueue saved (std::numeric_limits<std::size_t>::max());
        readEventsFile (eventsFile, saved);
        std::vector<std::string> names;
        for (const auto& entry : saved.snapshot())
            names.push_back (entry->name.toStdString());
        return names;
    }

    /** What a start restored shows in the file once it logs one entry: the sender writes only after
        the restore, the restored entries first. */
    ::testing::AssertionResult restoredThenLogged (CountlyDestination& sender, const juce::String& logged,
                                                   std::vector<std::string> restored)
    {
        sender.logEvent (namedEvent (logged));
        restored.push_back (logged.toStdString());
        return testsupport::runMessageLoopUntil ([&] { return savedNames() == restored; }, "events.json is written");
    }

    /** The names in the folder, events.json left out. */
    std::vector<std::string> namesBeside() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator (folder.getFullPathName().toStdString()))
            if (entry.path().filename() != "events.json")
                names.push_back (entry.path().filename().string());
        std::sort (names.begin(), names.end());
        return names;
    }

    const juce::File folder = trelvane::getUserAnalyticsDirectory();
    const juce::File eventsFile = folder.getChildFile ("events.json");
    const juce::File keptFile = folder.getChildFile ("events.json.unreadable");
    const juce::File crashLogFile = folder.getChildFile ("crash-log.json");
    std::string eventsText; // ASCII, as the writer escapes every other character
    CountlyUser user { folder };
};

// The reader crashes on the file: the next start keeps it aside with the bytes it held, says so and
// why, and starts empty; the start after it reads as usual. The crash handler marks the crash before
// it writes its log, so a log that cannot be written changes nothing.
TEST_F (ReadMarkTest, aCrashWhileReadingCostsOneStartAndKeepsTheFileAside)
{
    struct Case
    {
        const char* what;
        bool logWritable;
    };

    for (const auto& c :
         { Case { "the crash log is written", true }, Case { "the crash log cannot be written", false } })
    {
        SCOPED_TRACE (c.what);
        prepareFolder();
        ASSERT_FALSE (HasFatalFailure());
        const auto crashLogTemporary = folder.getChildFile ("crash-log.json.partial");
        if (! c.logWritable)
        {
            ASSERT_TRUE (crashLogTemporary.getChildFile ("inside").create().wasOk());
        }

        {
            RunEndedWhileReading run ("crash");
            ASSERT_TRUE (run.awaitReading());
            ASSERT_EQ (run.awaitEnd(), endedBySignal (SIGSEGV));
        }
        EXPECT_EQ (crashLogFile.existsAsFile(), c.logWritable);
        crashLogTemporary.deleteRecursively();

        testsupport::LogCapture log;
        {
            auto sender = start();
            ASSERT_TRUE (restoredThenLogged (*sender, "after", {}));
        }

        EXPECT_EQ (keptFile.loadFileAsString().toStdString(), eventsText);
        const auto lines = log.linesContaining ("kept as " + keptFile.getFullPathName().toStdString());
        ASSERT_EQ (lines.size(), 1u);
        EXPECT_NE (lines[0].find (eventsFile.getFullPathName().toStdString()), std::string::npos) << lines[0];
        EXPECT_NE (lines[0].find ("crashed while reading"), std::string::npos) << lines[0];

        // The start after it: read as usual, nothing more kept aside.
        log.clear();
        {
            auto sender = start();
            ASSERT_TRUE (restoredThenLogged (*sender, "later", { "after" }));
        }
        EXPECT_TRUE (log.linesContaining ("kept as").empty());
        EXPECT_FALSE (folder.getChildFile ("events.json.unreadable-2").exists());
    }
}

// A kill during the read is no crash: the next start reads the file again and has every entry, also
// when a crash log of an earlier run is still waiting to be sent.
TEST_F (ReadMarkTest, aKillWhileReadingLosesNothing)
{
    for (const auto earlierCrashLog : { false, true })
    {
        SCOPED_TRACE (earlierCrashLog ? "a crash log kept from an earlier run" : "no crash log");
        prepareFolder();
        ASSERT_FALSE (HasFatalFailure());
        if (earlierCrashLog)
        {
            ASSERT_TRUE (crashLogFile.replaceWithText ("{\r\n  \"_name\": \"Aborted\",\r\n  \"_run\": 5\r\n}"));
        }

        {
            RunEndedWhileReading run ("hold");
            ASSERT_TRUE (run.awaitReading());
            run.kill();
            ASSERT_EQ (run.awaitEnd(), endedBySignal (SIGKILL));
        }

        testsupport::LogCapture log;
        {
            auto sender = start();
            ASSERT_TRUE (restoredThenLogged (*sender, "after", { "e0", "e1", "e2" }));
        }
        EXPECT_TRUE (log.linesContaining ("kept as").empty());
        EXPECT_FALSE (keptFile.exists());
    }
}

// A crash the handler never sees (a stack overflow leaves it no room) ends the run as a kill does;
// a second such end in a row is taken as a crash, so that even that file costs two starts, not all.
TEST_F (ReadMarkTest, twoRunsInARowEndedWhileReadingKeepTheFileAside)
{
    for (int i = 0; i < 2; ++i)
    {
        RunEndedWhileReading run ("hold");
        ASSERT_TRUE (run.awaitReading());
        run.kill();
        ASSERT_EQ (run.awaitEnd(), endedBySignal (SIGKILL));
    }

    testsupport::LogCapture log;
    {
        auto sender = start();
        ASSERT_TRUE (restoredThenLogged (*sender, "after", {}));
    }

    EXPECT_EQ (keptFile.loadFileAsString().toStdString(), eventsText);
    const auto lines = log.linesContaining ("kept as " + keptFile.getFullPathName().toStdString());
    ASSERT_EQ (lines.size(), 1u);
    EXPECT_NE (lines[0].find ("runs ended while reading"), std::string::npos) << lines[0];
}

// The mark stands while the file is read and goes with the read, whatever came of it.
TEST_F (ReadMarkTest, theMarkStandsOnlyWhileTheFileIsRead)
{
    enum class Outcome
    {
        read,
        refused,
        unparsable,
        givenUp
    };
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
        Outcome outcome;
    };
    const std::vector<Case> cases {
        { "a file read", [] (const juce::File&) {}, Outcome::read },
        { "a file refused unread, over the cap",
          [] (const juce::File& file)
          { std::filesystem::resize_file (file.getFullPathName().toStdString(), maximumEventsFileSize + 1); },
          Outcome::refused },
        { "a file that does not parse", [] (const juce::File& file) { file.replaceWithText ("{ \"events\": [ {"); },
          Outcome::unparsable },
        { "a read given up by a quit", [] (const juce::File&) {}, Outcome::givenUp },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        prepareFolder();
        ASSERT_FALSE (HasFatalFailure());
        c.make (eventsFile);
        const auto before = namesBeside();

        std::promise<void> reading;
        std::vector<std::string> besideWhileReading;
        std::optional<Outcome> outcome;
        auto sender = start (
            [&] (const juce::File& file, EventQueue& queue, const std::function<bool()>& keepReading)
            {
                besideWhileReading = namesBeside();
                reading.set_value();

                // The quit says so through keepReading, which the reader asks before each block.
                if (c.outcome == Outcome::givenUp)
                    for (const auto limit =
                             std::chrono::steady_clock::now() + testsupport::scaled (std::chrono::seconds (20));
                         keepReading() && std::chrono::steady_clock::now() < limit;)
                        std::this_thread::yield();

                const auto read = restoreEventQueueFromFile (file, queue, keepReading);
                outcome = read.abandoned         ? Outcome::givenUp
                          : read.refused         ? Outcome::refused
                          : read.result.failed() ? Outcome::unparsable
                                                 : Outcome::read;
                return read;
            });
        ASSERT_EQ (reading.get_future().wait_for (testsupport::scaled (std::chrono::seconds (20))),
                   std::future_status::ready);
        if (c.outcome != Outcome::givenUp)
        {
            ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return namesBeside() == before; }, "the mark goes"));
        }
        sender.reset();

        EXPECT_EQ (outcome, c.outcome);
        auto expectedWhileReading = before;
        expectedWhileReading.push_back (getReadMark (eventsFile).getFileName().toStdString());
        std::sort (expectedWhileReading.begin(), expectedWhileReading.end());
        EXPECT_EQ (besideWhileReading, expectedWhileReading);
        EXPECT_EQ (namesBeside(), before);
    }
}

// A mark that cannot be written leaves the read as it was: a name taken by a folder (which no call
// may clear) stands for a folder that cannot be written, which the tests' user cannot make.
TEST_F (ReadMarkTest, aMarkThatCannotBeWrittenLeavesTheReadAsItWas)
{
    ASSERT_TRUE (getReadMark (eventsFile).getChildFile ("inside").create().wasOk());

    testsupport::LogCapture log;
    {
        auto sender = start();
        ASSERT_TRUE (restoredThenLogged (*sender, "after", { "e0", "e1", "e2" }));
    }
    // And again: the folder there is no mark of an unfinished read.
    {
        auto sender = start();
        ASSERT_TRUE (restoredThenLogged (*sender, "later", { "e0", "e1", "e2", "after" }));
    }
    EXPECT_TRUE (log.linesContaining ("kept as").empty());
    EXPECT_TRUE (getReadMark (eventsFile).getChildFile ("inside").existsAsFile());
}

} // namespace
