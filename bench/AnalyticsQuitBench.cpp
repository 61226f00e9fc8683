// The emulated application's quit with analytics granted: from sending "quit" (the window's close) until
// the process has ended.
// - quitToProcessEnd/held_lookup:1: the analytics service's name is being looked up and the name server
//   never answers it (testing/held-lookup, preloaded, holds the lookup for ever); quit is sent once the
//   lookup is known to be held.
// - quitToProcessEnd/held_lookup:0: the same start with nothing held, for comparison (the service's
//   name under ".invalid" goes to the system's resolver).
// - quitDuringTheRestore/file:<n>: the application started with the consent already granted (so it
//   logs a session begin at once) over a long events.json, quit as soon as its window is painted,
//   while the file may still be read: 0 500,000 entries as a writer without a bound left them (65 MB),
//   1 64 MiB of one-digit numbers, 2 64 MiB of empty objects, 3 64 MiB of session begins, 4 a full
//   queue of the heaviest entries the product keeps (about 9 MB). "given_up" is the share of quits
//   that found the reading still going (the application then leaves what it logged in a file beside
//   events.json); "slowest_ms" the slowest of them. KALMORA_BENCH_EMULATED_APP names another build of
//   the emulated application to start instead, to compare with an earlier version on the same machine.
// - endToProcessEnd/how:<n>/restore:<r>: the same start with the consent granted, ended by the close
//   button's quit ("quit", 0), SIGTERM (1), SIGHUP (2), SIGINT (3) or the display's loss (4: its own
//   Xvfb, killed), from the request until the process has ended. Then as Linux sends them together:
//   SIGTERM to the application and its own Xvfb back to back (5), the same then SIGHUP to both (6),
//   SIGTERM then SIGHUP to the application (7); the application typed into an interactive bash on a
//   terminal of its own and run in the foreground, then the terminal closed (8); started there with
//   nohup in the background, the terminal closed and bash gone, then SIGTERM (9, timed from the
//   SIGTERM); and, idle only, a quit hung on its paused Xvfb ended by a second SIGTERM 1.5 s after the
//   first (10, timed from the second). restore:0 once the window is idle
//   (the page showing, the session's begin on disk and its batch held in the lookup of the service's
//   name); restore:1 as soon as the window has painted over events.json and events-later-1.json of 64
//   MiB of one-digit numbers each, which the restore may still be reading ("given_up" and
//   "slowest_ms" as above).
// Needs DISPLAY (e.g. testing/on-own-display.sh build/bench/bench_analytics_quit).
// And, in this process: requestHeldInItsLookup: one analytics request with the product's 5,000 ms
// time-out whose name lookup never comes back (the tests' own getaddrinfo, linked in, holds it),
// from its start until it has ended and its handles are gone.
#include "FormPost.h"
#include "HeldLookup.h"
#include "SavedEvents.h"

#include <emulated-app/DisplayServer.h>
#include <emulated-app/EmulatedAppProcess.h>
#include <emulated-app/InteractiveShell.h>
#include <emulated-app/LineReader.h>
#include <emulated-app/WatchedProcess.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::EmulatedAppProcess;

constexpr auto replyLimit = 60s;
const std::string serviceHost = "analytics.kalmora.invalid";
const std::string welcome = "Welcome to Kalmora Zez";
const std::string shareButton = "Share anonymous usage data";
const std::string kalmoraTwoPage = "kalmoraTwoMainPage";

