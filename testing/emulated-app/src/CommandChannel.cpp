/*
 * Reads commands from standard input on a thread of its own and runs each on the message thread.
 * The reader polls standard input and a wake pipe, cuts whole lines out of its buffer and posts
 * each through callAsync with a weak reference, so lines posted after the channel is gone are
 * dropped. run splits a line at its first blank, finds the handler for the first word, and gives
 * it the rest with a reply that prints through announce.
 */
#include "CommandChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace kalmora::emulated
{

CommandChannel::CommandChannel (std::map<std::string, Handler> h)
    : handlers (std::move (h))
{
    if (::pipe2 (wakePipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("the command channel's wake pipe could not be made");
    // Set before the thread starts, since the reader copies it for every posted line.
    self = this;
    reader = std::thread ([this] { readCommands(); });
}

CommandChannel::~CommandChannel()
{
    // The reader waits on standard input and this pipe: one byte ends it.
    const char stop = 0;
    // The write is retried on EINTR; otherwise the reader would not wake and join would wait
    // forever.
    while (::write (wakePipe[1], &stop, 1) < 0 && errno == EINTR)
    {
    }
    // Joined before the pipe is closed, so the reader never polls a closed descriptor.
    reader.join();
    ::close (wakePipe[0]);
    ::close (wakePipe[1]);
}

void CommandChannel::announce (const std::string& text)
{
    std::printf ("emulated: %s\n", text.c_str());
    // Flushed at once: with standard output a pipe, the text would otherwise sit in the buffer and
    // the driver would not see the line.
    std::fflush (stdout);
}

void CommandChannel::readCommands()
{
    // Named so that measurements can tell the test harness's share from the product's.
    ::pthread_setname_np (::pthread_self(), "emulated-cmds");
    std::string pending;
    for (;;)
    {
        pollfd descriptors[2] { { STDIN_FILENO, POLLIN, 0 }, { wakePipe[0], POLLIN, 0 } };
        if (::poll (descriptors, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked first, so a stop wins even while input waits.
        if (descriptors[1].revents != 0)
            return;

        char buffer[1024];
        const auto n = ::read (STDIN_FILENO, buffer, sizeof (buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // end of input: the application runs on without commands
        pending.append (buffer, static_cast<std::size_t> (n));

        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            auto line = pending.substr (0, end);
            pending.erase (0, end + 1);
            // Only one trailing carriage return is dropped.
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            juce::MessageManager::callAsync (
                [channel = self, line]
                {
                    if (channel != nullptr)
                        channel->run (line);
                });
        }
    }
}

void CommandChannel::run (const std::string& line)
{
    const auto space = line.find (' ');
    const auto word = line.substr (0, space);
    // "await device Two" gives the word "await" and the arguments "device Two"; a line with no
    // blank has empty arguments, and one that starts with a blank has an empty word and is
    // ignored.
    const auto arguments = space == std::string::npos ? std::string() : line.substr (space + 1);
    if (word.empty())
        return;

    const auto handler = handlers.find (word);
    if (handler == handlers.end())
    {
        announce ("error unknown command " + word);
        return;
    }
    // The reply calls the static announce and holds nothing of the channel, so a handler may keep
    // it and answer later.
    handler->second (arguments, [] (const std::string& text) { announce (text); });
}

} // namespace kalmora::emulated
