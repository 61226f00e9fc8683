#include <testsupport/LogCapture.h>
#include <trelvane/JsonDocument.h>
#include <trelvane/Project.h>
#include <trelvane/analytics/CrashLog.h>

#include <juce_analytics/juce_analytics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "AnalyticsTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <functional>
#include <optional>

#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define CRASH_LOG_TESTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define CRASH_LOG_TESTS_SANITIZED 1
#endif
#endif

namespace
{

using analyticsTest::memberNames;

namespace analytics = trelvane::analytics;

const std::vector<std::string> memberOrder { "_app_version", "_os",        "_os_version", "_device", "_cpu",
                                             "_resolution",  "_name",      "_nonFatal",   "_error",  "_run" };


std::string systemSignalText (int signalNumber)
{
    return ::strsignal (signalNumber);
}

/** How a child ended, in words, so that a failure says more than a status number. */
std::string describeStatus (int status)
{
    if (WIFSIGNALED (status))
        return "ended by signal " + std::to_string (WTERMSIG (status)) + " (" + systemSignalText (WTERMSIG (status))
               + ")";
    if (WIFEXITED (status))
        return "exited with code " + std::to_string (WEXITSTATUS (status));
    return "status " + std::to_string (status);
}

std::string endedBySignal (int signalNumber)
{
    return describeStatus (W_EXITCODE (0, signalNumber));
}

/** Waits for the child without a time limit of its own: every child arms an alarm that ends it
    should it hang. */
int waitForChild (pid_t child)
{
    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return status;
}

// Long enough for any machine, short enough that a hanging handler fails the test rather than the run.
constexpr unsigned childTimeLimitSeconds = 30;

/** How the child ended, when it ended within the time; none (and the child killed) when it did not.
    Waits on the child's process descriptor, so the wait ends the moment the child does. */
std::optional<int> waitForChildWithin (pid_t child, int milliseconds)
{
    const auto descriptor = static_cast<int> (::syscall (SYS_pidfd_open, child, 0));
    if (descriptor < 0)
    {
        ADD_FAILURE() << "no process descriptor for the child: " << std::strerror (errno);
        ::kill (child, SIGKILL);
        waitForChild (child);
        return std::nullopt;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    int ready = 0;
    for (;;)
    {
        const auto left = static_cast<int> (deadline - juce::Time::getMillisecondCounterHiRes());
        pollfd entry { descriptor, POLLIN, 0 };
        ready = ::poll (&entry, 1, std::max (left, 0));
        if (ready >= 0 || errno != EINTR)
            break;
    }
    ::close (descriptor);

    if (ready <= 0)
    {
        ::kill (child, SIGKILL);
        waitForChild (child);
        return std::nullopt;
    }
    return waitForChild (child);
}

class CrashLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (analytics::getCrashLogFile().getParentDirectory().createDirectory());
        analytics::getCrashLogFile().deleteFile();
        analytics::prepareCrashLog();
    }

    void TearDown() override { analytics::getCrashLogFile().deleteFile(); }

    static juce::var readCrashLog()
    {
        const trelvane::JsonDocument document (analytics::getCrashLogFile());
        EXPECT_TRUE (document.parsedCorrectly()) << document.getParseResult().getErrorMessage();
        return document.getDocumentElement().getElement();
    }

    /** Forks a child that installs the crash handler as the application does at start-up and runs the
        given crash; returns how it ended. */
    template <typename Crash>
    static int runCrashingChild (Crash crash)
    {
        const auto child = ::fork();
        if (child == 0)
        {
            ::alarm (childTimeLimitSeconds);
            analytics::installCrashHandler();
            crash();
            ::_exit (3);
        }
        return waitForChild (child);
    }
};