/** A HOME of its own for one start, with the FIFO the held lookup reports on; removed afterwards. */
class FreshHome
{
public:
    FreshHome()
        : path (std::filesystem::temp_directory_path() /
                ("kalmora-quit-bench-" + std::to_string (std::random_device {}()) + std::to_string (std::random_device {}())))
    {
        std::filesystem::create_directories (path);
        ::mkfifo (fifo().c_str(), 0600);
        news = ::open (fifo().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }

    ~FreshHome()
    {
        if (news >= 0)
            ::close (news);
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    std::filesystem::path fifo() const { return path / "lookup-held"; }

    /** True once the held library said a lookup of the service's name has started. */
    bool awaitHeld() const
    {
        pollfd wait { news, POLLIN, 0 };
        char byte = 0;
        return ::poll (&wait, 1, static_cast<int> (std::chrono::milliseconds (replyLimit).count())) > 0 &&
               ::read (news, &byte, 1) == 1;
    }

    const std::filesystem::path path;
    int news = -1;
};

/** The emulated application started in this home, with the service's name held when a host is given,
    on this display (this process's own when empty). */
std::map<std::string, std::string> environmentIn (const FreshHome& home, const std::string& heldHost,
                                                  const std::string& display)
{
    std::map<std::string, std::string> environment { { "HOME", home.path.string() },
                                                     { "XDG_RUNTIME_DIR", home.path.string() },
                                                     { "LANG", "en_US.UTF-8" },
                                                     { "LD_PRELOAD", KALMORA_HELD_LOOKUP },
                                                     { "KALMORA_HELD_LOOKUP_HOST", heldHost },
                                                     { "KALMORA_HELD_LOOKUP_FIFO", home.fifo().string() },
                                                     { "no_proxy", "*" } };
    if (! display.empty())
        environment["DISPLAY"] = display;
    else if (const auto* own = std::getenv ("DISPLAY"))
        environment["DISPLAY"] = own;
    return environment;
}

std::string emulatedApp()
{
    const auto* other = std::getenv ("KALMORA_BENCH_EMULATED_APP");
    return other != nullptr ? other : KALMORA_EMULATED_APP;
}

EmulatedAppProcess::Options optionsIn (const FreshHome& home, const std::string& heldHost, const std::string& display)
{
    return { .executable = emulatedApp(),
             .arguments = { "--bypass-updater" },
             .environment = environmentIn (home, heldHost, display),
             .standardErrorFile = home.path / "stderr.txt" };
}

EmulatedAppProcess startIn (const FreshHome& home, const std::string& heldHost, const std::string& display = {})
{
    return EmulatedAppProcess (optionsIn (home, heldHost, display));
}

/** The emulated application typed into an interactive bash on a terminal of its own, in the foreground
    (its replies on the terminal) or with nohup in the background (its replies to a FIFO), up to its
    first paint; the job held by its number. */
struct InATerminal
{
    InATerminal (const FreshHome& home, const std::string& heldHost, const std::string& display, bool underNohup)
        : shell (environmentIn (home, heldHost, display), home.path, replyLimit)
    {
        std::vector<std::string> words { emulatedApp(), "--bypass-updater" };
        if (underNohup)
            words.insert (words.begin(), "nohup");
        auto line = kalmora::emulated::InteractiveShell::commandLine ({}, words);
        const auto errors = kalmora::emulated::InteractiveShell::quoted ((home.path / "stderr.txt").string());
        if (underNohup)
        {
            const auto fifo = home.path / "replies";
            ::mkfifo (fifo.c_str(), 0600);
            replies = ::open (fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            replyReader = kalmora::emulated::LineReader (replies);
            line += " >" + kalmora::emulated::InteractiveShell::quoted (fifo.string()) + " 2>" + errors + " &";
        }
        else
        {
            line += " 2>" + errors;
        }
        shell.type (line);
    }

    ~InATerminal()
    {
        job.reset();
        if (replies >= 0)
            ::close (replies);
    }

    std::optional<std::string> nextReply()
    {
        return replies >= 0 ? replyReader.nextReply (replyLimit) : shell.nextReply (replyLimit);
    }

    /** Up to the first paint; false when it did not come or the job is not bash's one child. */
    bool awaitPainted()
    {
        if (nextReply() != "ready" || nextReply() != "painted")
            return false;
        const auto pid = shell.job();
        if (! pid.has_value())
            return false;
        job = std::make_unique<kalmora::emulated::WatchedProcess> (*pid);
        return true;
    }

    kalmora::emulated::InteractiveShell shell;
    int replies = -1;
    kalmora::emulated::LineReader replyReader { -1 };
    std::unique_ptr<kalmora::emulated::WatchedProcess> job;
};

/** Sends quit and takes the time until the process has ended as the iteration's; false when it did not
    end cleanly. The slowest such time so far, in ms, goes to slowest. */
bool timeTheQuit (benchmark::State& state, EmulatedAppProcess& app, double* slowest = nullptr)
{
    const auto quit = std::chrono::steady_clock::now();
    if (! app.send ("quit") || app.waitForExit (replyLimit) != 0)
    {
        state.SkipWithError ("the application did not quit cleanly");
        return false;
    }
    const auto taken = std::chrono::duration<double> (std::chrono::steady_clock::now() - quit).count();
    state.SetIterationTime (taken);
    if (slowest != nullptr)
        *slowest = std::max (*slowest, taken * 1000.0);
    return true;
}

void quitToProcessEnd (benchmark::State& state)
{
    const bool held = state.range (0) != 0;
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs a display");

    for (auto _ : state)
    {
        FreshHome home;
        auto app = startIn (home, held ? serviceHost : "");

        if (app.nextReply (replyLimit) != "ready" || app.nextReply (replyLimit) != "painted" ||
            app.request ("await label " + welcome, replyLimit) != "label " + welcome ||
            app.request ("click " + shareButton, replyLimit) != "ok click " + shareButton ||
            app.request ("await showing " + kalmoraTwoPage, replyLimit) != "showing " + kalmoraTwoPage)
        {
            state.SkipWithError ("the consent could not be granted");
            break;
        }

        if (held && ! home.awaitHeld())
        {
            state.SkipWithError ("no lookup of the service's name was held");
            break;
        }

        if (! timeTheQuit (state, app))
            break;
    }
}
BENCHMARK (quitToProcessEnd)
    ->ArgName ("held_lookup")
    ->Arg (0)
    ->Arg (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

/** The long events.json files a quit may find being read; returns the file's name in the results. */
std::string writeLongFile (int shape, const std::filesystem::path& file)
{
    constexpr auto cap = trelvane::analytics::maximumEventsFileSize;

    switch (shape)
    {
    case 0:
    {
        const std::string entry = "{\"name\":\"event\",\"eventType\":0,\"timestamp\":1,\"parameters\":[{\"key\":"
                                  "\"count\",\"value\":\"1\"}],\"userID\":\"user-1\",\"userProperties\":[]}";
        constexpr std::size_t count = 500'000;
        // The size that makes writeRepeatedEntries write exactly this many.
        bench::writeRepeatedEntries (file, entry, count * (entry.size() + 1) + std::string ("{\"events\":[]}").size() - 1);
        return "500,000 entries";
    }
    case 1:
        bench::writeRepeatedEntries (file, "1", cap);
        return "64 MiB of one-digit numbers";
    case 2:
        bench::writeRepeatedEntries (file, "{}", cap);
        return "64 MiB of empty objects";
    case 3:
        bench::writeSessionBegins (file, 64);
        return "64 MiB of session begins";
    default:
    {
        // Every character of the value written as a six-byte escape, up to the weight limit.
        std::vector<std::shared_ptr<const trelvane::analytics::AnalyticsEntry>> queue;
        for (std::size_t i = 0; i < trelvane::analytics::EventQueue::defaultBound; ++i)
        {
            trelvane::analytics::AnalyticsEntry entry;
            entry.name = "e" + juce::String (static_cast<juce::int64> (i));
            entry.userID = "user-1";
            const auto left = trelvane::analytics::maximumEntryWeight -
                              (trelvane::analytics::getEntryWeight (entry) + trelvane::analytics::entryPairWeight + 1);
            entry.parameters.set ("k", juce::String::repeatedString ("\x01", static_cast<int> (left / 6)) +
                                           juce::String::repeatedString ("a", static_cast<int> (left % 6)));
            queue.push_back (std::make_shared<const trelvane::analytics::AnalyticsEntry> (entry));
        }
        trelvane::analytics::saveEventQueueToFile (queue, juce::File (file.string()));
        return "a full queue of the heaviest entries";
    }
    }
}

/** Whether the application left what it logged in a file of its own beside events.json. */
bool leftALaterFile (const std::filesystem::path& folder)
{
    for (const auto& item : std::filesystem::directory_iterator (folder))
        if (item.path().filename().string().starts_with ("events-later-"))
            return true;
    return false;
}

void quitDuringTheRestore (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs a display");

    int givenUp = 0;
    double slowest = 0;

    for (auto _ : state)
    {
        FreshHome home;
        const auto folder = bench::grantedAnalyticsFolder (home.path);
        state.SetLabel (writeLongFile (static_cast<int> (state.range (0)), folder / "events.json"));
        auto app = startIn (home, "");

        if (app.nextReply (replyLimit) != "ready" || app.nextReply (replyLimit) != "painted")
        {
            state.SkipWithError ("the window was not painted");
            break;
        }

        if (! timeTheQuit (state, app, &slowest))
            break;

        givenUp += leftALaterFile (folder) ? 1 : 0;
    }

    state.counters["given_up"] = static_cast<double> (givenUp) / static_cast<double> (state.iterations());
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK (quitDuringTheRestore)
    ->ArgName ("file")
    ->DenseRange (0, 4)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

enum class QuitHow
{
    closeButton,
    terminate,
    hangUp,
    interrupt,
    displayLost,
    terminateWithTheDisplay,
    terminateThenHangUpWithTheDisplay,
    terminateThenHangUp,
    terminalClosed,
    terminalClosedUnderNohup,
    pastTheBoundOfAHungQuit
};

bool needsItsOwnDisplay (QuitHow how)
{
    return how == QuitHow::displayLost || how == QuitHow::terminateWithTheDisplay ||
           how == QuitHow::terminateThenHangUpWithTheDisplay || how == QuitHow::pastTheBoundOfAHungQuit;
}

/** Whether the process ended as it should: status 0 for a quit, 1 for the display's loss, either when
    the display ends together with the quit, SIGTERM's own end for a request past the bound. */
bool endedAsItShould (QuitHow how, std::optional<int> status)
{
    switch (how)
    {
        case QuitHow::displayLost:
            return status == 1;
        case QuitHow::terminateWithTheDisplay:
        case QuitHow::terminateThenHangUpWithTheDisplay:
            return status == 0 || status == 1;
        case QuitHow::pastTheBoundOfAHungQuit:
            return status == 128 + SIGTERM;
        default:
            return status == 0;
    }
}

void endToProcessEnd (benchmark::State& state)
{
    const auto how = static_cast<QuitHow> (state.range (0));
    const bool duringTheRestore = state.range (1) != 0;
    const bool inATerminal = how == QuitHow::terminalClosed || how == QuitHow::terminalClosedUnderNohup;
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs a display");

    int givenUp = 0;
    double slowest = 0;

    for (auto _ : state)
    {
        FreshHome home;
        const auto folder = bench::grantedAnalyticsFolder (home.path);
        if (duringTheRestore)
        {
            bench::writeRepeatedEntries (folder / "events.json", "1", trelvane::analytics::maximumEventsFileSize);
            bench::writeRepeatedEntries (folder / "events-later-1.json", "1", trelvane::analytics::maximumEventsFileSize);
        }

        // The display's loss needs a server that can be ended: one of its own for each start.
        std::unique_ptr<kalmora::emulated::DisplayServer> display;
        try
        {
            if (needsItsOwnDisplay (how))
                display = std::make_unique<kalmora::emulated::DisplayServer> (replyLimit);
        }
        catch (const std::runtime_error& error)
        {
            state.SkipWithError (error.what());
            break;
        }
        const auto displayName = display != nullptr ? display->name() : std::string();

        std::unique_ptr<EmulatedAppProcess> app;
        std::optional<InATerminal> terminal;
        bool painted = false;
        try
        {
            if (inATerminal)
            {
                terminal.emplace (home, serviceHost, displayName, how == QuitHow::terminalClosedUnderNohup);
                painted = terminal->awaitPainted();
            }
            else
            {
                app = std::make_unique<EmulatedAppProcess> (optionsIn (home, serviceHost, displayName));
                painted = app->nextReply (replyLimit) == "ready" && app->nextReply (replyLimit) == "painted";
            }
        }
        catch (const std::runtime_error& error)
        {
            state.SkipWithError (error.what());
            break;
        }
        if (! painted)
        {
            state.SkipWithError ("the window was not painted");
            break;
        }

        // Under nohup the application's input is not the terminal: the held lookup alone says it is idle.
        const auto showing = "showing " + kalmoraTwoPage;
        if (! duringTheRestore &&
            ((app != nullptr && app->request ("await " + showing, replyLimit) != showing) ||
             (how == QuitHow::terminalClosed && terminal->shell.request ("await " + showing, replyLimit) != showing) ||
             ! home.awaitHeld()))
        {
            state.SkipWithError ("the session's first batch was not held");
            break;
        }

        auto asked = std::chrono::steady_clock::now();
        std::optional<int> status;
        switch (how)
        {
            case QuitHow::closeButton:
                app->send ("quit");
                break;
            case QuitHow::terminate:
                app->signal (SIGTERM);
                break;
            case QuitHow::hangUp:
                app->signal (SIGHUP);
                break;
            case QuitHow::interrupt:
                app->signal (SIGINT);
                break;
            case QuitHow::displayLost:
                display->stop();
                break;
            case QuitHow::terminateWithTheDisplay:
                app->signal (SIGTERM);
                display->signal (SIGTERM);
                break;
            case QuitHow::terminateThenHangUpWithTheDisplay:
                app->signal (SIGTERM);
                display->signal (SIGTERM);
                app->signal (SIGHUP);
                display->signal (SIGHUP);
                break;
            case QuitHow::terminateThenHangUp:
                app->signal (SIGTERM);
                app->signal (SIGHUP);
                break;
            case QuitHow::terminalClosed:
                terminal->shell.hangUp();
                break;
            case QuitHow::terminalClosedUnderNohup:
                terminal->shell.hangUp();
                // Every hang-up has been sent once bash has ended; the application goes on until asked.
                terminal->shell.waitForExit (replyLimit);
                asked = std::chrono::steady_clock::now();
                terminal->job->signal (SIGTERM);
                break;
            case QuitHow::pastTheBoundOfAHungQuit:
            {
                display->pause();
                app->signal (SIGTERM);
                app->awaitSignalTaken (SIGTERM, replyLimit);
                std::this_thread::sleep_until (std::chrono::steady_clock::now() + 1500ms);
                asked = std::chrono::steady_clock::now();
                app->signal (SIGTERM);
                break;
            }
        }

        std::optional<std::chrono::steady_clock::time_point> ended;
        bool statusKnown = true;
        if (terminal.has_value())
        {
            ended = terminal->job->awaitEnd (replyLimit);
            terminal->shell.waitForExit (replyLimit);
            status = terminal->job->reap();
            // bash may have reaped its job itself before ending: its status is not known here then,
            // and only its end is timed.
            statusKnown = status.has_value();
        }
        else
        {
            status = app->waitForExit (replyLimit);
            ended = std::chrono::steady_clock::now();
        }

        if (! ended.has_value() || (statusKnown && ! endedAsItShould (how, status)))
        {
            state.SkipWithError ("the application did not end as it should");
            break;
        }
        const auto taken = std::chrono::duration<double> (*ended - asked).count();
        state.SetIterationTime (taken);
        slowest = std::max (slowest, taken * 1000.0);
        // events-later-1.json was there before: a quit during the restore adds the next one.
        givenUp += std::filesystem::exists (folder / "events-later-2.json") ? 1 : 0;
    }

    if (duringTheRestore)
        state.counters["given_up"] = static_cast<double> (givenUp) / static_cast<double> (state.iterations());
    state.counters["slowest_ms"] = slowest;
}
BENCHMARK (endToProcessEnd)
    ->ArgNames ({ "how", "restore" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 9, 1), { 0, 1 } })
    ->Args ({ 10, 0 })
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

void requestHeldInItsLookup (benchmark::State& state)
{
    constexpr std::chrono::milliseconds limit { 5000 };
    const auto address = "http://" + std::string (heldLookup::heldHost) + ":9/i";
    // Counted over the whole program, as the held lookup counts them.
    static int lookups = 0;

    for (auto _ : state)
    {
        heldLookup::close();
        const auto start = std::chrono::steady_clock::now();
        {
            trelvane::analytics::FormPost request (address, "a=1", limit, 128);
            benchmark::DoNotOptimize (request.run ([] { return true; }).answered);
        }
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        heldLookup::awaitEntered (++lookups);
        if (heldLookup::held() != 1)
            state.SkipWithError ("the request waited for its lookup");

        heldLookup::open();
        heldLookup::awaitAllReturned();
    }
}
BENCHMARK (requestHeldInItsLookup)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);

} // namespace
