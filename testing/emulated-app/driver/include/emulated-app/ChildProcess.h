#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

namespace kalmora::emulated
{

/** What every child of the driver starts with: each signal at its default action and none blocked,
    whatever this process had. A test runner may itself have been started with SIGINT ignored (a
    background job of a non-interactive shell) or SIGHUP ignored (nohup), and a child inherits both;
    a test that wants a signal ignored says so itself. `flags` adds POSIX_SPAWN_SETSID and the like. */
class SpawnAttributes
{
public:
    explicit SpawnAttributes (short flags = 0)
    {
        if (const int result = posix_spawnattr_init (&attributes); result != 0)
            throw std::runtime_error (std::string ("posix_spawnattr_init: ") + std::strerror (result));
        sigset_t all;
        sigfillset (&all);
        sigset_t none;
        sigemptyset (&none);
        posix_spawnattr_setsigdefault (&attributes, &all);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setflags (&attributes, static_cast<short> (POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags));
    }

    ~SpawnAttributes() { posix_spawnattr_destroy (&attributes); }

    SpawnAttributes (const SpawnAttributes&) = delete;
    SpawnAttributes& operator= (const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const noexcept { return &attributes; }

private:
    posix_spawnattr_t attributes;
};

/** Waits until a thread of the process has taken the signal sent to it, so that the next one of the
    same number is not merged with it. The kernel tells no one of a delivery, so this looks at the
    process's pending signals in /proc until it is gone from them. A signal the process ignores is never
    pending, so it counts as taken at once. False when it still waited at the limit or the process has
    ended. */
bool awaitSignalTaken (pid_t process, int signalNumber, std::chrono::milliseconds limit);

} // namespace kalmora::emulated
