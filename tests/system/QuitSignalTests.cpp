// The system's requests to end the emulated application: SIGTERM (logout, shutdown, kill), SIGHUP (its
// terminal closed), SIGINT (Ctrl-C), and the display's loss (the X server gone), alone and as Linux
// sends them together: SIGTERM to the application and its X server at once at the end of a session,
// SIGHUP after it, and the two hang-ups of a closed terminal. Each runs the close button's quit, with
// the consent granted: the session's end is logged and what was not sent is kept, and a restore of a
// long events.json still under way is given up, its files left as they were and what was logged
// meanwhile put in a file of its own. A request that comes while the quit runs joins it; only one past
// the quit's bound ends the process at once. A signal ignored at start (nohup, a background job) stays
// ignored. The service's name is held by the preloaded testing/held-lookup, so nothing leaves the
// machine and a request is always in flight.
#include "Limits.h"

#include <emulated-app/DisplayServer.h>
#include <emulated-app/EmulatedAppProcess.h>
#include <emulated-app/HeldServiceLookup.h>
#include <emulated-app/InteractiveShell.h>
#include <emulated-app/LineReader.h>
#include <emulated-app/WatchedProcess.h>

#include <juce_core/juce_core.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::DisplayServer;
using kalmora::emulated::EmulatedAppProcess;
using kalmora::emulated::HeldServiceLookup;
using kalmora::emulated::InteractiveShell;
using kalmora::emulated::LineReader;
using kalmora::emulated::WatchedProcess;
using kalmora::system_tests::replyLimit;

const std::string kalmoraTwoPage = "kalmoraTwoMainPage";

/** How long the quit may take from the request to the process's end: the sender's stop is bounded by
    a second, and nothing else in the shut-down waits. */
const std::chrono::milliseconds quitLimit = testsupport::scaled (1000ms);

/** How long a quit may run before a further request ends the process at once instead of joining it,
    counted from the first request: the product's own second, the same in every build. */
constexpr auto quitBound = 1000ms;

// What the session logs: its begin when the window first takes the focus, its end at the quit.
constexpr int sessionBegins = 1;
constexpr int sessionEnds = 2;

enum class Request
{
    terminate,
    hangUp,
    interrupt,
    displayLoss,
    // The end of a session: SIGTERM to every process of it at the same instant, the X server's
    // included, then (logind's SendSIGHUP) SIGHUP to all of them as well.
    terminateWithTheDisplay,
    terminateThenHangUpWithTheDisplay,
    // A service manager's stop of the application alone, SIGHUP after SIGTERM.
    terminateThenHangUp,
    // Running in the foreground of an interactive bash whose terminal is closed: bash's SIGHUP to its
    // job, then the kernel's SIGHUP and SIGCONT to the foreground group when bash, the session's
    // leader, ends.
    terminalClosed,
    // Started with nohup in the background of that bash, which then closes: it runs on, and a later
    // SIGTERM ends it.
    terminalClosedUnderNohup
};

enum class Moment
{
    idle,
    duringTheRestore
};

struct QuitCase
{
    Request request;
    Moment moment;
};

std::string caseName (const QuitCase& quitCase)
{
    const auto request = [&]
    {
        switch (quitCase.request)
        {
            case Request::terminate:
                return "Sigterm";
            case Request::hangUp:
                return "Sighup";
            case Request::interrupt:
                return "Sigint";
            case Request::displayLoss:
                return "DisplayLoss";
            case Request::terminateWithTheDisplay:
                return "SigtermWithTheDisplay";
            case Request::terminateThenHangUpWithTheDisplay:
                return "SigtermThenSighupWithTheDisplay";
            case Request::terminateThenHangUp:
                return "SigtermThenSighup";
            case Request::terminalClosed:
                return "TerminalClosed";
            case Request::terminalClosedUnderNohup:
                return "TerminalClosedUnderNohup";
        }
        return "Unknown";
    }();
    return std::string (request) + (quitCase.moment == Moment::idle ? "_WhenIdle" : "_DuringTheRestore");
}

void PrintTo (const QuitCase& quitCase, std::ostream* out)
{
    *out << caseName (quitCase);
}

/** The signals the case sends, in their order: to the application alone, or to it and then its
    display server, back to back. */
struct Signals
{
    std::vector<int> numbers;
    bool toTheDisplayToo = false;
};