TEST_F (CrashLogTest, HoldsTheTenMembersInOrderAsTheDocumentWriterWritesThem)
{
    analytics::detail::writeCrashLog (SIGSEGV, 2999);

    const auto crashLog = readCrashLog();
    EXPECT_EQ (memberNames (crashLog), memberOrder);

    const auto osName = juce::SystemStats::getOperatingSystemName();
    juce::String resolution;
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        resolution = juce::String (display->totalArea.getWidth()) + "x" + juce::String (display->totalArea.getHeight());

    EXPECT_EQ (crashLog["_app_version"].toString(), trelvane::getProjectVersion());
    EXPECT_EQ (crashLog["_os"].toString(), osName.upToLastOccurrenceOf (" ", false, false));
    EXPECT_EQ (crashLog["_os_version"].toString(), osName.fromLastOccurrenceOf (" ", false, false));
    EXPECT_EQ (crashLog["_device"].toString(), juce::SystemStats::getDeviceDescription());
    EXPECT_EQ (crashLog["_cpu"].toString(), juce::SystemStats::getCpuModel());
    EXPECT_EQ (crashLog["_resolution"].toString(), resolution);
    EXPECT_EQ (crashLog["_name"].toString().toStdString(), systemSignalText (SIGSEGV));
    EXPECT_TRUE (crashLog["_nonFatal"].isBool());
    EXPECT_FALSE (static_cast<bool> (crashLog["_nonFatal"]));
    EXPECT_TRUE (crashLog["_run"].isInt() || crashLog["_run"].isInt64());
    EXPECT_EQ (static_cast<juce::int64> (crashLog["_run"]), 2);

    // The framework's backtrace text: symbolised frames, each ending in CR LF, this test among them.
    const auto backtrace = crashLog["_error"].toString();
    EXPECT_TRUE (backtrace.endsWith ("\r\n")) << backtrace;
    EXPECT_GE (juce::StringArray::fromLines (backtrace.trimEnd()).size(), 3) << backtrace;
    EXPECT_TRUE (backtrace.contains ("trelvane_analytics_crash_log_tests")) << backtrace;

    // The same bytes as the document writer gives for the same object.
    const auto rewritten = analytics::getCrashLogFile().getSiblingFile ("rewritten.json");
    ASSERT_TRUE (trelvane::JsonDocument (trelvane::JsonElement (crashLog)).write (rewritten).wasOk());
    juce::MemoryBlock expected, written;
    ASSERT_TRUE (rewritten.loadFileAsData (expected));
    ASSERT_TRUE (analytics::getCrashLogFile().loadFileAsData (written));
    rewritten.deleteFile();
    EXPECT_EQ (written.toString(), expected.toString());
}

