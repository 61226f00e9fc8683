// What the benchmarks that run real windows share: their main and their waits on the message thread.
#pragma once

#include <testsupport/WindowManagerAtoms.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include <functional>

namespace bench
{

/** Runs the message loop until the condition holds; false after a generous limit on a wait that would
    otherwise hang. */
inline bool pumpUntil (const std::function<bool()>& condition)
{
    const auto giveUp = juce::Time::getMillisecondCounter() + 10'000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > giveUp)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    return true;
}

/** A main for benchmarks that open windows: it needs a display, gives the run a fresh HOME so that
    nothing of the user's is read or written, names the window-manager atoms before the framework opens
    the display (a bare one has no window manager to name them), and calls `run`, which sets the
    framework up, runs the benchmarks and tears the framework down before its own statics go. */
inline int runWindowBenchmarks (int argc, char** argv, const juce::String& name, const std::function<void()>& run)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fputs ("needs a display (DISPLAY)\n", stderr);
        return 1;
    }

    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile (name + "-bench-" + juce::Uuid().toString());
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    testsupport::nameWindowManagerAtoms();

    run();

    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}

} // namespace bench
