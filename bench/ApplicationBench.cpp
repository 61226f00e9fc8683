// The emulated application as a child process on the display (DISPLAY must be set), with a fresh HOME:
// - coldStartToFirstPaint: from starting the process until its window has first been painted (the
//   emulated Kalmora Two is plugged in from the start, so the page may still be "Connect your Kalmora");
// - idle/connected:1: CPU the running application uses, as a share of one core, while the emulated
//   Kalmora Two is mirrored and metered at 60 Hz and nobody touches anything. The emulator runs inside
//   the same process: "cpu_percent_of_one_core" counts the whole process, "product_cpu_percent" only the
//   product's threads ("emulator_cpu_percent" the emulator's thread and the command reader, told apart by
//   their names; the emulator's answers given on the product's USB threads stay in the product's share);
// - idle/connected:0: the same with the unit unplugged (the "Connect your Kalmora" page), for comparison;
// - metersAgainstFloor: the cost of meters at 60 Hz against the floor, in one run so that the ratios hold
//   on a loaded machine. Each iteration measures, 10 s each: the product with the emulated Kalmora Two
//   silent ("silent"), then with every meter moving as while people speak ("moving", "unit speech on"),
//   then unplugged ("unplugged"); then the floor program (kalmora-meter-floor: a bare window of the same
//   size repainting the same bars, as the product lists them, from one 60 Hz timer) with its bars moving
//   ("floor_moving") and standing still with its timer running ("floor_still"). Shares of one core, the
//   median of the iterations: the product's threads (the emulator's own left out) and, beside them, the
//   whole process ("process_"). "moving_ratio" is moving / floor_moving, "silent_ratio" silent /
//   floor_still; "load_average" is the one-minute load average over the run.
#include <emulated-app/EmulatedAppProcess.h>

#include <testsupport/WindowManagerAtoms.h>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::EmulatedAppProcess;

constexpr auto replyLimit = 60s;
constexpr auto idleWindow = 10s;
const std::string connectPage = "deviceDisconnectedPanel";

/** A HOME of its own for one start, removed afterwards. */
class FreshHome
{
public:
    FreshHome()
        : path (std::filesystem::temp_directory_path() / ("kalmora-bench-" + std::to_string (std::random_device {}()) +
                                                          std::to_string (std::random_device {}())))
    {
        std::filesystem::create_directories (path);
    }

    ~FreshHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }

    const std::filesystem::path path;
};

EmulatedAppProcess::Options optionsFor (const FreshHome& home)
{
    return { .executable = KALMORA_EMULATED_APP,
             .arguments = { "--bypass-analytics", "--bypass-updater" },
             .environment = { { "HOME", home.path.string() } },
             .standardErrorFile = home.path / "stderr.txt" };
}

/** CPU ticks (user and system) of each thread of the process, by thread id, split by whether the thread
    belongs to the emulated build's harness (the emulator and its command reader) or to the product. */
struct ThreadTicks
{
    std::map<std::string, long long> product;
    std::map<std::string, long long> harness;
};

bool isHarnessThread (const std::string& name)
{
    return name.starts_with ("emulat");
}

ThreadTicks readThreadTicks (pid_t pid)
{
    ThreadTicks ticks;
    std::error_code error;
    const auto tasks = std::filesystem::path ("/proc") / std::to_string (pid) / "task";
    for (const auto& task : std::filesystem::directory_iterator (tasks, error))
    {
        std::string name;
        std::getline (std::ifstream (task.path() / "comm"), name);
        std::string text;
        std::getline (std::ifstream (task.path() / "stat"), text);
        const auto afterName = text.rfind (')');
        if (afterName == std::string::npos || afterName + 2 >= text.size())
            continue; // the thread ended meanwhile

        // Fields 14 and 15, after the name in parentheses.
        std::istringstream fields (text.substr (afterName + 2));
        std::string field;
        long long total = 0;
        for (int index = 3; index <= 15 && fields >> field; ++index)
            if (index == 14 || index == 15)
                total += std::stoll (field);

        auto& side = isHarnessThread (name) ? ticks.harness : ticks.product;
        side[task.path().filename().string()] = total;
    }
    return ticks;
}

