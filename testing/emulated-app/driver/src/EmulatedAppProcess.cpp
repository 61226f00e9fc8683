/*
 * Starts the emulated application with posix_spawn, joined to this process by one Unix socket that
 * is both its standard input and its standard output, while its standard error goes to a file.
 * Commands are written to the socket as lines and replies are read back through a LineReader on
 * the same descriptor. waitForExit reads until the child closes its end, then reaps it and keeps
 * the code, after which signal and awaitSignalTaken return false. The free awaitSignalTaken and
 * cpuTime read the child's state from /proc.
 */
#include "emulated-app/EmulatedAppProcess.h"

#include "emulated-app/ChildProcess.h"

#include "Spawning.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kalmora::emulated
{

using spawning::childEnvironment;
using spawning::pointers;
using spawning::systemError;

EmulatedAppProcess::EmulatedAppProcess (Options opts)
    : options (std::move (opts))
{
    // One socket for both directions: a child that is gone makes send() fail instead of raising SIGPIPE.
    int sockets[2];
    if (::socketpair (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
        throw systemError ("socketpair");
    // O_TRUNC starts each run's file empty; the dup2 into descriptor 2 gives the child a copy
    // without the close-on-exec flag.
    const int errorFile = ::open (options.standardErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (errorFile < 0)
    {
        ::close (sockets[0]);
        ::close (sockets[1]);
        throw systemError ("open " + options.standardErrorFile.string());
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The same socket end becomes both standard input and standard output.
    posix_spawn_file_actions_adddup2 (&actions, sockets[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, sockets[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errorFile, STDERR_FILENO);
    if (! options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np (&actions, options.workingDirectory.c_str());

    std::vector<std::string> arguments;
    if (! options.ignoredSignals.empty())
    {
        // As a shell leaves them: ignored across the exec, and the child is still this process's own.
        std::string ignore = "trap '' ";
        for (const auto signalNumber : options.ignoredSignals)
            ignore += std::to_string (signalNumber) + " ";
        // With ignoredSignals {2, 1} the script is "trap '' 2 1 && exec "$@"", with "sh" as $0 and
        // the executable and its arguments as $@; exec replaces the shell, so pid ends up being
        // the application's.
        arguments = { "/bin/sh", "-c", ignore + "&& exec \"$@\"", "sh" };
    }
    // Without ignored signals the executable is argv[0], and posix_spawn uses it as a path,
    // without a PATH search.
    arguments.push_back (options.executable.string());
    arguments.insert (arguments.end(), options.arguments.begin(), options.arguments.end());
    auto environment = childEnvironment (options.environment);
    auto argv = pointers (arguments);
    auto envp = pointers (environment);

    const SpawnAttributes attributes;
    const int result = ::posix_spawn (&pid, argv.front(), &actions, attributes.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (sockets[1]);
    ::close (errorFile);
    if (result != 0)
    {
        ::close (sockets[0]);
        // posix_spawn returns its error instead of setting errno; it is put in errno like the
        // other failures reported through systemError.
        errno = result;
        throw systemError ("posix_spawn " + options.executable.string());
    }
    input = sockets[0];
    // Commands and replies share sockets[0]; the LineReader does not own it, and the destructor
    // closes it once through input.
    output = LineReader (sockets[0]);
}

EmulatedAppProcess::~EmulatedAppProcess()
{
    // Kills and reaps only a child not yet reaped, so a reused process number is never hit.
    if (! exitCode.has_value() && pid > 0)
    {
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
    }
    if (input >= 0)
        ::close (input);
}

bool EmulatedAppProcess::send (const std::string& command)
{
    return spawning::writeLine (input, command, true);
}

std::optional<std::string> EmulatedAppProcess::nextReply (std::chrono::milliseconds limit)
{
    return output.nextReply (limit);
}

std::optional<std::string> EmulatedAppProcess::request (const std::string& command, std::chrono::milliseconds limit)
{
    // No value without waiting when the command could not be written.
    if (! send (command))
        return std::nullopt;
    return nextReply (limit);
}

std::optional<int> EmulatedAppProcess::waitForExit (std::chrono::milliseconds limit)
{
    // Once reaped, the kept code is returned without reading again.
    if (exitCode.has_value())
        return exitCode;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;)
    {
        // Lines read here are dropped, replies not yet taken included.
        const auto read = output.nextLine (line, deadline);
        if (read == LineReader::Read::timedOut)
            return std::nullopt;
        if (read == LineReader::Read::closed)
            break;
    }

    // The output closes when the process ends: reaping does not wait long.
    int status = 0;
    while (::waitpid (pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            throw systemError ("waitpid");
    }
    // Exiting with 3 gives 3; killed by SIGKILL (9) gives 137.
    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return exitCode;
}

bool EmulatedAppProcess::signal (int signalNumber)
{
    // After reaping, the number may belong to another process, so nothing is sent.
    return ! exitCode.has_value() && ::kill (pid, signalNumber) == 0;
}

bool EmulatedAppProcess::awaitSignalTaken (int signalNumber, std::chrono::milliseconds limit)
{
    return ! exitCode.has_value() && emulated::awaitSignalTaken (pid, signalNumber, limit);
}

std::string EmulatedAppProcess::standardError() const
{
    std::ifstream file (options.standardErrorFile, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

bool awaitSignalTaken (pid_t process, int signalNumber, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto statusFile = "/proc/" + std::to_string (process) + "/status";
    // Signal n is bit n-1 of the mask, e.g. SIGTERM (15) is 0x4000.
    const auto bit = 1ULL << (signalNumber - 1);

    for (;;)
    {
        // "ShdPnd": the signals sent to the process as a whole that no thread has taken yet, in hex.
        std::ifstream file (statusFile);
        std::optional<unsigned long long> pending;
        bool ended = false;
        for (std::string line; std::getline (file, line);)
        {
            if (line.starts_with ("State:"))
            {
                // A zombie ("Z") or a dead one ("X") takes no more signals.
                const auto state = line.find_first_not_of (" \t", 6);
                ended = state != std::string::npos && (line[state] == 'Z' || line[state] == 'X');
            }
            else if (line.starts_with ("ShdPnd:"))
                pending = std::stoull (line.substr (7), nullptr, 16);
        }

        // A status file that can no longer be read has no ShdPnd line, which counts as ended.
        if (ended || ! pending.has_value())
            return false;
        if ((*pending & bit) == 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Yields instead of sleeping, so it polls until the signal is taken or the deadline
        // passes.
        std::this_thread::yield();
    }
}

std::chrono::nanoseconds EmulatedAppProcess::cpuTime() const
{
    // Fields 14 and 15 of /proc/<pid>/stat, after the command name in parentheses.
    std::ifstream file ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (file, text);
    // rfind, since the command name may itself contain ')'.
    const auto afterName = text.rfind (')');
    if (afterName == std::string::npos)
        throw std::runtime_error ("unreadable /proc/" + std::to_string (pid) + "/stat");
    // Skipping ") " makes the first field read field 3, the state.
    std::istringstream fields (text.substr (afterName + 2));
    std::string field;
    long long userTicks = 0;
    long long systemTicks = 0;
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            userTicks = std::stoll (field);
        else if (index == 15)
            systemTicks = std::stoll (field);
    }
    const auto ticksPerSecond = ::sysconf (_SC_CLK_TCK);
    // 250 ticks at 100 per second give 2.5 seconds, 2,500,000,000 nanoseconds.
    return std::chrono::nanoseconds ((userTicks + systemTicks) * 1'000'000'000LL / ticksPerSecond);
}

} // namespace kalmora::emulated
