// The automation link on the running application, run in this process on the display (DISPLAY must
// name one, Xvfb will do) with a virtual Kalmora Two plugged in through the link. The benchmarks run on
// a thread of their own as the driver's client, over a loopback socket, while the main thread runs the
// framework's own message loop, as the application's does.
// "getHeadphoneMute": the frame goes through the socket, the connection's reader, the message thread
// and the virtual device's task thread and back; wall time from sending to the whole answer read.
// "connectDevice" to the page: from sending the command until the Kalmora Two page is in the window.
// "get-component-count" with "*" on the Kalmora Two page: every showing component of the window counted,
// wall time from sending to the whole answer read (the median is the figure). Target: at most 2 ms; 11.0 ms
// before the count asked the display server once per count instead of once per component (253 components,
// Release, load average near 35); 0.08-0.11 ms since (load average near 32-52).
#include "WindowBench.h"

#include "LoopbackDriver.h"

#include <application/Application.h>

#include <trelvane/e2e/ComponentSearch.h>

#include <testsupport/ScopedCommandLine.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

/** The application object started as the framework's main would, with the port of a loopback
    listener on its command line, connected to the driver. */
struct Environment
{
    Environment()
    {
        arguments.emplace (std::vector<std::string> { "--e2e-test-port=" + std::to_string (driver.getPort()),
                                                      "--bypass-analytics", "--bypass-updater" });
        juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
        application.reset (dynamic_cast<kalmora::Application*> (juce_CreateApplication()));
        application->initialise (application->getCommandLineParameters());

        if (! driver.accept())
            throw std::runtime_error ("the application did not connect");
    }

    ~Environment()
    {
        driver.closeLink();
        application->shutdown();
        application.reset();
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    /** Sends the command and waits for its whole answer: the answer's JSON (void when none came) and
        the time from sending to having read it. Called on the benchmarks' thread. */
    std::pair<juce::var, Clock::duration> request (const std::string& type, const std::string& args = "{}")
    {
        const auto payload = R"({"type": ")" + type + R"(", "uuid": ")" + juce::Uuid().toDashedString().toStdString() +
                             R"(", "args": )" + args + "}";

        const auto start = Clock::now();
        driver.sendFrame (payload);
        for (;;)
        {
            if (const auto answer = driver.takeFrame())
            {
                const auto elapsed = Clock::now() - start;
                return { juce::JSON::parse (juce::String::fromUTF8 (answer->data(), static_cast<int> (answer->size()))),
                         elapsed };
            }
            if (! driver.hasIncomingBytes (std::chrono::seconds (10)))
                return {};
        }
    }

    /** Asks the message thread, one question at a time, until the page shows; false after a
        generous limit. Called on the benchmarks' thread. */
    static bool waitForPage (const char* id)
    {
        const auto giveUp = Clock::now() + std::chrono::seconds (10);
        while (Clock::now() < giveUp)
        {
            std::promise<bool> shown;
            auto answer = shown.get_future();
            juce::MessageManager::callAsync (
                [&shown, id] { shown.set_value (trelvane::e2e::ComponentSearch::findWithId (id, 0) != nullptr); });
            if (answer.get())
                return true;
        }
        return false;
    }

    juce::ScopedJuceInitialiser_GUI framework;
    testsupport::LoopbackDriver driver;
    std::optional<testsupport::ScopedCommandLine> arguments;
    std::unique_ptr<kalmora::Application> application;
};

Environment* environment = nullptr;

const std::string kalmoraTwo = R"({"productId": "0x5a02"})";

void getHeadphoneMuteRoundTrip (benchmark::State& state)
{
    environment->request ("connectDevice", kalmoraTwo);
    if (! Environment::waitForPage ("kalmoraTwoMainPage"))
        state.SkipWithError ("the page did not change");

    std::vector<double> microseconds;
    for (auto _ : state)
    {
        const auto [answer, elapsed] = environment->request ("getHeadphoneMute");
        if (answer["success"] != juce::var (true))
        {
            state.SkipWithError (("getHeadphoneMute failed: " + juce::JSON::toString (answer, true)).toRawUTF8());
            break;
        }
        const auto seconds = std::chrono::duration<double> (elapsed).count();
        state.SetIterationTime (seconds);
        microseconds.push_back (seconds * 1e6);
    }

    // Each round trip's own time: the median and the slow tail, besides the framework's mean.
    if (! microseconds.empty())
    {
        std::ranges::sort (microseconds);
        state.counters["median_us"] = microseconds[microseconds.size() / 2];
        state.counters["p99_us"] = microseconds[microseconds.size() * 99 / 100];
    }

    environment->request ("disconnectDevice");
    Environment::waitForPage ("deviceDisconnectedPanel");
}

void countEveryComponent (benchmark::State& state)
{
    environment->request ("connectDevice", kalmoraTwo);
    if (! Environment::waitForPage ("kalmoraTwoMainPage"))
        state.SkipWithError ("the page did not change");

    std::vector<double> milliseconds;
    int count = 0;
    for (auto _ : state)
    {
        const auto [answer, elapsed] = environment->request ("get-component-count", R"({"component-id": "*"})");
        if (answer["success"] != juce::var (true))
        {
            state.SkipWithError (("get-component-count failed: " + juce::JSON::toString (answer, true)).toRawUTF8());
            break;
        }
        count = answer["data"]["count"];
        const auto seconds = std::chrono::duration<double> (elapsed).count();
        state.SetIterationTime (seconds);
        milliseconds.push_back (seconds * 1e3);
    }

    if (! milliseconds.empty())
    {
        std::ranges::sort (milliseconds);
        state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
        state.counters["components"] = count;
    }

    environment->request ("disconnectDevice");
    Environment::waitForPage ("deviceDisconnectedPanel");
}

void connectDeviceUntilThePageChanges (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto start = Clock::now();
        environment->request ("connectDevice", kalmoraTwo);
        if (! Environment::waitForPage ("kalmoraTwoMainPage"))
        {
            state.SkipWithError ("the page did not change");
            break;
        }
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());

        environment->request ("disconnectDevice");
        if (! Environment::waitForPage ("deviceDisconnectedPanel"))
        {
            state.SkipWithError ("the panel did not come back");
            break;
        }
    }
}

BENCHMARK (getHeadphoneMuteRoundTrip)->Unit (benchmark::kMicrosecond)->UseManualTime()->Iterations (2000);
BENCHMARK (countEveryComponent)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (200);
BENCHMARK (connectDeviceUntilThePageChanges)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (20);

} // namespace

int main (int argc, char** argv)
{
    return bench::runWindowBenchmarks (argc, argv, "automation",
                                       []
                                       {
                                           Environment env;
                                           environment = &env;
                                           auto* messages = juce::MessageManager::getInstance();
                                           std::thread runner (
                                               [messages]
                                               {
                                                   benchmark::RunSpecifiedBenchmarks();
                                                   messages->stopDispatchLoop();
                                               });
                                           messages->runDispatchLoop();
                                           runner.join();
                                           environment = nullptr;
                                       });
}
