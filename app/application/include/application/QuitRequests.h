#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <vector>

namespace kalmora
{

/** Linux's own requests to end the program, made into the close button's quit. SIGTERM (logout,
    shutdown, the service manager, kill), SIGHUP (the terminal closed) and SIGINT (Ctrl-C) reach
    `onQuit` on the message thread as soon as the event loop is free: the handler only writes to a
    pipe that the framework's event loop watches.

    Linux seldom sends one alone: a session's end sends SIGTERM and then SIGHUP, a closed terminal a
    SIGHUP from the shell and another from the kernel. So while the quit runs, further requests join
    it, of any kind and in any number. Only one that comes once the quit has run for `bound` (counted
    from the first request, the close button's included) finds it hung, and ends the process at once
    with that signal's default action. A signal the process was started with ignored (nohup, a
    background job of a non-interactive shell) stays ignored. SIGQUIT and the crash signals keep what
    they had.

    Made and destroyed on the message thread while the framework's event loop exists; one at a time.
    Destroying it before any quit began puts the signals' earlier actions back; after, the handler
    stays for the rest of the process's end, so that the rest of a request still joins. */
class QuitSignals
{
public:
    /** How long a quit may take: the analytics sender's stop is bounded by a second, and nothing
        else in the shut-down waits. */
    static constexpr std::chrono::milliseconds quitBound { 1000 };

    /** `ignored`: those of signalsTaken to leave ignored, normally the ones the process was started
        with ignored. */
    explicit QuitSignals (std::function<void()> onQuit, std::vector<int> ignored = ignoredAtStart(),
                          std::chrono::milliseconds bound = quitBound);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

    /** The signals taken: SIGTERM, SIGHUP and SIGINT. */
    static constexpr int signalsTaken[] = { SIGTERM, SIGHUP, SIGINT };

    /** Those of signalsTaken that were ignored when the program was loaded, read before main: the
        framework sets its own SIGINT handler before the application object exists. */
    static std::vector<int> ignoredAtStart();

    /** A quit has begun, whatever asked for it: the bound counts from the first. Any thread. */
    void quitBegins() noexcept;

private:
    void takeWaitingSignals();

    std::function<void()> onQuit;
    std::vector<int> ignored;
    int readEnd = -1;
};

/** The display's loss. When the connection to the X server breaks, Xlib calls its I/O error handler
    and then ends the process whatever the handler does, so nothing that needs the display (closing
    windows, the rest of the shut-down) can run. This handler runs `saveWhatMatters` first, on the
    message thread where the framework makes its display calls, then ends the process with status 1,
    as Xlib would, without the static destructors that would run beside live threads.

    Made after the framework has opened the display (it sets its own handler then); message thread;
    one at a time. Once it is destroyed the handler stays but saves nothing: a loss noticed as the
    framework closes its display still ends the process at once. Where no display library is loaded
    it does nothing. */
class DisplayLoss
{
public:
    explicit DisplayLoss (std::function<void()> saveWhatMatters);
    ~DisplayLoss();

    DisplayLoss (const DisplayLoss&) = delete;
    DisplayLoss& operator= (const DisplayLoss&) = delete;

    /** What the process ends with after the display's loss: Xlib's own status. */
    static constexpr int exitStatus = 1;

private:
    using Handler = int (*) (void*);
    using SetHandler = Handler (*) (Handler);

    static int handleLoss (void* display);

    std::function<void()> save;
};

} // namespace kalmora
