#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kalmora::emulated
{

/** The emulated application as a child process, driven through its command channel: commands go to
    its standard input, replies come from its standard output (lines starting with "emulated: "), and
    its standard error goes to a file. For system tests and benchmarks.

    Used from one thread; destroying it kills a child that is still running and reaps it. */
class EmulatedAppProcess
{
public:
    struct Options
    {
        std::filesystem::path executable;
        std::vector<std::string> arguments;
        /** Set in the child's environment on top of this process's own. */
        std::map<std::string, std::string> environment;
        /** Where the child's standard error goes. */
        std::filesystem::path standardErrorFile;
        /** The child's working folder; this process's own when empty. */
        std::filesystem::path workingDirectory {};
    };

    /** Starts the child; throws std::runtime_error when it cannot be started. */
    explicit EmulatedAppProcess (Options options);
    ~EmulatedAppProcess();

    EmulatedAppProcess (const EmulatedAppProcess&) = delete;
    EmulatedAppProcess& operator= (const EmulatedAppProcess&) = delete;

    /** Writes one command line to the child. False once the child's input is gone. */
    bool send (const std::string& command);

    /** The next reply, without its "emulated: " prefix; no value when none came within the limit or
        the child closed its output. Other output lines are skipped. */
    std::optional<std::string> nextReply (std::chrono::milliseconds limit);

    /** Sends the command and waits for the next reply. */
    std::optional<std::string> request (const std::string& command, std::chrono::milliseconds limit);

    /** Waits until the child closes its output, then reaps it: its exit code, or 128 + the signal
        that ended it. No value when the output stayed open for the whole limit. */
    std::optional<int> waitForExit (std::chrono::milliseconds limit);

    /** Sends the signal to the child. False once it has been reaped. */
    bool signal (int signalNumber);

    /** Waits until a thread of the child has taken the signal sent to it, so that the next one of the
        same number is not merged with it. The kernel tells no one of a delivery, so this looks at the
        process's pending signals in /proc until it is gone from them. False when it still waited at
        the limit or the child has ended. */
    bool awaitSignalTaken (int signalNumber, std::chrono::milliseconds limit);

    /** What the child wrote to its standard error so far. */
    std::string standardError() const;

    pid_t processId() const noexcept { return pid; }

    /** User and system CPU time the running child has used so far (from /proc). */
    std::chrono::nanoseconds cpuTime() const;

private:
    enum class Read
    {
        line,
        timedOut,
        closed
    };
    Read readLine (std::string& line, std::chrono::steady_clock::time_point deadline);

    const Options options;
    pid_t pid = -1;
    int input = -1;
    int output = -1;
    std::string pending;
    std::optional<int> exitCode;
};

} // namespace kalmora::emulated
