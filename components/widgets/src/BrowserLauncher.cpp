#include "widgets/BrowserLauncher.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace kalmora
{

namespace
{
    int exitCodeOf (int status)
    {
        if (WIFEXITED (status))
            return WEXITSTATUS (status);
        if (WIFSIGNALED (status))
            return 128 + WTERMSIG (status);
        return -1;
    }

    void log (const juce::String& text)
    {
        juce::Logger::writeToLog (text);
    }
} // namespace

bool openInBrowser (const juce::URL& url, BrowserLaunch launch)
{
    const auto address = url.toString (true).toStdString();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The launcher's own chatter stays out of the product's output; the log says how it ended.
    for (const int stream : { STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO })
        posix_spawn_file_actions_addopen (&actions, stream, "/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY,
                                          0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    // A session of its own: the browser it starts outlives the product.
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSID);

    std::vector<char*> arguments { launch.launcher.data(), const_cast<char*> (address.c_str()), nullptr };
    pid_t pid = -1;
    const auto result =
        ::posix_spawnp (&pid, launch.launcher.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
    {
        log ("Could not open " + juce::String (address) + ": the browser launcher " + juce::String (launch.launcher) +
             " could not be started (" + juce::String (std::strerror (result)) + ")");
        return false;
    }

    // Reaped however long the launcher runs; the thread holds only copies.
    std::thread (
        [pid, address, launcher = launch.launcher, onEnded = std::move (launch.onEnded)]
        {
            int status = 0;
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            const auto code = exitCodeOf (status);
            // Posting fails quietly once the message loop has gone: the product is closing then.
            juce::MessageManager::callAsync (
                [code, address, launcher, onEnded]
                {
                    if (code != 0)
                        log ("Could not open " + juce::String (address) + ": " + juce::String (launcher) +
                             " could not start a browser (exit code " + juce::String (code) + ")");
                    if (onEnded)
                        onEnded (code);
                });
        })
        .detach();
    return true;
}

} // namespace kalmora
