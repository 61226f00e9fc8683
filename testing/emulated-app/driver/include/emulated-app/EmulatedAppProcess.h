#pragma once

#include "emulated-app/LineReader.h"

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
    its standard error goes to a file. For system tests and benchmarks. The child starts with every
    signal at its default action and none blocked (SpawnAttributes), but for those it is told to ignore.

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
        /** Signals the child starts with ignored, as a shell leaves them for the programs it starts (SIGINT
            for a background job when there is no job control, SIGHUP under nohup). */
        std::vector<int> ignoredSignals {};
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
        same number is not merged with it (ChildProcess.h). */
    bool awaitSignalTaken (int signalNumber, std::chrono::milliseconds limit);

    /** What the child wrote to its standard error so far. */
    std::string standardError() const;

    pid_t processId() const noexcept { return pid; }

    /** User and system CPU time the running child has used so far (from /proc). */
    std::chrono::nanoseconds cpuTime() const;

private:
    const Options options;
    pid_t pid = -1;
    int input = -1;
    LineReader output { -1 };
    std::optional<int> exitCode;
};

} // namespace kalmora::emulated