Signals signalsOf (Request request)
{
    switch (request)
    {
        case Request::terminate:
            return { { SIGTERM } };
        case Request::hangUp:
            return { { SIGHUP } };
        case Request::interrupt:
            return { { SIGINT } };
        case Request::terminateWithTheDisplay:
            return { { SIGTERM }, true };
        case Request::terminateThenHangUpWithTheDisplay:
            return { { SIGTERM, SIGHUP }, true };
        case Request::terminateThenHangUp:
            return { { SIGTERM, SIGHUP } };
        case Request::displayLoss:
        case Request::terminalClosed:
        case Request::terminalClosedUnderNohup:
            break;
    }
    return {};
}

bool needsItsOwnDisplay (Request request)
{
    return request == Request::displayLoss || signalsOf (request).toTheDisplayToo;
}

bool inATerminal (Request request)
{
    return request == Request::terminalClosed || request == Request::terminalClosedUnderNohup;
}

/** The exit statuses the user may see. The display's loss ends the process as Xlib would have; when the
    display ends together with a quit, the quit may finish first or the loss be noticed first. A kill by
    a signal is never right. */
std::vector<int> rightStatuses (Request request)
{
    if (request == Request::displayLoss)
        return { 1 };
    if (signalsOf (request).toTheDisplayToo)
        return { 0, 1 };
    return { 0 };
}