/** The ticks spent between two readings; threads that started meanwhile count from nothing. */
double secondsBetween (const std::map<std::string, long long>& before, const std::map<std::string, long long>& after)
{
    long long spent = 0;
    for (const auto& [thread, total] : after)
    {
        const auto earlier = before.find (thread);
        spent += total - (earlier == before.end() ? 0 : earlier->second);
    }
    return static_cast<double> (spent) / static_cast<double> (::sysconf (_SC_CLK_TCK));
}

bool expectReply (benchmark::State& state, EmulatedAppProcess& app, const std::string& expected)
{
    if (app.nextReply (replyLimit) == expected)
        return true;
    state.SkipWithError (("no \"" + expected + "\" from the application").c_str());
    return false;
}

bool quit (benchmark::State& state, EmulatedAppProcess& app)
{
    if (! app.send ("quit") || app.waitForExit (replyLimit) != 0)
    {
        state.SkipWithError ("the application did not quit cleanly");
        return false;
    }
    return true;
}

void coldStartToFirstPaint (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs a display");

    for (auto _ : state)
    {
        FreshHome home;
        const auto started = std::chrono::steady_clock::now();
        EmulatedAppProcess app (optionsFor (home));
        if (! expectReply (state, app, "ready") || ! expectReply (state, app, "painted"))
            break;
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count());
        if (! quit (state, app))
            break;
    }
}
BENCHMARK (coldStartToFirstPaint)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);

void idle (benchmark::State& state)
{
    const bool connected = state.range (0) != 0;
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs a display");

    for (auto _ : state)
    {
        FreshHome home;
        EmulatedAppProcess app (optionsFor (home));
        if (! expectReply (state, app, "ready") || ! expectReply (state, app, "painted") ||
            app.request ("await device Two", replyLimit) != "device Two" ||
            app.request ("await hidden " + connectPage, replyLimit) != "hidden " + connectPage)
        {
            state.SkipWithError ("the Kalmora Two was not mirrored");
            break;
        }
        if (! connected && (app.request ("unplug", replyLimit) != "ok unplug" ||
                            app.request ("await showing " + connectPage, replyLimit) != "showing " + connectPage))
        {
            state.SkipWithError ("the unit did not go");
            break;
        }

        // The measuring window itself: the application is left alone for it.
        const auto cpuBefore = app.cpuTime();
        const auto threadsBefore = readThreadTicks (app.processId());
        const auto wallBefore = std::chrono::steady_clock::now();
        std::this_thread::sleep_for (idleWindow);
        const auto cpu = app.cpuTime() - cpuBefore;
        const auto threadsAfter = readThreadTicks (app.processId());
        const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();

        state.counters["cpu_percent_of_one_core"] = 100.0 * std::chrono::duration<double> (cpu).count() / wall;
        state.counters["product_cpu_percent"] =
            100.0 * secondsBetween (threadsBefore.product, threadsAfter.product) / wall;
        state.counters["emulator_cpu_percent"] =
            100.0 * secondsBetween (threadsBefore.harness, threadsAfter.harness) / wall;
        if (! quit (state, app))
            break;
    }
}
BENCHMARK (idle)->ArgName ("connected")->Arg (1)->Arg (0)->Iterations (3)->Unit (benchmark::kSecond)->UseRealTime();

/** CPU of one measuring window, as shares of one core in percent. */
struct Share
{
    double process = 0.0;
    double product = 0.0;
};

