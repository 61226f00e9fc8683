/*
 * Watches one process through a pidfd. awaitEnd polls the pidfd, which becomes readable when the
 * process ends, and records that moment once; reap may only follow, and collects the status with
 * waitid. The destructor kills and waits for a process it has not seen end, reaps it if not yet
 * reaped, and closes the pidfd. adoptOrphans makes this process a child subreaper, so orphaned
 * descendants become its children and can be reaped.
 */
#include "emulated-app/WatchedProcess.h"

#include "emulated-app/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kalmora::emulated
{

WatchedProcess::WatchedProcess (pid_t process)
    : pid (process)
{
    // pidfd_open is called through syscall and fails when no process has this number.
    descriptor = static_cast<int> (::syscall (SYS_pidfd_open, pid, 0));
    if (descriptor < 0)
        throw std::runtime_error ("pidfd_open " + std::to_string (pid) + ": " + std::strerror (errno));
}

WatchedProcess::~WatchedProcess()
{
    // SIGKILL is sent, then poll waits with no limit until the process has ended.
    if (! ended.has_value())
    {
        ::syscall (SYS_pidfd_send_signal, descriptor, SIGKILL, nullptr, 0);
        pollfd end { descriptor, POLLIN, 0 };
        while (::poll (&end, 1, -1) < 0 && errno == EINTR)
        {
        }
    }
    if (! reaped.has_value())
    {
        siginfo_t info {};
        ::waitid (P_PIDFD, static_cast<id_t> (descriptor), &info, WEXITED | WNOHANG);
    }
    ::close (descriptor);
}

bool WatchedProcess::signal (int signalNumber)
{
    // False once the end has been seen, or when the signal could not be sent.
    return ! ended.has_value() && ::syscall (SYS_pidfd_send_signal, descriptor, signalNumber, nullptr, 0) == 0;
}

bool WatchedProcess::awaitSignalTaken (int signalNumber, std::chrono::milliseconds limit) const
{
    return emulated::awaitSignalTaken (pid, signalNumber, limit);
}

std::optional<std::chrono::steady_clock::time_point> WatchedProcess::awaitEnd (std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Once the end is recorded, every later call returns that same time at once.
    while (! ended.has_value())
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd end { descriptor, POLLIN, 0 };
        const int ready = ::poll (&end, 1, static_cast<int> (std::max<long long> (left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::runtime_error (std::string ("poll on a pidfd: ") + std::strerror (errno));
        if (ready > 0)
            ended = std::chrono::steady_clock::now();
        else
            return std::nullopt;
    }
    return ended;
}

std::optional<int> WatchedProcess::reap()
{
    if (reaped.has_value())
        return *reaped;
    // Before its end a job still has its shell for parent, and ECHILD would say nothing.
    if (! ended.has_value())
        throw std::logic_error ("reap() before awaitEnd() saw the process end");

    siginfo_t info {};
    int result = 0;
    while ((result = ::waitid (P_PIDFD, static_cast<id_t> (descriptor), &info, WEXITED)) < 0 && errno == EINTR)
    {
    }
    if (result < 0)
    {
        if (errno != ECHILD)
            throw std::runtime_error ("waitid " + std::to_string (pid) + ": " + std::strerror (errno));
        // ECHILD is stored as an empty result, so later calls return it without calling waitid
        // again.
        reaped = std::optional<int>();
        return *reaped;
    }
    // An exit with status 3 gives 3; death by SIGKILL (9) gives 137.
    reaped = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
    return *reaped;
}

void adoptOrphans()
{
    if (::prctl (PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0)
        throw std::runtime_error (std::string ("PR_SET_CHILD_SUBREAPER: ") + std::strerror (errno));
}

} // namespace kalmora::emulated
