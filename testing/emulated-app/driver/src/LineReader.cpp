/*
 * Buffers what a descriptor gives in pending and hands it out as lines, as replies, or up to a
 * given text, each within a deadline. readMore does one poll and one read into pending; nextLine
 * takes a line out of the buffer and reads more until one is whole. nextReply skips lines until
 * one starts with "emulated: " and returns the rest of it; awaitText drops everything up to and
 * including the text. All share one buffer, so what one of them consumes is gone for the others.
 */
#include "emulated-app/LineReader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kalmora::emulated
{

namespace
{
    const std::string replyPrefix = "emulated: ";
}

LineReader::Read LineReader::readMore (std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        // A limit already past still looks once: what has come, or the writer's end, counts.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now());
        pollfd descriptor { from, POLLIN, 0 };
        // A negative time left is clamped to 0, so a passed deadline polls once without waiting.
        const int ready = ::poll (&descriptor, 1, static_cast<int> (std::max<long long> (left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return Read::timedOut;

        char buffer[4096];
        const auto n = ::read (from, buffer, sizeof (buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A pseudo-terminal's master end reads EIO once no one holds the terminal.
        if (n <= 0)
            return Read::closed;
        pending.append (buffer, static_cast<std::size_t> (n));
        // Read::line here only means bytes came; callers loop until the buffer holds what they
        // want.
        return Read::line;
    }
}

LineReader::Read LineReader::nextLine (std::string& line, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        if (const auto end = pending.find ('\n'); end != std::string::npos)
        {
            line = pending.substr (0, end);
            pending.erase (0, end + 1);
            // A terminal's output ends lines with "\r\n"; every trailing carriage return is
            // removed.
            while (! line.empty() && line.back() == '\r')
                line.pop_back();
            return Read::line;
        }
        if (const auto read = readMore (deadline); read != Read::line)
            return read;
    }
}

std::optional<std::string> LineReader::nextReply (std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    // One deadline covers every line read, so skipped lines use up the same limit.
    while (nextLine (line, deadline) == Read::line)
    {
        if (line.starts_with (replyPrefix))
            return line.substr (replyPrefix.size());
    }
    return std::nullopt;
}

bool LineReader::awaitText (const std::string& text, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        if (const auto at = pending.find (text); at != std::string::npos)
        {
            // The text and everything before it are dropped.
            pending.erase (0, at + text.size());
            return true;
        }
        if (readMore (deadline) != Read::line)
            return false;
    }
}

} // namespace kalmora::emulated