/** Leaves the child alone for the measuring window and answers what it used meanwhile. */
Share measure (EmulatedAppProcess& app)
{
    const auto cpuBefore = app.cpuTime();
    const auto threadsBefore = readThreadTicks (app.processId());
    const auto wallBefore = std::chrono::steady_clock::now();
    std::this_thread::sleep_for (idleWindow);
    const auto cpu = app.cpuTime() - cpuBefore;
    const auto threadsAfter = readThreadTicks (app.processId());
    const auto wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallBefore).count();
    return { .process = 100.0 * std::chrono::duration<double> (cpu).count() / wall,
             .product = 100.0 * secondsBetween (threadsBefore.product, threadsAfter.product) / wall };
}

double loadAverage()
{
    double oneMinute = 0.0;
    std::ifstream ("/proc/loadavg") >> oneMinute;
    return oneMinute;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::ranges::sort (values);
    return values[values.size() / 2];
}

/** The bars of a "bars x,y,w,h ..." answer, as the floor program takes them. */
std::vector<std::string> barsOf (const std::string& answer)
{
    std::istringstream words (answer);
    std::vector<std::string> bars;
    std::string word;
    words >> word; // "bars"
    while (words >> word)
        bars.push_back (word);
    return bars;
}

void metersAgainstFloor (benchmark::State& state)
{
    if (std::getenv ("DISPLAY") == nullptr)
        return state.SkipWithError ("needs a display");

    std::map<std::string, std::vector<double>> shares;
    std::vector<double> loads;
    std::size_t barCount = 0;
    for (auto _ : state)
    {
        loads.push_back (loadAverage());
        std::vector<std::string> bars;
        {
            FreshHome home;
            EmulatedAppProcess app (optionsFor (home));
            if (! expectReply (state, app, "ready") || ! expectReply (state, app, "painted") ||
                app.request ("await device Two", replyLimit) != "device Two" ||
                app.request ("await hidden " + connectPage, replyLimit) != "hidden " + connectPage)
            {
                state.SkipWithError ("the Kalmora Two was not mirrored");
                break;
            }
            bars = barsOf (app.request ("bars", replyLimit).value_or (""));
            barCount = bars.size();
            if (bars.empty())
            {
                state.SkipWithError ("the page shows no meter bars");
                break;
            }

            const auto silent = measure (app);
            if (app.request ("unit speech on", replyLimit) != "ok unit speech on")
            {
                state.SkipWithError ("the unit does not speak");
                break;
            }
            const auto moving = measure (app);
            app.request ("unit speech off", replyLimit);
            if (app.request ("unplug", replyLimit) != "ok unplug" ||
                app.request ("await showing " + connectPage, replyLimit) != "showing " + connectPage)
            {
                state.SkipWithError ("the unit did not go");
                break;
            }
            const auto unplugged = measure (app);
            if (! quit (state, app))
                break;

            shares["silent"].push_back (silent.product);
            shares["process_silent"].push_back (silent.process);
            shares["moving"].push_back (moving.product);
            shares["process_moving"].push_back (moving.process);
            shares["unplugged"].push_back (unplugged.product);
            shares["process_unplugged"].push_back (unplugged.process);
        }
        {
            FreshHome home;
            auto options = optionsFor (home);
            options.executable = KALMORA_METER_FLOOR;
            options.arguments = bars;
            EmulatedAppProcess floor (options);
            if (! expectReply (state, floor, "ready") || ! expectReply (state, floor, "painted"))
                break;
            const auto floorMoving = measure (floor);
            if (floor.request ("move off", replyLimit) != "ok move off")
            {
                state.SkipWithError ("the floor's bars did not stop");
                break;
            }
            const auto floorStill = measure (floor);
            if (! quit (state, floor))
                break;

            shares["floor_moving"].push_back (floorMoving.process);
            shares["floor_still"].push_back (floorStill.process);
        }
        loads.push_back (loadAverage());
    }

    for (const auto& [name, values] : shares)
        state.counters[name] = median (values);
    const auto ratio = [&] (const char* product, const char* floor)
    {
        const auto below = median (shares[floor]);
        return below > 0.0 ? median (shares[product]) / below : 0.0;
    };
    state.counters["moving_ratio"] = ratio ("moving", "floor_moving");
    state.counters["silent_ratio"] = ratio ("silent", "floor_still");
    state.counters["load_average"] = median (loads);
    state.counters["bars"] = static_cast<double> (barCount);
}
BENCHMARK (metersAgainstFloor)->Iterations (3)->Unit (benchmark::kSecond)->UseRealTime();

} // namespace

