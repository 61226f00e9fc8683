#include "application/QuitRequests.h"

#include <juce_events/juce_events.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kalmora
{

namespace
{
    // What the handler may touch: lock-free atomics only.
    std::atomic<int> signalPipe { -1 };
    std::atomic<bool> quitTaken { false };
    static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

    std::array<struct sigaction, std::size (QuitSignals::signalsTaken)> earlierActions {};

    void onQuitSignal (int signalNumber)
    {
        const auto savedErrno = errno;

        if (quitTaken.exchange (true))
        {
            // The quit already runs: this one ends the process now, as the signal would have. It stays
            // blocked until the handler returns, then the default action takes it.
            ::signal (signalNumber, SIG_DFL);
            ::raise (signalNumber);
        }
        else
        {
            const auto byte = static_cast<char> (signalNumber);
            // A full pipe already holds a request, and a closed one means the quit is over.
            [[maybe_unused]] const auto written = ::write (signalPipe.load(), &byte, 1);
        }

        errno = savedErrno;
    }
} // namespace

QuitSignals::QuitSignals (std::function<void()> onQuitToUse)
    : onQuit (std::move (onQuitToUse))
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
    quitTaken = false;

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int) { takeWaitingSignals(); });

    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    // Calls interrupted on other threads go on; one quit signal at a time.
    action.sa_flags = SA_RESTART;
    sigemptyset (&action.sa_mask);
    for (const auto signalNumber : signalsTaken)
        sigaddset (&action.sa_mask, signalNumber);

    for (std::size_t i = 0; i < std::size (signalsTaken); ++i)
        ::sigaction (signalsTaken[i], &action, &earlierActions[i]);
}

QuitSignals::~QuitSignals()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (readEnd < 0)
        return;

    for (std::size_t i = 0; i < std::size (signalsTaken); ++i)
        ::sigaction (signalsTaken[i], &earlierActions[i], nullptr);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (signalPipe.exchange (-1));
    ::close (readEnd);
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

    setHandler = reinterpret_cast<SetHandler> (::dlsym (library, "XSetIOErrorHandler"));
    // The framework holds the library for the whole run; this reference is not needed past the look-up.
    ::dlclose (library);

    if (setHandler == nullptr)
        return;

    displayLossNow = this;
    earlier = setHandler (&DisplayLoss::handleLoss);
}

DisplayLoss::~DisplayLoss()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (setHandler == nullptr)
        return;

    setHandler (earlier);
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
