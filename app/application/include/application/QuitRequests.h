#pragma once

#include <csignal>
#include <functional>

namespace kalmora
{

/** Linux's own requests to end the program, made into the close button's quit. SIGTERM (logout,
    shutdown, the service manager, kill), SIGHUP (the terminal closed) and SIGINT (Ctrl-C) reach
    `onQuit` on the message thread as soon as the event loop is free: the handler only writes to a
    pipe that the framework's event loop watches. A second one, once the first has been taken, ends the
    process at once with that signal's default action, so a quit that hangs can still be ended.
    SIGQUIT and the crash signals keep what they had.

    Made and destroyed on the message thread while the framework's event loop exists; one at a time.
    Destroying it puts the signals' earlier actions back. */
class QuitSignals
{
public:
    explicit QuitSignals (std::function<void()> onQuit);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

    /** The signals taken: SIGTERM, SIGHUP and SIGINT. */
    static constexpr int signalsTaken[] = { SIGTERM, SIGHUP, SIGINT };

private:
    void takeWaitingSignals();

    std::function<void()> onQuit;
    int readEnd = -1;
};

/** The display's loss. When the connection to the X server breaks, Xlib calls its I/O error handler
    and then ends the process whatever the handler does, so nothing that needs the display (closing
    windows, the rest of the shut-down) can run. This handler runs `saveWhatMatters` first, on the
    message thread where the framework makes its display calls, then ends the process with status 1,
    as Xlib would, without the static destructors that would run beside live threads.

    Made after the framework has opened the display (it sets its own handler then), destroyed before
    the framework closes it; message thread; one at a time. Destroying it puts the earlier handler
    back. Where no display library is loaded it does nothing. */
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
    SetHandler setHandler = nullptr;
    Handler earlier = nullptr;
};

} // namespace kalmora
