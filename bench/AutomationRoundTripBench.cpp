// One command from the automation driver and its answer, end to end in this process: a frame over a
// loopback socket, the centre's reader thread, the message thread's loop waking for the posted
// payload, the handler, and the answer frame back to the driver. The message thread runs the
// framework's own blocking loop, as in the application; the driver and the benchmarks run on a thread
// of their own. DISPLAY must name a display (Xvfb will do). Two benchmarks:
// - getComponentVisibility: "get-component-visibility" of a component in a window on the desktop,
//   answered by the built-in commands (the search walks the desktop's windows). Target: under 1 ms
//   median;
// - unknownCommand: a command no handler knows, answered "Unhandled message": the link alone.
// Each reports the median and the 90th percentile of its round trips (real time, microseconds).
#include "WindowBench.h"

#include "LoopbackDriver.h"

#include <testsupport/ScopedCommandLine.h>

#include <trelvane/e2e/TestCentre.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

testsupport::LoopbackDriver* driver = nullptr;

/** A window on the desktop with one named component among others. */
class BenchWindow final : public juce::TopLevelWindow
{
public:
    BenchWindow()
        : juce::TopLevelWindow ("Automation bench", true)
    {
        for (int i = 0; i < 20; ++i)
        {
            auto& filler = fillers.emplace_back (std::make_unique<juce::Component>());
            filler->setComponentID ("filler" + juce::String (i));
            addAndMakeVisible (*filler);
        }

        target.setComponentID ("target");
        addAndMakeVisible (target);
        setSize (400, 300);
        target.setBounds (10, 10, 100, 30);
        setVisible (true);
    }

private:
    std::vector<std::unique_ptr<juce::Component>> fillers;
    juce::Component target;
};

void roundTrips (benchmark::State& state, const std::string& type, const std::string& args, const std::string& expected)
{
    std::vector<double> microseconds;
    const auto uuid = juce::Uuid().toDashedString().toStdString();
    const auto frame = testsupport::LoopbackDriver::frame (R"({"type": ")" + type + R"(", "uuid": ")" + uuid +
                                                           R"(", "args": )" + args + "}");

    for (auto _ : state)
    {
        const auto start = Clock::now();
        driver->sendBytes (frame);

        std::optional<std::string> answer;
        while (! (answer = driver->takeFrame()).has_value())
            if (! driver->hasIncomingBytes (10s))
                throw std::runtime_error ("no answer");

        microseconds.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());

        if (answer->find (expected) == std::string::npos)
        {
            state.SkipWithError (("an unexpected answer: " + *answer).c_str());
            return;
        }
    }

    std::ranges::sort (microseconds);
    state.counters["median_us"] = microseconds[microseconds.size() / 2];
    state.counters["p90_us"] = microseconds[microseconds.size() * 9 / 10];
}

void getComponentVisibility (benchmark::State& state)
{
    roundTrips (state, "get-component-visibility", R"({"component-id": "target"})", "\"showing\": true");
}

void unknownCommand (benchmark::State& state)
{
    roundTrips (state, "bench-unknown", "{}", "Unhandled message");
}

BENCHMARK (getComponentVisibility)->UseRealTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (unknownCommand)->UseRealTime()->Unit (benchmark::kMicrosecond);

} // namespace

int main (int argc, char** argv)
{
    return bench::runWindowBenchmarks (argc, argv, "automation",
                                       []
                                       {
                                           const juce::ScopedJuceInitialiser_GUI framework;
                                           testsupport::LoopbackDriver loopback;
                                           driver = &loopback;

                                           const testsupport::ScopedCommandLine commandLine (
                                               { "--e2e-test-port=" + std::to_string (loopback.getPort()) });
                                           BenchWindow window;
                                           auto centre = trelvane::e2e::TestCentre::create (
                                               trelvane::e2e::TestCentre::LogLevel::silent);

                                           if (! loopback.accept())
                                           {
                                               std::fputs ("the centre did not connect\n", stderr);
                                               return;
                                           }

                                           // The driver's thread; the message thread runs its loop until
                                           // the benchmarks are done.
                                           std::thread benchmarks (
                                               []
                                               {
                                                   benchmark::RunSpecifiedBenchmarks();
                                                   juce::MessageManager::getInstance()->stopDispatchLoop();
                                               });
                                           juce::MessageManager::getInstance()->runDispatchLoop();
                                           benchmarks.join();
                                           centre.reset();
                                       });
}
