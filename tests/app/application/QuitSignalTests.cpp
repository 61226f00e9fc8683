// The system's requests to end the application itself (kalmora-zez, with the real libusb and no Kalmora
// plugged in): SIGTERM as a logout, a shutdown or kill sends it, alone or to it and its X server at the
// same instant, and its terminal closed while it runs in the foreground of an interactive bash. The
// close button's quit runs, the session's end is saved beside its begin, and the process ends within a
// second: with status 0, or 1 when its display went with it. The consent is granted at start and the
// analytics service's name is held by the preloaded testing/held-lookup, so nothing leaves the
// machine; the held lookup's news is also how the test knows the application is up.
#include <emulated-app/DisplayServer.h>
#include <emulated-app/EmulatedAppProcess.h>
#include <emulated-app/HeldServiceLookup.h>
#include <emulated-app/InteractiveShell.h>
#include <emulated-app/WatchedProcess.h>
#include <testsupport/Limits.h>

#include <juce_core/juce_core.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::DisplayServer;
using kalmora::emulated::EmulatedAppProcess;
using kalmora::emulated::HeldServiceLookup;
using kalmora::emulated::InteractiveShell;
using kalmora::emulated::WatchedProcess;

/** Generous: only a hanging application reaches it. */
const std::chrono::milliseconds replyLimit = testsupport::scaled (60s);
/** The quit's own bound: the sender's stop takes at most a second, and nothing else waits. */
const std::chrono::milliseconds quitLimit = testsupport::scaled (1000ms);

// What the session logs: its begin when the window first takes the focus, its end at the quit.
constexpr int sessionBegins = 1;
constexpr int sessionEnds = 2;

/** The application in a HOME of its own with the consent granted; the test's thread only. The
    processes, the display server and HOME are gone when the test ends. */
class RealApplicationQuit : public ::testing::Test
{
protected:
    RealApplicationQuit()
        : home (std::filesystem::temp_directory_path() /
                ("kalmora-application-" + juce::Uuid().toDashedString().toStdString()))
    {
        kalmora::emulated::grantAnalyticsConsent (analyticsFolder());
    }

