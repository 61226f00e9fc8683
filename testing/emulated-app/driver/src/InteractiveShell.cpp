/*
 * Runs an interactive bash on a pseudo-terminal for tests. The constructor makes this process a
 * subreaper, opens the master end, spawns bash as a session leader whose standard streams are the
 * slave end, and waits until it shows the fixed prompt. type writes lines to the master end;
 * nextReply reads them back through the LineReader, and request does both. job finds the shell's
 * single child in /proc, hangUp closes the master end, and waitForExit reaps the shell through its
 * WatchedProcess. quoted and commandLine build single-quoted command lines to type.
 */
#include "emulated-app/InteractiveShell.h"

#include "emulated-app/ChildProcess.h"

#include "Spawning.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kalmora::emulated
{

namespace
{
    using spawning::pointers;
    using spawning::systemError;

    // The fixed values are written over the caller's, so a caller cannot change TERM, the prompts
    // or the history file.
    std::vector<std::string> shellEnvironment (std::map<std::string, std::string> overrides)
    {
        // No colours or cursor moves in what the terminal shows; nothing kept of what is typed.
        overrides["TERM"] = "dumb";
        // The prompt is what awaitPrompt looks for in the output; an empty PS2 keeps continuation
        // lines from adding text.
        overrides["PS1"] = InteractiveShell::prompt;
        overrides["PS2"] = "";
        overrides["PROMPT_COMMAND"] = "";
        overrides["HISTFILE"] = "";
        return spawning::childEnvironment (overrides);
    }
} // namespace

InteractiveShell::InteractiveShell (const std::map<std::string, std::string>& environment,
                                    const std::filesystem::path& workingDirectory, std::chrono::milliseconds limit)
{
    // Called before the spawn, so that descendants left without a parent are handed to this
    // process, not to init.
    adoptOrphans();

    // This process holds the master end alone: no child inherits it, so closing it closes the terminal.
    master = ::posix_openpt (O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        throw systemError ("posix_openpt");
    char slave[128] {};
    if (::grantpt (master) != 0 || ::unlockpt (master) != 0 || ::ptsname_r (master, slave, sizeof (slave)) != 0)
    {
        // The error is built before close, which could change errno.
        const auto error = systemError ("the pseudo-terminal's slave end");
        ::close (master);
        throw error;
    }
    // Wide enough that a long command line is not wrapped.
    winsize size {};
    // 50 rows by 400 columns.
    size.ws_row = 50;
    size.ws_col = 400;
    ::ioctl (master, TIOCSWINSZ, &size);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Opened by a session leader that has no controlling terminal yet, the slave end becomes its own.
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, slave, O_RDWR, 0);
    // Standard output and standard error become copies of the same terminal descriptor.
    posix_spawn_file_actions_adddup2 (&actions, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, STDIN_FILENO, STDERR_FILENO);
    if (! workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np (&actions, workingDirectory.c_str());

    // POSIX_SPAWN_SETSID makes bash a new session leader with no controlling terminal, which the
    // opening of the slave end above relies on.
    const SpawnAttributes attributes (POSIX_SPAWN_SETSID);
    std::vector<std::string> arguments { "bash", "--norc", "--noprofile", "-i" };
    auto variables = shellEnvironment (environment);
    auto argv = pointers (arguments);
    auto envp = pointers (variables);

    pid_t pid = -1;
    // posix_spawnp looks bash up in PATH and returns an error number instead of setting errno,
    // hence the assignment below.
    const int result = ::posix_spawnp (&pid, "bash", &actions, attributes.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    if (result != 0)
    {
        ::close (master);
        errno = result;
        throw systemError ("posix_spawn bash");
    }
    // Its child: no one else can reap it, so the number is still its own.
    shell = std::make_unique<WatchedProcess> (pid);
    reader = LineReader (master);

    if (! awaitPrompt (limit))
    {
        // What the reader holds is taken before the terminal is closed, for the message.
        const auto shown = reader.unread();
        hangUp();
        throw std::runtime_error ("bash showed no prompt on its terminal; it showed: " + shown);
    }
}

// The job is killed first while the shell can still be asked for its children; then hangUp ends
// the terminal and resetting the WatchedProcess kills and reaps the shell if it has not ended.
InteractiveShell::~InteractiveShell()
{
    // A job that would outlive the hang-up (nohup's) must not outlive the test.
    if (const auto running = job(); running.has_value())
        ::kill (*running, SIGKILL);
    hangUp();
    shell.reset();
}

bool InteractiveShell::type (const std::string& line)
{
    // After hangUp every write is refused.
    if (master < 0)
        return false;
    return spawning::writeLine (master, line, false);
}

bool InteractiveShell::awaitPrompt (std::chrono::milliseconds limit)
{
    // awaitText drops everything up to and including the prompt, so the next wait starts after it.
    return master >= 0 && reader.awaitText (prompt, limit);
}

std::optional<std::string> InteractiveShell::nextReply (std::chrono::milliseconds limit)
{
    if (master < 0)
        return std::nullopt;
    return reader.nextReply (limit);
}

// Empty when the line could not be written or no "emulated: " reply came within the limit.
std::optional<std::string> InteractiveShell::request (const std::string& command, std::chrono::milliseconds limit)
{
    if (! type (command))
        return std::nullopt;
    return nextReply (limit);
}

// The children file lists the children of the shell's main thread. No children, or two and more
// (say "4120 4133"), give no job.
std::optional<pid_t> InteractiveShell::job() const
{
    const auto pid = std::to_string (shell->processId());
    std::ifstream file ("/proc/" + pid + "/task/" + pid + "/children");
    std::vector<pid_t> children;
    for (long child = 0; file >> child;)
        children.push_back (static_cast<pid_t> (child));
    if (children.size() != 1)
        return std::nullopt;
    return children.front();
}

void InteractiveShell::hangUp()
{
    if (master < 0)
        return;
    ::close (master);
    master = -1;
}

std::optional<int> InteractiveShell::waitForExit (std::chrono::milliseconds limit)
{
    // Empty when the shell has not ended within the limit; otherwise reap gives the exit status,
    // or 128 plus the signal.
    if (! shell->awaitEnd (limit).has_value())
        return std::nullopt;
    return shell->reap();
}

// Each single quote becomes '\'' (close the quotes, an escaped quote, reopen), so "it's" becomes
// 'it'\''s'.
std::string InteractiveShell::quoted (const std::string& word)
{
    std::string text = "'";
    for (const char c : word)
    {
        if (c == '\'')
            text += "'\\''";
        else
            text += c;
    }
    return text + "'";
}

// Assignments come first in the map's order, sorted by name, each followed by a space; then the
// words, one space apart. For {A: "x y"} and {"echo", "hi"} the line is A='x y' 'echo' 'hi'.
std::string InteractiveShell::commandLine (const std::map<std::string, std::string>& environment,
                                           const std::vector<std::string>& words)
{
    std::ostringstream line;
    for (const auto& [name, value] : environment)
        line << name << '=' << quoted (value) << ' ';
    for (std::size_t i = 0; i < words.size(); ++i)
        line << (i > 0 ? " " : "") << quoted (words[i]);
    return line.str();
}

} // namespace kalmora::emulated
