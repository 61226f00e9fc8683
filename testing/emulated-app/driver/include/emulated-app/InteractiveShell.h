#pragma once

#include "emulated-app/LineReader.h"
#include "emulated-app/WatchedProcess.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kalmora::emulated
{

/** An interactive bash on a pseudo-terminal of its own, as a terminal window holds one: bash leads a
    session of its own with the terminal as its controlling terminal, and with job control runs each
    command line typed into it as a job, in the foreground or (with "&") in the background. Closing the
    terminal (hangUp) is what closing the window does: the kernel hangs the terminal up, bash sends
    SIGHUP to its jobs and ends, and its end hangs up the foreground job once more.

    Making one makes this process a child subreaper (adoptOrphans), so that a job that outlives bash
    comes to it to be reaped. Used from one thread; destroying it closes the terminal and ends bash. */
class InteractiveShell
{
public:
    /** What bash prints when it waits for a command line. */
    static constexpr const char* prompt = "kalmora-terminal$ ";

    /** Starts bash (no start-up files, no history file) with this process's environment, the given
        values on top, and waits for its first prompt. Throws std::runtime_error when it cannot start or
        shows no prompt within the limit. */
    InteractiveShell (const std::map<std::string, std::string>& environment, const std::filesystem::path& workingDirectory,
                      std::chrono::milliseconds limit);
    ~InteractiveShell();

    InteractiveShell (const InteractiveShell&) = delete;
    InteractiveShell& operator= (const InteractiveShell&) = delete;

    /** Types a line into the terminal, as a person does, with its return. False once it is closed. */
    bool type (const std::string& line);

    /** Waits for bash's next prompt. */
    bool awaitPrompt (std::chrono::milliseconds limit);

    /** The next reply of the emulated application running in the terminal's foreground. */
    std::optional<std::string> nextReply (std::chrono::milliseconds limit);

    /** Types the command and waits for the next reply. */
    std::optional<std::string> request (const std::string& command, std::chrono::milliseconds limit);

    /** bash's child, once a job has been started and is up: no value unless it has exactly one. */
    std::optional<pid_t> job() const;

    /** Closes the terminal: its master end, which this process alone holds. */
    void hangUp();

    /** Waits for bash's end and reaps it: its exit code, or 128 + the signal that ended it. No value
        when it still ran at the limit. */
    std::optional<int> waitForExit (std::chrono::milliseconds limit);

    pid_t processId() const noexcept { return shell->processId(); }

    /** What the terminal showed and no wait has taken yet, for a failure's message. */
    std::string unread() const { return reader.unread(); }

    /** A command line for bash: each word quoted, variables set for that command alone before them. */
    static std::string commandLine (const std::map<std::string, std::string>& environment,
                                    const std::vector<std::string>& words);

    /** A word quoted for bash, whatever it holds. */
    static std::string quoted (const std::string& word);

private:
    int master = -1;
    LineReader reader { -1 };
    std::unique_ptr<WatchedProcess> shell;
};

} // namespace kalmora::emulated
