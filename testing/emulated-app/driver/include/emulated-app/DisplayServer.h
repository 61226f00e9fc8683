#pragma once

#include "emulated-app/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace kalmora::emulated
{

/** An X display server (Xvfb) of the caller's own, on the first free display number, for a child whose
    display must end or stand still while the test goes on: stop() is the display's loss for its
    clients, pause() a server that no longer answers. It ends with the process that started it, however
    that ends (the kernel sends it SIGKILL then).

    Used from one thread, the one that made it; the destructor kills the server if it still runs and
    reaps it. */
class DisplayServer
{
public:
    /** Starts the server and waits until it accepts clients; throws std::runtime_error when it did not
        start, or did not say so within the limit. */
    explicit DisplayServer (std::chrono::milliseconds limit)
    {
        int ends[2];
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            throw std::runtime_error (std::string ("pipe: ") + std::strerror (errno));

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // The number goes to descriptor 3; the server's own talk goes nowhere.
        posix_spawn_file_actions_adddup2 (&actions, ends[1], 3);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        // As testing/on-own-display.sh starts it, for the same reasons (no GLX, no reset when the last
        // client leaves, the first free number once it accepts clients).
        std::vector<std::string> arguments { "setpriv", "--pdeathsig", "KILL", "Xvfb", "-displayfd", "3",
                                             "-extension", "GLX", "-noreset", "-screen", "0", "1280x1024x24",
                                             "-nolisten", "tcp" };
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);

        const SpawnAttributes attributes;
        const int result = ::posix_spawnp (&pid, "setpriv", &actions, attributes.get(), argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        ::close (ends[1]);

        if (result != 0)
        {
            ::close (ends[0]);
            pid = -1;
            throw std::runtime_error (std::string ("posix_spawn Xvfb: ") + std::strerror (result));
        }

        number = readNumber (ends[0], limit);
        ::close (ends[0]);

        if (number.empty())
        {
            stop();
            throw std::runtime_error ("the X display server (Xvfb) did not start");
        }
    }

    ~DisplayServer() { stop(); }

    DisplayServer (const DisplayServer&) = delete;
    DisplayServer& operator= (const DisplayServer&) = delete;

    /** The value of DISPLAY for its clients, such as ":12". */
    std::string name() const { return ":" + number; }

    /** Ends the server at once, as a crash would, and reaps it: its clients lose their display. */
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        int status = 0;
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid = -1;
    }

    /** Sends the signal to the server, as the system does at the end of a session (SIGTERM, then
        SIGHUP). False once it has been reaped. */
    bool signal (int signalNumber) const { return pid > 0 && ::kill (pid, signalNumber) == 0; }

    /** Stops the server where it stands: its clients' requests wait, unanswered, until resume(). */
    void pause() const
    {
        if (pid > 0)
            ::kill (pid, SIGSTOP);
    }

    void resume() const
    {
        if (pid > 0)
            ::kill (pid, SIGCONT);
    }

private:
    /** The display number the server writes once it accepts clients; empty when it ended first or
        said nothing within the limit. */
    static std::string readNumber (int from, std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string text;

        while (text.find ('\n') == std::string::npos)
        {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
            pollfd wait { from, POLLIN, 0 };
            if (left.count() <= 0)
                return {};
            const int ready = ::poll (&wait, 1, static_cast<int> (left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return {};
            char buffer[32];
            const auto n = ::read (from, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            text.append (buffer, static_cast<std::size_t> (n));
        }

        text.erase (text.find ('\n'));
        return text;
    }

    pid_t pid = -1;
    std::string number;
};

} // namespace kalmora::emulated
