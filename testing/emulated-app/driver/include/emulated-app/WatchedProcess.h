#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>

namespace kalmora::emulated
{

/** A process that this one did not start itself, such as a shell's job, held by a process descriptor
    (pidfd): its signals reach it and no process that later takes its number, and its end is seen as it
    happens, whoever reaps it. It can be reaped here once it is this process's child, which a shell's
    job becomes when the shell ends before it and this process is a child subreaper (adoptOrphans).

    Used from one thread. Destroying it kills a process that still runs, waits for its end and reaps
    it when it can. */
class WatchedProcess
{
public:
    /** Throws std::runtime_error when the process is gone or cannot be held. */
    explicit WatchedProcess (pid_t process);
    ~WatchedProcess();

    WatchedProcess (const WatchedProcess&) = delete;
    WatchedProcess& operator= (const WatchedProcess&) = delete;

    pid_t processId() const noexcept { return pid; }

    /** False once it has ended. */
    bool signal (int signalNumber);

    /** As the free function in ChildProcess.h. */
    bool awaitSignalTaken (int signalNumber, std::chrono::milliseconds limit) const;

    /** Waits until it has ended: the moment this process saw it end. No value when it still ran at the
        limit. */
    std::optional<std::chrono::steady_clock::time_point> awaitEnd (std::chrono::milliseconds limit);

    /** After its end: reaps it, its exit code or 128 + the signal that ended it. No value when it was
        not this process's to reap (its parent, still alive when it ended, reaped it); asked again, the
        same answer. */
    std::optional<int> reap();

private:
    const pid_t pid;
    int descriptor = -1;
    std::optional<std::chrono::steady_clock::time_point> ended;
    std::optional<std::optional<int>> reaped;
};

/** Makes this process a child subreaper, for the rest of its life: a process whose parent ends before
    it (a shell's job once the shell is gone) becomes this process's child, to be reaped here. */
void adoptOrphans();

} // namespace kalmora::emulated
