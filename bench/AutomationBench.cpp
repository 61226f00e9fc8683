// The automation link on the running application, run in this process on the display (DISPLAY must
// name one, Xvfb will do) with a virtual Kalmora Two plugged in through the link. The benchmarks run on
// a thread of their own as the driver's client, over a loopback socket, while the main thread runs the
// framework's own message loop, as the application's does.
// "getHeadphoneMute": the frame goes through the socket, the connection's reader, the message thread
// and the virtual device's task thread and back; wall time from sending to the whole answer read.
// "connectDevice" to the page: from sending the command until the Kalmora Two page is in the window.
#include "WindowBench.h"

#include <application/Application.h>

#include <trelvane/e2e/ComponentSearch.h>
#include <trelvane/e2e/Frame.h>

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

/** The driver's end of the link. Its requests run on a thread of their own, one at a time. */
class Client
{
public:
    explicit Client (std::unique_ptr<juce::StreamingSocket> connected)
        : link (std::move (connected))
    {
    }

    /** Sends the command and reads its whole answer: the answer's JSON (void when the link failed)
        and the time the round trip took. Called off the message thread. */
    std::pair<juce::var, Clock::duration> roundTrip (const juce::String& type, const juce::String& args)
    {
        const auto json = "{\"type\": \"" + type + "\", \"uuid\": \"" + juce::Uuid().toDashedString()
                          + "\", \"args\": " + args + "}";
        const auto frame = trelvane::e2e::encodeFrame (json.toRawUTF8(), json.getNumBytesAsUTF8());

        const auto start = Clock::now();
        if (link->write (frame.getData(), static_cast<int> (frame.getSize())) != static_cast<int> (frame.getSize()))
            return {};

        juce::MemoryBlock received;
        for (;;)
        {
            const auto step =
                trelvane::e2e::nextFrame ({ static_cast<const std::byte*> (received.getData()), received.getSize() });
            if (step.kind == trelvane::e2e::FrameStep::Kind::complete)
            {
                const auto elapsed = Clock::now() - start;
                const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (step.payload.data()),
                                                          static_cast<int> (step.payload.size()));
                return { juce::JSON::parse (text), elapsed };
            }
            if (step.kind == trelvane::e2e::FrameStep::Kind::malformed)
                return {};

            char buffer[4096];
            const auto wanted = std::min (sizeof (buffer), step.size - received.getSize());
            const auto got = link->read (buffer, static_cast<int> (wanted), true);
            if (got <= 0)
                return {};
            received.append (buffer, static_cast<size_t> (got));
        }
    }

private:
    std::unique_ptr<juce::StreamingSocket> link;
};

/** The application object started as the framework's main would, with the port of a loopback
    listener on its command line, and the client it connected. */
struct Environment
{
    Environment()
    {
        if (! listener.createListener (0, "127.0.0.1"))
            throw std::runtime_error ("no loopback listener");

        arguments.emplace (std::vector<std::string> { "--e2e-test-port=" + std::to_string (listener.getBoundPort()),
                                                      "--bypass-analytics", "--bypass-updater" });
        juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
        application.reset (dynamic_cast<kalmora::Application*> (juce_CreateApplication()));
        application->initialise (application->getCommandLineParameters());

        if (! bench::pumpUntil ([this] { return listener.waitUntilReady (true, 0) == 1; }))
            throw std::runtime_error ("the application did not connect");
        client.emplace (std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection()));
    }

    ~Environment()
    {
        client.reset();
        application->shutdown();
        application.reset();
        juce::JUCEApplicationBase::createInstance = nullptr;
    }

    /** Called on the benchmarks' thread. */
    std::pair<juce::var, Clock::duration> request (const juce::String& type, const juce::String& args = "{}")
    {
        return client->roundTrip (type, args);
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
    juce::StreamingSocket listener;
    std::optional<testsupport::ScopedCommandLine> arguments;
    std::unique_ptr<kalmora::Application> application;
    std::optional<Client> client;
};

Environment* environment = nullptr;

const juce::String kalmoraTwo = R"({"productId": "0x5a02"})";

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
