#include "application/QuitRequests.h"

#include <juce_events/juce_events.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kalmora
{

namespace
{
    // What the handler may touch: lock-free atomics only.
    std::atomic<int> signalPipe { -1 };
    // When the quit began, on the monotonic clock; noQuit before.
    constexpr std::int64_t noQuit = -1;
    std::atomic<std::int64_t> quitBegan { noQuit };
    std::atomic<std::int64_t> boundNanoseconds { 0 };
    static_assert (std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

    std::array<struct sigaction, std::size (QuitSignals::signalsTaken)> earlierActions {};

    std::int64_t monotonicNanoseconds() noexcept
    {
        // clock_gettime is async-signal-safe.
        timespec now {};
        ::clock_gettime (CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t> (now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }

    void onQuitSignal (int signalNumber)
    {
        const auto savedErrno = errno;
        const auto now = monotonicNanoseconds();

        auto began = noQuit;
        if (quitBegan.compare_exchange_strong (began, now))
        {
            const auto byte = static_cast<char> (signalNumber);
            // A full pipe already holds a request, and a closed one means the quit is over.
            [[maybe_unused]] const auto written = ::write (signalPipe.load(), &byte, 1);
        }
        else if (now - began >= boundNanoseconds.load())
        {
            // The quit has hung: this one ends the process now, as the signal would have. It stays
            // blocked until the handler returns, then the default action takes it.
            ::signal (signalNumber, SIG_DFL);
            ::raise (signalNumber);
        }
        // Else it is the rest of the same request, which the quit under way answers.

        errno = savedErrno;
    }

    std::vector<int> readIgnored()
    {
        std::vector<int> ignored;
        for (const auto signalNumber : QuitSignals::signalsTaken)
        {
            struct sigaction now {};
            if (::sigaction (signalNumber, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
                ignored.push_back (signalNumber);
        }
        return ignored;
    }

    // Read when the program is loaded, before main and so before the framework replaces SIGINT's.
    const std::vector<int> ignoredWhenLoaded = readIgnored();
} // namespace

std::vector<int> QuitSignals::ignoredAtStart()
{
    return ignoredWhenLoaded;
}

QuitSignals::QuitSignals (std::function<void()> onQuitToUse, std::vector<int> ignoredSignals,
                          std::chrono::milliseconds bound)
    : onQuit (std::move (onQuitToUse))
    , ignored (std::move (ignoredSignals))
{
    JUCE_ASSERT_MESSAGE_THREAD

    int ends[2] {};
    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        // Without it the signals keep their earlier actions (SIGTERM ends the process at once).
        juce::Logger::writeToLog ("Quit signals not taken: no pipe: " + juce::String (std::strerror (errno)));
        return;
    }

    readEnd = ends[0];
    signalPipe = ends[1];
    quitBegan = noQuit;
    boundNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds> (bound).count();

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { takeWaitingSignals(); });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    // Calls interrupted on other threads go on; one quit signal at a time.
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    for (const auto signalNumber : signalsTaken)
        sigaddset (&action.sa_mask, signalNumber);

    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset (&ignore.sa_mask);

    for (std::size_t i = 0; i < std::size (signalsTaken); ++i)
    {
        // Ignored again where the framework has put a handler of its own over it (SIGINT).
        const bool leaveIgnored = std::ranges::find (ignored, signalsTaken[i]) != ignored.end();
        ::sigaction (signalsTaken[i], leaveIgnored ? &ignore : &action, &earlierActions[i]);
    }
}

QuitSignals::~QuitSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (readEnd < 0)
        return;

    // Once a quit began, the process is ending: the rest of a request that comes later must still
    // join it, not end the process by the signal's default action.
    if (quitBegan.load() == noQuit)
    {
        for (std::size_t i = 0; i < std::size (signalsTaken); ++i)
            if (std::ranges::find (ignored, signalsTaken[i]) == ignored.end())
                ::sigaction (signalsTaken[i], &earlierActions[i], nullptr);
    }

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (signalPipe.exchange (-1));
    ::close (readEnd);
}

void QuitSignals::quitBegins() noexcept
{
    auto began = noQuit;
    quitBegan.compare_exchange_strong (began, monotonicNanoseconds());
}

void QuitSignals::takeWaitingSignals()
{
    char bytes[16];
    bool asked = false;

    while (::read (readEnd, bytes, sizeof (bytes)) > 0)
        asked = true;

    if (asked)
        onQuit();
}

namespace
{
    // The one whose handler is set: Xlib's handler takes no context.
    DisplayLoss* displayLossNow = nullptr;

    /** Xlib, as loaded by the framework: the same library, so the same handler slot. */
    void* findDisplayLibrary()
    {
        return ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    }
} // namespace

DisplayLoss::DisplayLoss (std::function<void()> saveWhatMatters)
    : save (std::move (saveWhatMatters))
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* library = findDisplayLibrary();
    if (library == nullptr)
        return;

    const auto setHandler = reinterpret_cast<SetHandler> (::dlsym (library, "XSetIOErrorHandler"));
    // The framework holds the library for the whole run; this reference is not needed past the look-up.
    ::dlclose (library);

    if (setHandler == nullptr)
        return;

    displayLossNow = this;
    setHandler (&DisplayLoss::handleLoss);
}

DisplayLoss::~DisplayLoss()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The handler stays: a loss noticed later in the program's end (the framework closing its display)
    // still ends the process at once, not through exit's destructors beside the framework's own.
    if (displayLossNow == this)
        displayLossNow = nullptr;
}

int DisplayLoss::handleLoss (void*)
{
    // A display call made while saving finds the connection marked broken and returns at once: Xlib
    // calls this once.
    if (displayLossNow != nullptr)
    {
        // Only the message thread may touch what the save reaches; the framework makes its display
        // calls there.
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            juce::Logger::writeToLog ("The connection to the display was lost: saving the analytics, then ending");
            displayLossNow->save();
        }
        else
        {
            juce::Logger::writeToLog ("The connection to the display was lost off the message thread: ending");
        }
    }

    std::fflush (nullptr);
    ::_exit (exitStatus);
}

} // namespace kalmora
