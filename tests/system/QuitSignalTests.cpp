// The system's requests to end the emulated application: SIGTERM (logout, shutdown, kill), SIGHUP (its
// terminal closed), SIGINT (Ctrl-C), and the display's loss (the X server gone). Each runs the close
// button's quit, with the consent granted: the session's end is logged and what was not sent is kept,
// and a restore of a long events.json still under way is given up, its files left as they were and what
// was logged meanwhile put in a file of its own. The service's name is held by the preloaded
// testing/held-lookup, so nothing leaves the machine and a request is always in flight.
#include "Limits.h"

#include <emulated-app/DisplayServer.h>
#include <emulated-app/EmulatedAppProcess.h>
#include <emulated-app/HeldServiceLookup.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::DisplayServer;
using kalmora::emulated::EmulatedAppProcess;
using kalmora::system_tests::replyLimit;

using kalmora::emulated::HeldServiceLookup;
const std::string kalmoraTwoPage = "kalmoraTwoMainPage";

/** How long the quit may take from the request to the process's end: the sender's stop is bounded by
    a second, and nothing else in the shut-down waits. */
const std::chrono::milliseconds quitLimit = testsupport::scaled (1000ms);

// What the session logs: its begin when the window first takes the focus, its end at the quit.
constexpr int sessionBegins = 1;
constexpr int sessionEnds = 2;

enum class Request
{
    terminate,
    hangUp,
    interrupt,
    displayLoss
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
        }
        return "Unknown";
    }();
    return std::string (request) + (quitCase.moment == Moment::idle ? "_WhenIdle" : "_DuringTheRestore");
}

void PrintTo (const QuitCase& quitCase, std::ostream* out)
{
    *out << caseName (quitCase);
}