int main (int argc, char** argv)
{
    testsupport::nameWindowManagerAtoms();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Figures: cold start to the first painted page about 270 ms (460-520 ms with a load average near 8).
// Idle with the Kalmora Two mirrored and metered at 60 Hz: 3.9% of one core with a load average of about 1
// (5.1-7.6% near 8), above the 3% aimed at; unplugged 1.1% (up to 2.8% under load). The metering's share
// is almost all thread wake-ups at 60 Hz (framework timer thread, message thread, device task thread, USB
// event thread), which this virtual machine's scheduler makes expensive. RelWithDebInfo -O2 with
// assertions, Xvfb, no window manager, on a shared 8-core machine.
// With the real main page (preamp panels and the mix panel, fourteen meter bars repainted each frame): 14.4-14.6%
// of one core with the static layers painted afresh under every bar, 12.2-12.6% with them kept in images
// (load average near 5.5). About half of it is painting (mostly the image copies under the bars and the fader
// thumbs over them), the rest the 60 Hz wake-ups and the metering poll.
// With the meter bars repainting only the band their drawn extent moved over (and nothing when it stays):
// 3.0% of one core for the whole process, 2.7% for the product's threads (median of three runs of three, load
// average near 1.2), against 9.3% and 8.9% measured the same way just before. The emulator's own thread
// takes almost nothing: it answers on the product's USB threads, so its work stays in the product's share.
// Meters against the floor, before any change to the meters (Release, no assertions, Xvfb, one-minute load
// average near 39 on the shared 8-core machine, medians of three): the floor 5.6% of one core with its bars
// moving and 3.9% standing still; the product 10.7% with every meter moving (ratio 1.91; 13.1% for the whole
// process with the emulator), 6.3% silent (ratio 1.62) and 3.4% unplugged.
// After (the same way, load averages 46 to 53): the product 9.1-9.4% with every meter moving against the
// floor's 5.2-5.7% (ratio 1.60-1.80), 5.5-5.8% silent against 3.4-3.9% (ratio 1.41-1.71), 3.5-3.7%
// unplugged; three runs of three. A profile (perf, Release) shows the framework's timer thread costing the
// product what it costs the floor: it runs every timer that is due in one message, about 150 a second in
// both, so the strips' own timers cost no extra wake-ups. What remains above the floor is the metering poll
// (the message thread waiting for the device thread and the USB threads: about half of the silent excess),
// and the bands' paint through the page's tree (the framework's walk for opaque children at every level,
// the background layers' copy under each band, the fader over the bars).
// With the meter poll on the device's task thread (its own clock, only changed levels posted), the meters fed
// from one clock that stops when nothing moves, and no router read per poll (Release, Xvfb, medians of three,
// load averages 0.07 to 0.39): silent 0.8% against the floor standing still at 0.8-1.1% (ratio 0.73-1.00),
// moving 4.8-5.8% against the floor's 2.4-2.8% (ratio 1.71-2.23), unplugged 0.1-0.3%. Before, the same way at a
// load average near 1.1: silent 3.3% (ratio 3.67), moving 7.3% (ratio 2.21), unplugged 0.3%. What remains above
// the floor while moving is the page's paint (the image of the static layers copied under each band, the
// surface cutout and the rounded bar drawn as paths, the fader over the bars) and the poll's hand-over to the
// message thread.