std::string readWhole (const std::filesystem::path& file)
{
    std::ifstream in (file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/** events.json as long as the reader takes (its 64 MiB cap) of one-digit numbers: the slowest shape to
    read, and none of it an entry. */
const std::string& longFileText()
{
    static const std::string text = []
    {
        constexpr std::size_t cap = 64 * 1024 * 1024;
        const std::string opening = "{\"events\":[";
        const std::string closing = "1]}";
        // Every number but the last is followed by a comma; doubled rather than appended one at a time,
        // which a sanitizer build makes slow.
        const auto middle = (cap - opening.size() - closing.size()) / 2 * 2;
        std::string numbers = "1,";
        while (numbers.size() * 2 <= middle)
            numbers += numbers;
        numbers += numbers.substr (0, middle - numbers.size());
        return opening + numbers + closing;
    }();
    return text;
}

/** A short session an earlier run left after a quit during its own restore. */
const std::string earlierSessionText =
    "{\"events\":["
    "{\"name\":\"\",\"eventType\":1,\"timestamp\":1765000000,\"parameters\":[],\"userID\":\"user-1\","
    "\"userProperties\":[]},"
    "{\"name\":\"page_shown\",\"eventType\":0,\"timestamp\":1765000006,\"parameters\":[{\"key\":\"page\","
    "\"value\":\"mix\"}],\"userID\":\"user-1\",\"userProperties\":[]},"
    "{\"name\":\"\",\"eventType\":2,\"timestamp\":1765000060,\"parameters\":[{\"key\":\"session_duration\","
    "\"value\":\"60\"}],\"userID\":\"user-1\",\"userProperties\":[]}"
    "]}";
const std::vector<int> earlierSession { sessionBegins, 0, sessionEnds };

/** The time left until a moment, none once it has passed. */
std::chrono::milliseconds until (std::chrono::steady_clock::time_point moment)
{
    return std::max (std::chrono::duration_cast<std::chrono::milliseconds> (moment - std::chrono::steady_clock::now()), 0ms);
}

/** The emulated application in a HOME of its own with the consent granted and the service's name
    held, started as a child process or typed into an interactive bash on a terminal of the test's own;
    the test's thread only. The processes, the display server and HOME are gone when the test ends. */
class QuitSignalApp : public ::testing::Test
{
protected:
    QuitSignalApp()
        : home (std::filesystem::temp_directory_path() /
                ("kalmora-system-" + juce::Uuid().toDashedString().toStdString()))
    {
        kalmora::emulated::grantAnalyticsConsent (analyticsFolder());
    }

    ~QuitSignalApp() override
    {
        app.reset();
        job.reset();
        terminal.reset();
        if (replies >= 0)
            ::close (replies);
        display.reset();
        held.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    std::filesystem::path analyticsFolder() const
    {
        return home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez Emulated" / "Analytics";
    }

    std::filesystem::path standardErrorFile() const { return home / "stderr.txt"; }

    std::string standardError() const { return readWhole (standardErrorFile()); }

    /** A display server of the test's own for the application, which the test can end or stop. */
    void startOwnDisplay() { display = std::make_unique<DisplayServer> (replyLimit); }

    /** The test's own display server when there is one, else the test's display. */
    std::string displayName() const
    {
        if (display != nullptr)
            return display->name();
        const char* testDisplay = std::getenv ("DISPLAY");
        return testDisplay != nullptr ? testDisplay : "";
    }

    static std::vector<std::string> applicationCommand()
    {
        return { KALMORA_EMULATED_APP, "--bypass-updater",
                 kalmora::system_tests::awaitLimitArgument (kalmora::system_tests::awaitLimit) };
    }

    /** Starts the application as a child process, with these signals ignored, and waits for its first
        paint. */
    void start (std::vector<int> ignoredSignals = {})
    {
        ASSERT_FALSE (displayName().empty()) << "the system tests need a display";
        ASSERT_NO_THROW (held = std::make_unique<HeldServiceLookup> (home, KALMORA_HELD_LOOKUP));

        const auto command = applicationCommand();
        app = std::make_unique<EmulatedAppProcess> (EmulatedAppProcess::Options {
            .executable = command.front(),
            .arguments = { command.begin() + 1, command.end() },
            .environment = held->environment (home, displayName()),
            .standardErrorFile = standardErrorFile(),
            .workingDirectory = home,
            .ignoredSignals = std::move (ignoredSignals),
        });

        ASSERT_EQ (nextReply(), "ready") << standardError();
        ASSERT_EQ (nextReply(), "painted") << standardError();
    }

    /** Types the application's command line into an interactive bash on a terminal of the test's own,
        as a person would: to run in the foreground, its replies shown on the terminal, or with nohup in
        the background, its replies sent to a FIFO. Waits for its first paint and holds it by its
        number. */
    void startInTerminal (bool underNohup)
    {
        ASSERT_FALSE (displayName().empty()) << "the system tests need a display";
        ASSERT_NO_THROW (held = std::make_unique<HeldServiceLookup> (home, KALMORA_HELD_LOOKUP));
        ASSERT_NO_THROW (terminal = std::make_unique<InteractiveShell> (
                             std::map<std::string, std::string> { { "HOME", home.string() },
                                                                  { "XDG_RUNTIME_DIR", home.string() },
                                                                  { "LANG", "en_US.UTF-8" } },
                             home, replyLimit));

        auto words = applicationCommand();
        std::string line;
        if (underNohup)
        {
            words.insert (words.begin(), "nohup");
            const auto fifo = home / "replies";
            ASSERT_EQ (::mkfifo (fifo.c_str(), 0600), 0) << std::strerror (errno);
            // Open before the job starts: its open for writing finds a reader and goes on.
            replies = ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE (replies, 0) << std::strerror (errno);
            replyReader = LineReader (replies);
            line = InteractiveShell::commandLine (held->environment (home, displayName()), words) + " >" +
                   InteractiveShell::quoted (fifo.string()) + " 2>" +
                   InteractiveShell::quoted (standardErrorFile().string()) + " &";
        }
        else
        {
            line = InteractiveShell::commandLine (held->environment (home, displayName()), words) + " 2>" +
                   InteractiveShell::quoted (standardErrorFile().string());
        }
        ASSERT_TRUE (terminal->type (line));

        ASSERT_EQ (nextReply(), "ready") << standardError() << "\nThe terminal showed: " << terminal->unread();
        ASSERT_EQ (nextReply(), "painted") << standardError();
        // With the job in the background bash waits for the next line, as a terminal left open shows.
        if (underNohup)
        {
            ASSERT_TRUE (terminal->awaitPrompt (replyLimit)) << "The terminal showed: " << terminal->unread();
        }

        const auto pid = terminal->job();
        ASSERT_TRUE (pid.has_value()) << "bash has not exactly one child";
        ASSERT_NO_THROW (job = std::make_unique<WatchedProcess> (*pid));
        // By its first reply bash's child has become the application (through nohup's exec as well).
        ASSERT_EQ (std::filesystem::read_symlink ("/proc/" + std::to_string (*pid) + "/exe"),
                   std::filesystem::canonical (KALMORA_EMULATED_APP));
    }

    std::optional<std::string> nextReply()
    {
        if (app != nullptr)
            return app->nextReply (replyLimit);
        if (replies >= 0)
            return replyReader.nextReply (replyLimit);
        return terminal->nextReply (replyLimit);
    }

    std::optional<std::string> request (const std::string& command)
    {
        return app != nullptr ? app->request (command, replyLimit) : terminal->request (command, replyLimit);
    }

    /** Waits until the application is idle with its session begun: the page shows, and the sender has
        written the begin to events.json (the disk comes first) and is now held in the lookup of the
        service's name for the batch that carries it. */
    void awaitIdle()
    {
        // Under nohup its input is not the terminal and it takes no commands.
        if (replies < 0)
        {
            ASSERT_EQ (request ("await showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << standardError();
        }
        ASSERT_EQ (held->awaitHeld (replyLimit), HeldServiceLookup::serviceHost) << standardError();
    }

    /** The event types of an events file in their order. */
    static std::vector<int> eventTypes (const std::filesystem::path& file)
    {
        const auto saved = juce::JSON::parse (juce::File (file.string()));
        std::vector<int> types;
        if (auto* events = saved["events"].getArray())
            for (const auto& event : *events)
                types.push_back (static_cast<int> (event["eventType"]));
        return types;
    }

    /** The read marks left in the analytics folder. */
    std::vector<std::string> readMarks() const
    {
        std::vector<std::string> marks;
        for (const auto& item : std::filesystem::directory_iterator (analyticsFolder()))
            if (item.path().extension() == ".reading")
                marks.push_back (item.path().filename().string());
        return marks;
    }

    void expectNoReports() const
    {
        const auto errors = standardError();
        // JUCE's leak detector and the sanitizers write their reports to standard error.
        for (const auto* report : { "Leaked objects detected", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                    "WARNING: ThreadSanitizer", "runtime error:", "JUCE Assertion failure" })
            EXPECT_EQ (errors.find (report), std::string::npos) << report << "\n" << errors;
    }

    void expectTheSessionSaved() const
    {
        EXPECT_EQ (eventTypes (analyticsFolder() / "events.json"), (std::vector<int> { sessionBegins, sessionEnds }))
            << standardError();
    }

    const std::filesystem::path home;
    std::unique_ptr<DisplayServer> display;
    std::unique_ptr<HeldServiceLookup> held;
    // Started as a child process...
    std::unique_ptr<EmulatedAppProcess> app;
    // ... or as bash's job on a terminal, its replies there or, under nohup, from a FIFO.
    std::unique_ptr<InteractiveShell> terminal;
    std::unique_ptr<WatchedProcess> job;
    int replies = -1;
    LineReader replyReader { -1 };
};

class QuitSignal : public QuitSignalApp, public ::testing::WithParamInterface<QuitCase>
{
protected:
    /** The long restore: events.json and a first file of entries logged during an earlier given-up
        restore, both as long and slow to read as the reader takes, then a short earlier session. The
        restore reads them in that order, so a quit during it finds the first two still being read. */
    void prepareLongRestore()
    {
        std::ofstream (analyticsFolder() / "events.json", std::ios::binary) << longFileText();
        std::ofstream (analyticsFolder() / "events-later-1.json", std::ios::binary) << longFileText();
        std::ofstream (analyticsFolder() / "events-later-2.json", std::ios::binary) << earlierSessionText;
    }

    struct Ending
    {
        /** No value when it did not end, or when bash reaped it first. */
        std::optional<int> status;
        bool statusSeen = true;
        /** From the request to the end. */
        std::chrono::steady_clock::duration taken {};
    };

    /** Asks for the quit as the case says and waits for the process's end. */
    Ending quitAsTheCaseSays()
    {
        const auto request = GetParam().request;
        if (request == Request::terminalClosed)
            return closeTheTerminal();
        if (request == Request::terminalClosedUnderNohup)
            return closeTheTerminalUnderNohup();

        const auto asked = std::chrono::steady_clock::now();
        if (request == Request::displayLoss)
            display->stop();
        // Back to back, as the system sends them; checked once all are sent.
        const auto signals = signalsOf (request);
        std::vector<bool> sent;
        for (const auto number : signals.numbers)
        {
            sent.push_back (app->signal (number));
            if (signals.toTheDisplayToo)
                sent.push_back (display->signal (number));
        }
        EXPECT_EQ (std::ranges::count (sent, false), 0) << "a signal could not be sent";
        const auto status = app->waitForExit (replyLimit);
        return { status, true, std::chrono::steady_clock::now() - asked };
    }

    Ending closeTheTerminal()
    {
        const auto closed = std::chrono::steady_clock::now();
        terminal->hangUp();
        const auto ended = job->awaitEnd (replyLimit);
        if (! ended.has_value())
        {
            ADD_FAILURE() << "still running after its terminal closed";
            return { std::nullopt, true, std::chrono::steady_clock::now() - closed };
        }
        // bash ends with its terminal; the application, if it was still bash's child then, is now this
        // process's to reap.
        EXPECT_TRUE (terminal->waitForExit (replyLimit).has_value()) << "bash ran on after its terminal closed";
        const auto status = job->reap();
        if (! status.has_value())
            std::printf ("bash reaped the application before it ended: its exit status is not known here\n");
        return { status, status.has_value(), *ended - closed };
    }

    Ending closeTheTerminalUnderNohup()
    {
        const auto closed = std::chrono::steady_clock::now();
        terminal->hangUp();
        // Every hang-up has been sent once bash has ended.
        EXPECT_TRUE (terminal->waitForExit (replyLimit).has_value()) << "bash ran on after its terminal closed";
        // A real two seconds: a quit would have ended it within one.
        EXPECT_FALSE (job->awaitEnd (until (closed + 2s)).has_value())
            << "started with nohup, it ended when its terminal closed\n" << standardError();

        const auto asked = std::chrono::steady_clock::now();
        EXPECT_TRUE (job->signal (SIGTERM));
        const auto ended = job->awaitEnd (replyLimit);
        if (! ended.has_value())
        {
            ADD_FAILURE() << "still running after SIGTERM";
            return { std::nullopt, true, std::chrono::steady_clock::now() - asked };
        }
        // Orphaned when bash ended, it is this process's child now.
        return { job->reap(), true, *ended - asked };
    }

    void expectTheRestoreGivenUpOrFinished()
    {
        const auto folder = analyticsFolder();
        const auto logged = std::vector<int> { sessionBegins, sessionEnds };

        if (std::filesystem::exists (folder / "events-later-3.json"))
        {
            std::printf ("The restore was given up\n");
            // The files stay as they were: no read of them ended in a write.
            EXPECT_TRUE (readWhole (folder / "events.json") == longFileText()) << "events.json changed";
            EXPECT_TRUE (readWhole (folder / "events-later-1.json") == longFileText()) << "events-later-1.json changed";
            EXPECT_EQ (readWhole (folder / "events-later-2.json"), earlierSessionText);
            EXPECT_EQ (eventTypes (folder / "events-later-3.json"), logged);
        }
        else
        {
            // Else the long file is still there, read or not, and far too long to parse here.
            ASSERT_LT (std::filesystem::file_size (folder / "events.json"), longFileText().size())
                << "neither given up nor finished: events.json was left as it was, and no file was added";
            std::printf ("The restore finished before the quit\n");
            // Folded into events.json, then removed.
            EXPECT_FALSE (std::filesystem::exists (folder / "events-later-1.json"));
            EXPECT_FALSE (std::filesystem::exists (folder / "events-later-2.json"));
            auto expected = earlierSession;
            expected.insert (expected.end(), logged.begin(), logged.end());
            EXPECT_EQ (eventTypes (folder / "events.json"), expected);
        }
    }
};

TEST_P (QuitSignal, endsTheProcessAfterSavingTheSession)
{
    const auto [request, moment] = GetParam();

    if (needsItsOwnDisplay (request))
    {
        ASSERT_NO_THROW (startOwnDisplay());
    }
    if (moment == Moment::duringTheRestore)
        prepareLongRestore();

    if (inATerminal (request))
        startInTerminal (request == Request::terminalClosedUnderNohup);
    else
        start();
    if (HasFatalFailure())
        return;

    // During the restore the quit is asked as soon as the window has painted: the session has begun by
    // then, since the window takes the focus as it is mapped and the framework handles that before it
    // paints, but the restore, the sender's first task, is still reading.
    if (moment == Moment::idle)
    {
        awaitIdle();
        if (HasFatalFailure())
            return;
    }

    const auto ending = quitAsTheCaseSays();

    if (ending.statusSeen)
    {
        std::printf ("It ended with status %d\n", ending.status.value_or (-1));
        EXPECT_THAT (ending.status, ::testing::Optional (::testing::AnyOfArray (rightStatuses (request))))
            << standardError();
    }
    EXPECT_LE (ending.taken, quitLimit);
    expectNoReports();
    EXPECT_EQ (readMarks(), std::vector<std::string>());

    if (moment == Moment::idle)
        expectTheSessionSaved();
    else
        expectTheRestoreGivenUpOrFinished();
}

INSTANTIATE_TEST_SUITE_P (
    EveryRequestAndMoment, QuitSignal,
    ::testing::ValuesIn ([]
                         {
                             std::vector<QuitCase> cases;
                             for (const auto moment : { Moment::idle, Moment::duringTheRestore })
                                 for (const auto request :
                                      { Request::terminate, Request::hangUp, Request::interrupt, Request::displayLoss,
                                        Request::terminateWithTheDisplay, Request::terminateThenHangUpWithTheDisplay,
                                        Request::terminateThenHangUp, Request::terminalClosed,
                                        Request::terminalClosedUnderNohup })
                                     cases.push_back ({ request, moment });
                             return cases;
                         }()),
    [] (const ::testing::TestParamInfo<QuitCase>& each) { return caseName (each.param); });

// A quit that hangs, here on a display server that has stopped answering, is ended by a further
// SIGTERM once it has run past its bound: at once, and as SIGTERM ends a process.
TEST_F (QuitSignalApp, aSigtermPastTheBoundEndsAQuitThatHangs)
{
    ASSERT_NO_THROW (startOwnDisplay());
    start();
    if (HasFatalFailure())
        return;

    display->pause();
    ASSERT_TRUE (app->signal (SIGTERM));
    // The quit's time counts from the moment it was taken, which is before this one.
    ASSERT_TRUE (app->awaitSignalTaken (SIGTERM, replyLimit)) << standardError();
    const auto firstTaken = std::chrono::steady_clock::now();

    std::this_thread::sleep_until (firstTaken + quitBound + 500ms);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE (app->signal (SIGTERM));
    const auto status = app->waitForExit (replyLimit);
    const auto taken = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ (status, std::optional<int> (128 + SIGTERM)) << standardError();
    EXPECT_LE (taken, quitLimit);
    expectNoReports();
}

// Within its bound a further SIGTERM joins the quit, hanging or not: once the display answers again
// the quit ends as it would have.
TEST_F (QuitSignalApp, aSigtermWithinTheBoundJoinsAQuitThatHangs)
{
    ASSERT_NO_THROW (startOwnDisplay());
    start();
    if (HasFatalFailure())
        return;
    awaitIdle();
    if (HasFatalFailure())
        return;

    display->pause();
    const auto first = std::chrono::steady_clock::now();
    ASSERT_TRUE (app->signal (SIGTERM));
    // Two sent before the first is taken would be one.
    ASSERT_TRUE (app->awaitSignalTaken (SIGTERM, replyLimit)) << standardError();
    ASSERT_TRUE (app->signal (SIGTERM));
    const auto second = std::chrono::steady_clock::now();
    EXPECT_TRUE (app->awaitSignalTaken (SIGTERM, replyLimit)) << "it ended at the second SIGTERM\n"
                                                              << standardError();
    if (second - first >= quitBound)
    {
        GTEST_SKIP() << "the machine held the test for the quit's whole bound between the two signals";
    }

    display->resume();
    const auto resumed = std::chrono::steady_clock::now();
    const auto status = app->waitForExit (replyLimit);
    const auto taken = std::chrono::steady_clock::now() - resumed;

    EXPECT_EQ (status, std::optional<int> (0)) << standardError();
    EXPECT_LE (taken, quitLimit);
    expectNoReports();
    EXPECT_EQ (readMarks(), std::vector<std::string>());
    expectTheSessionSaved();
}

// Started the way a shell without job control starts a background job, with SIGINT ignored: Ctrl-C at
// the terminal is not meant for it, and it runs on. SIGTERM still quits it.
TEST_F (QuitSignalApp, aSigintIgnoredAtStartStaysIgnored)
{
    start ({ SIGINT });
    if (HasFatalFailure())
        return;
    awaitIdle();
    if (HasFatalFailure())
        return;

    const auto interrupted = std::chrono::steady_clock::now();
    ASSERT_TRUE (app->signal (SIGINT));
    ASSERT_TRUE (app->awaitSignalTaken (SIGINT, replyLimit)) << standardError();
    // Still answering after the signal...
    EXPECT_EQ (app->request ("device", replyLimit), "device Two") << standardError();
    // ... and still running when a quit would have ended it.
    EXPECT_FALSE (app->waitForExit (until (interrupted + quitLimit)).has_value()) << "SIGINT ended it\n"
                                                                                 << standardError();

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE (app->signal (SIGTERM));
    const auto status = app->waitForExit (replyLimit);
    const auto taken = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ (status, std::optional<int> (0)) << standardError();
    EXPECT_LE (taken, quitLimit);
    expectNoReports();
    EXPECT_EQ (readMarks(), std::vector<std::string>());
    expectTheSessionSaved();
}

} // namespace