TEST_F (CrashLogTest, NamesTheSignalAndCountsWholeSeconds)
{
    struct Case
    {
        int signalNumber;
        juce::int64 milliseconds;
        std::string name;
        juce::int64 run;
    };
    const std::vector<Case> cases {
        { SIGSEGV, 0, systemSignalText (SIGSEGV), 0 },
        { SIGABRT, 999, systemSignalText (SIGABRT), 0 },
        { SIGFPE, 1000, systemSignalText (SIGFPE), 1 },
        { SIGILL, 61'999, systemSignalText (SIGILL), 61 },
        { SIGBUS, 86'400'000'123, systemSignalText (SIGBUS), 86'400'000 },
        { SIGSYS, 5000, systemSignalText (SIGSYS), 5 },
        { NSIG + 3, 0, "Unknown error type", 0 },
        { -1, 0, "Unknown error type", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.signalNumber);
        analytics::detail::writeCrashLog (c.signalNumber, c.milliseconds);
        const auto crashLog = readCrashLog();
        EXPECT_EQ (crashLog["_name"].toString().toStdString(), c.name);
        EXPECT_EQ (static_cast<juce::int64> (crashLog["_run"]), c.run);

        if (c.signalNumber > 0 && c.signalNumber < NSIG)
        {
            const auto data = reinterpret_cast<void*> (juce::pointer_sized_int { c.signalNumber });
            EXPECT_EQ (trelvane::parseCrashHandlerData (data).toStdString(), c.name);
        }
    }
}

TEST_F (CrashLogTest, NothingIsWrittenWithoutTheAnalyticsFolder)
{
    const auto folder = analytics::getCrashLogFile().getParentDirectory();
    ASSERT_TRUE (folder.deleteRecursively());

    analytics::writeCrashLog (reinterpret_cast<void*> (juce::pointer_sized_int { SIGSEGV }));

    EXPECT_FALSE (folder.exists());
}

TEST_F (CrashLogTest, ChildRaisingSigsegvEndsByItAndLeavesTheLog)
{
    const auto before = juce::Time::getCurrentTime();
    const auto status = runCrashingChild ([] { ::raise (SIGSEGV); });
    const auto after = juce::Time::getCurrentTime();

    ASSERT_EQ (describeStatus (status), endedBySignal (SIGSEGV));

    const auto crashLog = readCrashLog();
    EXPECT_EQ (memberNames (crashLog), memberOrder);
    EXPECT_EQ (crashLog["_name"].toString().toStdString(), systemSignalText (SIGSEGV));
    EXPECT_FALSE (static_cast<bool> (crashLog["_nonFatal"]));
    EXPECT_TRUE (crashLog["_error"].toString().contains ("trelvane_analytics_crash_log_tests"));

    // Counted from the start of the process, which came before this test.
    const auto run = static_cast<juce::int64> (crashLog["_run"]);
    EXPECT_GE (run, (before - analytics::detail::startTime).inMilliseconds() / 1000);
    EXPECT_LE (run, (after - analytics::detail::startTime).inMilliseconds() / 1000);
}

TEST_F (CrashLogTest, ChildAbortingEndsByTheAbortSignal)
{
    const auto status = runCrashingChild ([] { std::abort(); });

    ASSERT_EQ (describeStatus (status), endedBySignal (SIGABRT));
    EXPECT_EQ (readCrashLog()["_name"].toString().toStdString(), systemSignalText (SIGABRT));
}

// A crash inside the handler, or a disk that fills, while the log is being written: the earlier,
// complete log stays as it was. The file size limit stands in for both: past it a write either ends
// the process (SIGXFSZ) or fails.
TEST_F (CrashLogTest, AnInterruptedWriteKeepsTheEarlierLogWhole)
{
    struct Case
    {
        const char* what;
        bool signalIgnored;
        std::string ending;
    };
    const std::vector<Case> cases {
        { "the process dies half-way", false, endedBySignal (SIGXFSZ) },
        { "the write fails half-way", true, describeStatus (W_EXITCODE (0, 0)) },
    };
    const std::string earlier = "{\r\n  \"_name\": \"Aborted\",\r\n  \"_run\": 5\r\n}";

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (analytics::getCrashLogFile().replaceWithText (earlier));

        const auto child = ::fork();
        if (child == 0)
        {
            ::alarm (childTimeLimitSeconds);
            if (c.signalIgnored)
                ::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { 200, 200 };
            ::setrlimit (RLIMIT_FSIZE, &limit);
            analytics::writeCrashLog (reinterpret_cast<void*> (juce::pointer_sized_int { SIGSEGV }));
            ::_exit (0);
        }

        ASSERT_EQ (describeStatus (waitForChild (child)), c.ending);
        EXPECT_EQ (analytics::getCrashLogFile().loadFileAsString().toStdString(), earlier);
    }

    // Without the limit the next crash replaces it as usual.
    analytics::detail::writeCrashLog (SIGBUS, 0);
    EXPECT_EQ (readCrashLog()["_name"].toString().toStdString(), systemSignalText (SIGBUS));
}

// What may sit at the temporary name when the crash comes, left by the user, another program or an
// earlier crash: the handler neither waits on it nor writes through it, and the process ends by its
// signal within seconds. A folder there cannot be cleared inside a signal handler: the earlier log stays.
TEST_F (CrashLogTest, WhateverIsAtTheTemporaryNameNeitherHoldsTheCrashNorTakesTheLog)
{
    const auto temporary = analytics::getCrashLogFile().getSiblingFile ("crash-log.json.partial");
    const auto outside = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("users-own-notes", ".txt");
    const auto nowhere = outside.getSiblingFile (outside.getFileNameWithoutExtension() + "-gone");
    const std::string outsideText = "the user's own notes";
    const std::string earlier = "{\r\n  \"_name\": \"Aborted\",\r\n  \"_run\": 5\r\n}";

    struct Case
    {
        const char* what;
        std::function<bool()> make;
        bool logWritten;
    };
    const auto path = [] (const juce::File& f) { return f.getFullPathName().toStdString(); };
    const std::vector<Case> cases {
        { "a named pipe", [&] { return ::mkfifo (path (temporary).c_str(), 0600) == 0; }, true },
        { "a link to a file outside the folder",
          [&] { return ::symlink (path (outside).c_str(), path (temporary).c_str()) == 0; }, true },
        { "a link to nothing",
          [&] { return ::symlink (path (nowhere).c_str(), path (temporary).c_str()) == 0; },
          true },
        { "a file left by an earlier crash", [&] { return temporary.replaceWithText ("{\"_name\": "); }, true },
        { "a folder", [&] { return temporary.getChildFile ("inside").create().wasOk(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (outside.replaceWithText (outsideText));
        ASSERT_TRUE (analytics::getCrashLogFile().replaceWithText (earlier));
        ASSERT_TRUE (c.make());

        const auto child = ::fork();
        if (child == 0)
        {
            ::alarm (childTimeLimitSeconds);
            analytics::installCrashHandler();
            ::raise (SIGSEGV);
            ::_exit (3);
        }
        const auto status = waitForChildWithin (child, 10'000);

        EXPECT_TRUE (status.has_value()) << "the crashed process did not end";
        EXPECT_EQ (describeStatus (status.value_or (0)), endedBySignal (SIGSEGV));
        EXPECT_EQ (outside.loadFileAsString().toStdString(), outsideText);
        EXPECT_FALSE (nowhere.exists());
        EXPECT_FALSE (analytics::getCrashLogFile().isSymbolicLink());
        if (c.logWritten)
        {
            EXPECT_EQ (readCrashLog()["_name"].toString().toStdString(), systemSignalText (SIGSEGV));
        }
        else
        {
            EXPECT_EQ (analytics::getCrashLogFile().loadFileAsString().toStdString(), earlier);
        }

        ::unlink (path (temporary).c_str());
        temporary.deleteRecursively();
        nowhere.deleteFile();
    }
    outside.deleteFile();
}

#if ! defined(CRASH_LOG_TESTS_SANITIZED)
// The system allocator prints its statistics while it holds its main lock; a stream whose writes
// crash thus crashes inside the allocator. A handler that allocated would wait for that lock forever.
ssize_t crashingWrite (void*, const char*, size_t size)
{
    ::raise (SIGSEGV);
    return static_cast<ssize_t> (size);
}

void crashInsideTheAllocator()
{
    // A second thread, so that the allocator takes its locks at all.
    int wakeUp[2];
    if (::pipe (wakeUp) != 0)
        ::_exit (4);
    pthread_t sleeper;
    ::pthread_create (
        &sleeper, nullptr,
        [] (void* readEnd) -> void*
        {
            char byte;
            [[maybe_unused]] const auto ignored = ::read (*static_cast<int*> (readEnd), &byte, 1);
            return nullptr;
        },
        &wakeUp[0]);

    cookie_io_functions_t functions {};
    functions.write = crashingWrite;
    auto* stream = ::fopencookie (nullptr, "w", functions);
    ::setvbuf (stream, nullptr, _IONBF, 0);
    stderr = stream;
    ::malloc_stats();
}

TEST_F (CrashLogTest, CrashInsideTheAllocatorStillWritesTheLogAndEnds)
{
    const auto status = runCrashingChild (crashInsideTheAllocator);

    ASSERT_EQ (describeStatus (status), endedBySignal (SIGSEGV));
    EXPECT_EQ (memberNames (readCrashLog()), memberOrder);
}
#endif

//==============================================================================
class RecordingReceiver : public analytics::CrashLogReceiver
{
public:
    void addCrashEvent (const trelvane::JsonElement& crashLog) override { received.push_back (crashLog.getElement()); }

    std::vector<juce::var> received;
};

class HandOverTest : public CrashLogTest
{
protected:
    juce::File file = analytics::getCrashLogFile();
    testsupport::LogCapture log;
};

TEST_F (HandOverTest, ParsedLogIsLoggedHandedToEveryReceiverAndDeleted)
{
    struct Case
    {
        const char* what;
        std::string text;
        juce::var handedOver;
    };
    const juce::var object = juce::JSON::parse (R"({"_name": "Segmentation fault", "_run": 12})");
    const std::vector<Case> cases {
        { "an object", R"({"_name": "Segmentation fault", "_run": 12})", object },
        { "an empty file", "", juce::var() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        log.clear();
        ASSERT_TRUE (file.replaceWithText (c.text));
        RecordingReceiver first, second;

        analytics::handOverCrashLog (file, { &first, &second });

        EXPECT_EQ (log.linesContaining ("Last run crashed, uploading crash log: "),
                   std::vector<std::string> { "Last run crashed, uploading crash log: " });
        if (! c.text.empty())
        {
            EXPECT_EQ (log.linesContaining (c.text), std::vector<std::string> { c.text });
        }
        for (const auto* receiver : { &first, &second })
        {
            ASSERT_EQ (receiver->received.size(), 1u);
            EXPECT_TRUE (juce::JSON::toString (receiver->received.front()) == juce::JSON::toString (c.handedOver));
        }
        EXPECT_FALSE (file.exists());
    }
}

// Reported at the start that finds it, then kept aside: the next start does not report it again.
TEST_F (HandOverTest, LogThatDoesNotParseIsReportedOnceAndKeptAside)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases {
        { "cut short", R"({"_name": "Segmentation fault", "_run": )" },
        // Valid JSON, but far more than any crash log of ours.
        { "over a mebibyte", "{\"_error\": \"" + std::string (1100 * 1024, 'x') + "\"}" },
    };
    const auto aside = file.getSiblingFile ("crash-log.unreadable.json");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        log.clear();
        ASSERT_TRUE (file.replaceWithText (c.text));
        RecordingReceiver receiver;

        for (int start = 1; start <= 2; ++start)
        {
            analytics::handOverCrashLog (file, { &receiver });

            EXPECT_EQ (log.linesContaining ("Failed to parse crash log properly... ").size(), 1u);
            EXPECT_TRUE (log.linesContaining ("Last run crashed").empty());
            EXPECT_TRUE (receiver.received.empty());
            EXPECT_FALSE (file.exists());
        }

        EXPECT_TRUE (aside.loadFileAsString().toStdString() == c.text);
    }
}

// A log of a sensible size is handed over whole, but the application log gets only its beginning.
TEST_F (HandOverTest, ALongLogIsCutInTheApplicationLog)
{
    const std::string backtrace (200 * 1024, 'f');
    const std::string text = "{\"_name\": \"Aborted\", \"_error\": \"" + backtrace + "\"}";
    ASSERT_TRUE (file.replaceWithText (text));
    RecordingReceiver receiver;

    analytics::handOverCrashLog (file, { &receiver });

    EXPECT_EQ (log.linesContaining ("Last run crashed, uploading crash log: ").size(), 1u);
    const auto copied = log.linesContaining ("{\"_name\": \"Aborted\"");
    ASSERT_EQ (copied.size(), 1u);
    EXPECT_LE (copied.front().size(), 32u * 1024u);
    ASSERT_EQ (receiver.received.size(), 1u);
    EXPECT_EQ (receiver.received.front()["_error"].toString().length(), static_cast<int> (backtrace.size()));
}

// What a crash log's name may hold that is no file: read as it is, a pipe would hang every start.
TEST_F (HandOverTest, APipeInPlaceOfTheLogIsRefusedAtOnceAndMovedAside)
{
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    RecordingReceiver receiver;

    analytics::handOverCrashLog (file, { &receiver });

    EXPECT_EQ (log.linesContaining ("Failed to parse crash log properly... ").size(), 1u);
    EXPECT_TRUE (receiver.received.empty());
    EXPECT_FALSE (file.exists());
}

TEST_F (HandOverTest, NoFileNoWord)
{
    RecordingReceiver receiver;

    analytics::handOverCrashLog (file, { &receiver });

    EXPECT_TRUE (log.linesContaining ("crash log").empty());
    EXPECT_TRUE (receiver.received.empty());
}

/** A sender stand-in among the framework's analytics destinations. */
class ReceivingDestination : public juce::AnalyticsDestination, public RecordingReceiver
{
public:
    void logEvent (const AnalyticsEvent&) override {}
};

class OtherDestination : public juce::AnalyticsDestination
{
public:
    void logEvent (const AnalyticsEvent&) override {}
};

TEST_F (HandOverTest, ReachesTheReceiversAmongTheAnalyticsDestinations)
{
    auto& destinations = juce::Analytics::getInstance()->getDestinations();
    auto* receiving = new ReceivingDestination();
    juce::Analytics::getInstance()->addDestination (new OtherDestination());
    juce::Analytics::getInstance()->addDestination (receiving);
    ASSERT_TRUE (file.replaceWithText (R"({"_run": 3})"));

    analytics::handOverCrashLog (file);

    ASSERT_EQ (receiving->received.size(), 1u);
    EXPECT_EQ (static_cast<int> (receiving->received.front()["_run"]), 3);
    EXPECT_FALSE (file.exists());
    destinations.clear();
}

} // namespace
