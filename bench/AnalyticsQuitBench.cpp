// The emulated application's quit with analytics granted: from sending "quit" (the window's close) until
// the process has ended.
// - quitToProcessEnd/held_lookup:1: the analytics service's name is being looked up and the name server
//   never answers it (testing/held-lookup, preloaded, holds the lookup for ever); quit is sent once the
//   lookup is known to be held.
// - quitToProcessEnd/held_lookup:0: the same start with nothing held, for comparison (the service's
//   name under ".invalid" goes to the system's resolver).
// - quitAfterSessionBegins/MiB:<size>: the application started with the consent already granted over
//   an events.json of session begins (10 MiB, and as many as the reader's cap lets through), quit as
//   soon as its window is painted: the begin it logged at its start makes the quit wait for the
//   restore of that file.
// Needs DISPLAY (e.g. testing/on-own-display.sh build/bench/bench_analytics_quit).
// And, in this process: requestHeldInItsLookup: one analytics request with the product's 5,000 ms
// time-out whose name lookup never comes back (the tests' own getaddrinfo, linked in, holds it),
// from its start until it has ended and its handles are gone.
#include "FormPost.h"
#include "HeldLookup.h"
#include "SavedEvents.h"

#include <emulated-app/EmulatedAppProcess.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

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

/** The emulated application started in this home, with the service's name held when a host is given. */
EmulatedAppProcess startIn (const FreshHome& home, const std::string& heldHost)
{
    return EmulatedAppProcess ({ .executable = KALMORA_EMULATED_APP,
                                 .arguments = { "--bypass-updater" },
                                 .environment = { { "HOME", home.path.string() },
                                                  { "XDG_RUNTIME_DIR", home.path.string() },
                                                  { "LANG", "en_US.UTF-8" },
                                                  { "LD_PRELOAD", KALMORA_HELD_LOOKUP },
                                                  { "KALMORA_HELD_LOOKUP_HOST", heldHost },
                                                  { "KALMORA_HELD_LOOKUP_FIFO", home.fifo().string() },
                                                  { "no_proxy", "*" } },
                                 .standardErrorFile = home.path / "stderr.txt" });
}

/** Sends quit and takes the time until the process has ended as the iteration's; false when it did not
    end cleanly. */
bool timeTheQuit (benchmark::State& state, EmulatedAppProcess& app)
{
    const auto quit = std::chrono::steady_clock::now();
    if (! app.send ("quit") || app.waitForExit (replyLimit) != 0)
    {
        state.SkipWithError ("the application did not quit cleanly");
        return false;
    }
    state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - quit).count());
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

void quitAfterSessionBegins (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs a display");

    for (auto _ : state)
    {
        FreshHome home;
        bench::writeSessionBegins (bench::grantedAnalyticsFolder (home.path) / "events.json",
                                   static_cast<std::size_t> (state.range (0)));
        auto app = startIn (home, "");

        if (app.nextReply (replyLimit) != "ready" || app.nextReply (replyLimit) != "painted")
        {
            state.SkipWithError ("the window was not painted");
            break;
        }

        if (! timeTheQuit (state, app))
            break;
    }
}
BENCHMARK (quitAfterSessionBegins)
    ->ArgName ("MiB")
    ->Arg (10)
    ->Arg (64)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (3);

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