int signalOf (Request request)
{
    switch (request)
    {
        case Request::terminate:
            return SIGTERM;
        case Request::hangUp:
            return SIGHUP;
        case Request::interrupt:
            return SIGINT;
        case Request::displayLoss:
            break;
    }
    return 0;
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

/** The emulated application in a HOME of its own with the consent granted and the service's name
    held; the test's thread only. The process, the display server and HOME are gone when the test ends. */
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
        display.reset();
        held.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    std::filesystem::path analyticsFolder() const
    {
        return home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez Emulated" / "Analytics";
    }

    /** A display server of the test's own for the application, which the test can end or stop. */
    void startOwnDisplay() { display = std::make_unique<DisplayServer> (replyLimit); }

    /** Starts the application, on the test's own display server when there is one, and waits for its
        first paint. */
    void start()
    {
        const char* testDisplay = std::getenv ("DISPLAY");
        ASSERT_TRUE (display != nullptr || testDisplay != nullptr) << "the system tests need a display";

        ASSERT_NO_THROW (held = std::make_unique<HeldServiceLookup> (home, KALMORA_HELD_LOOKUP));

        app = std::make_unique<EmulatedAppProcess> (EmulatedAppProcess::Options {
            .executable = KALMORA_EMULATED_APP,
            .arguments = { "--bypass-updater",
                           kalmora::system_tests::awaitLimitArgument (kalmora::system_tests::awaitLimit) },
            .environment = held->environment (home, display != nullptr ? display->name() : std::string (testDisplay)),
            .standardErrorFile = home / "stderr.txt",
            .workingDirectory = home,
        });

        ASSERT_EQ (app->nextReply (replyLimit), "ready") << app->standardError();
        ASSERT_EQ (app->nextReply (replyLimit), "painted") << app->standardError();
    }

    /** Waits until the application is idle with its session begun: the page shows, and the sender has
        written the begin to events.json (the disk comes first) and is now held in the lookup of the
        service's name for the batch that carries it. */
    void awaitIdle()
    {
        ASSERT_EQ (app->request ("await showing " + kalmoraTwoPage, replyLimit), "showing " + kalmoraTwoPage)
            << app->standardError();
        ASSERT_EQ (held->awaitHeld (replyLimit), HeldServiceLookup::serviceHost) << app->standardError();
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
        const auto errors = app->standardError();
        // JUCE's leak detector and the sanitizers write their reports to standard error.
        for (const auto* report : { "Leaked objects detected", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                    "WARNING: ThreadSanitizer", "runtime error:", "JUCE Assertion failure" })
            EXPECT_EQ (errors.find (report), std::string::npos) << report << "\n" << errors;
    }

    const std::filesystem::path home;
    std::unique_ptr<DisplayServer> display;
    std::unique_ptr<HeldServiceLookup> held;
    std::unique_ptr<EmulatedAppProcess> app;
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

    /** Asks for the quit as the case says; the time it was asked. */
    std::chrono::steady_clock::time_point requestTheQuit()
    {
        const auto asked = std::chrono::steady_clock::now();
        if (GetParam().request == Request::displayLoss)
            display->stop();
        else
            EXPECT_TRUE (app->signal (signalOf (GetParam().request)));
        return asked;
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
            std::printf ("The restore finished before the quit\n");
            // Else the long file is still there, read or not, and far too long to parse here.
            ASSERT_LT (std::filesystem::file_size (folder / "events.json"), longFileText().size())
                << "neither given up nor finished: events.json was left as it was, and no file was added";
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

    if (request == Request::displayLoss)
    {
        ASSERT_NO_THROW (startOwnDisplay());
    }
    if (moment == Moment::duringTheRestore)
        prepareLongRestore();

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

    const auto asked = requestTheQuit();
    const auto status = app->waitForExit (replyLimit);
    const auto taken = std::chrono::steady_clock::now() - asked;

    // The display's loss ends the process as Xlib would have.
    EXPECT_EQ (status, std::optional<int> (request == Request::displayLoss ? 1 : 0)) << app->standardError();
    EXPECT_LE (taken, quitLimit);
    expectNoReports();
    EXPECT_EQ (readMarks(), std::vector<std::string>());

    if (moment == Moment::idle)
    {
        EXPECT_EQ (eventTypes (analyticsFolder() / "events.json"), (std::vector<int> { sessionBegins, sessionEnds }));
    }
    else
    {
        expectTheRestoreGivenUpOrFinished();
    }
}

INSTANTIATE_TEST_SUITE_P (EveryRequestAndMoment, QuitSignal,
                          ::testing::Values (QuitCase { Request::terminate, Moment::idle },
                                             QuitCase { Request::hangUp, Moment::idle },
                                             QuitCase { Request::interrupt, Moment::idle },
                                             QuitCase { Request::displayLoss, Moment::idle },
                                             QuitCase { Request::terminate, Moment::duringTheRestore },
                                             QuitCase { Request::hangUp, Moment::duringTheRestore },
                                             QuitCase { Request::interrupt, Moment::duringTheRestore },
                                             QuitCase { Request::displayLoss, Moment::duringTheRestore }),
                          [] (const ::testing::TestParamInfo<QuitCase>& each) { return caseName (each.param); });

// A quit that hangs, here on a display server that has stopped answering, is still ended by a second
// SIGTERM, at once and as SIGTERM ends a process.
TEST_F (QuitSignalApp, aSecondSigtermEndsAQuitThatHangs)
{
    ASSERT_NO_THROW (startOwnDisplay());
    start();
    if (HasFatalFailure())
        return;

    display->pause();
    ASSERT_TRUE (app->signal (SIGTERM));
    // Two sent before the first is taken would be one.
    ASSERT_TRUE (app->awaitSignalTaken (SIGTERM, replyLimit)) << app->standardError();

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE (app->signal (SIGTERM));
    const auto status = app->waitForExit (replyLimit);
    const auto taken = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ (status, std::optional<int> (128 + SIGTERM)) << app->standardError();
    EXPECT_LE (taken, quitLimit);
    expectNoReports();
}

} // namespace