    ~RealApplicationQuit() override
    {
        app.reset();
        job.reset();
        terminal.reset();
        display.reset();
        held.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    std::filesystem::path analyticsFolder() const
    {
        return home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez" / "Analytics";
    }

    std::filesystem::path standardErrorFile() const { return home / "stderr.txt"; }

    std::string standardError() const
    {
        std::ifstream file (standardErrorFile(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }

    /** The test's own display server when there is one, else the test's display. */
    std::string displayName() const
    {
        if (display != nullptr)
            return display->name();
        const char* testDisplay = std::getenv ("DISPLAY");
        return testDisplay != nullptr ? testDisplay : "";
    }

    /** Starts the application as a child process. */
    void start()
    {
        ASSERT_FALSE (displayName().empty()) << "the application needs a display";
        ASSERT_NO_THROW (held = std::make_unique<HeldServiceLookup> (home, KALMORA_HELD_LOOKUP));

        app = std::make_unique<EmulatedAppProcess> (EmulatedAppProcess::Options {
            .executable = KALMORA_APP,
            .arguments = { "--bypass-updater" },
            .environment = held->environment (home, displayName()),
            .standardErrorFile = standardErrorFile(),
            .workingDirectory = home,
        });
    }

    /** The window has taken the focus and begun the session, the sender has written the begin to
        events.json (the disk comes first) and is held in the lookup for the batch that carries it. */
    void awaitUp() { ASSERT_EQ (held->awaitHeld (replyLimit), HeldServiceLookup::serviceHost) << standardError(); }

    void expectNoReports() const
    {
        const auto errors = standardError();
        for (const auto* report : { "Leaked objects detected", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                    "WARNING: ThreadSanitizer", "runtime error:", "JUCE Assertion failure" })
            EXPECT_EQ (errors.find (report), std::string::npos) << report << "\n" << errors;
    }

    /** What the analytics folder holds, for a failure's message. */
    std::string folderListing() const
    {
        std::string listing = "The analytics folder holds:";
        for (const auto& item : std::filesystem::directory_iterator (analyticsFolder()))
            listing += " " + item.path().filename().string() + " (" +
                       std::to_string (item.is_regular_file() ? item.file_size() : 0) + " bytes)";
        return listing + "\n";
    }

    void expectTheSessionSaved() const
    {
        std::vector<std::string> marks;
        for (const auto& item : std::filesystem::directory_iterator (analyticsFolder()))
            if (item.path().extension() == ".reading")
                marks.push_back (item.path().filename().string());
        EXPECT_EQ (marks, std::vector<std::string>());

        const auto saved = juce::JSON::parse (juce::File ((analyticsFolder() / "events.json").string()));
        std::vector<int> types;
        if (auto* events = saved["events"].getArray())
            for (const auto& event : *events)
                types.push_back (static_cast<int> (event["eventType"]));
        EXPECT_EQ (types, (std::vector<int> { sessionBegins, sessionEnds })) << folderListing() << standardError();
    }

    const std::filesystem::path home;
    std::unique_ptr<DisplayServer> display;
    std::unique_ptr<HeldServiceLookup> held;
    std::unique_ptr<EmulatedAppProcess> app;
    std::unique_ptr<InteractiveShell> terminal;
    std::unique_ptr<WatchedProcess> job;
};

TEST_F (RealApplicationQuit, sigtermSavesTheSessionAndEndsWithStatusZero)
{
    start();
    if (HasFatalFailure())
        return;
    awaitUp();
    if (HasFatalFailure())
        return;

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE (app->signal (SIGTERM));
    const auto status = app->waitForExit (replyLimit);
    const auto taken = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ (status, std::optional<int> (0)) << standardError();
    EXPECT_LE (taken, quitLimit);
    expectNoReports();
    expectTheSessionSaved();
}

// The end of a session: SIGTERM to it and to its X server at the same instant. Whichever it notices
// first, the session's end is saved; the quit finishing first ends it with 0, the display's loss
// noticed first with Xlib's 1.
TEST_F (RealApplicationQuit, sigtermToItAndItsDisplayAtOnceSavesTheSession)
{
    ASSERT_NO_THROW (display = std::make_unique<DisplayServer> (replyLimit));
    start();
    if (HasFatalFailure())
        return;
    awaitUp();
    if (HasFatalFailure())
        return;

    const auto asked = std::chrono::steady_clock::now();
    const bool toIt = app->signal (SIGTERM);
    const bool toTheDisplay = display->signal (SIGTERM);
    ASSERT_TRUE (toIt && toTheDisplay);
    const auto status = app->waitForExit (replyLimit);
    const auto taken = std::chrono::steady_clock::now() - asked;

    std::printf ("It ended with status %d\n", status.value_or (-1));
    EXPECT_THAT (status, ::testing::Optional (::testing::AnyOf (0, 1))) << standardError();
    EXPECT_LE (taken, quitLimit);
    expectNoReports();
    expectTheSessionSaved();
}

// Its terminal closed while it runs in the foreground of an interactive bash: bash's SIGHUP to its
// job, then the kernel's SIGHUP and SIGCONT when bash ends. One quit, status 0.
TEST_F (RealApplicationQuit, closedTerminalSavesTheSessionAndEndsWithStatusZero)
{
    ASSERT_FALSE (displayName().empty()) << "the application needs a display";
    ASSERT_NO_THROW (held = std::make_unique<HeldServiceLookup> (home, KALMORA_HELD_LOOKUP));
    ASSERT_NO_THROW (terminal = std::make_unique<InteractiveShell> (
                         std::map<std::string, std::string> { { "HOME", home.string() },
                                                              { "XDG_RUNTIME_DIR", home.string() },
                                                              { "LANG", "en_US.UTF-8" } },
                         home, replyLimit));
    ASSERT_TRUE (terminal->type (InteractiveShell::commandLine (held->environment (home, displayName()),
                                                               { KALMORA_APP, "--bypass-updater" }) +
                                 " 2>" + InteractiveShell::quoted (standardErrorFile().string())));
    awaitUp();
    if (HasFatalFailure())
        return;

    const auto pid = terminal->job();
    ASSERT_TRUE (pid.has_value()) << "bash has not exactly one child";
    ASSERT_NO_THROW (job = std::make_unique<WatchedProcess> (*pid));
    // Up, it is the application and no longer bash's fork.
    ASSERT_EQ (std::filesystem::read_symlink ("/proc/" + std::to_string (*pid) + "/exe"),
               std::filesystem::canonical (KALMORA_APP));

    const auto closed = std::chrono::steady_clock::now();
    terminal->hangUp();
    const auto ended = job->awaitEnd (replyLimit);
    ASSERT_TRUE (ended.has_value()) << "still running after its terminal closed";
    // bash ends with its terminal; the application, if still bash's child then, is this process's now.
    EXPECT_TRUE (terminal->waitForExit (replyLimit).has_value()) << "bash ran on after its terminal closed";
    const auto status = job->reap();

    if (status.has_value())
        EXPECT_EQ (status, std::optional<int> (0)) << standardError();
    else
        std::printf ("bash reaped the application before it ended: its exit status is not known here\n");
    EXPECT_LE (*ended - closed, quitLimit);
    expectNoReports();
    expectTheSessionSaved();
}

} // namespace
