#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace kalmora::emulated
{

/** Lines read from a descriptor it does not own (a socket, a FIFO, a pseudo-terminal's master end),
    each wait bounded by a limit. A terminal's carriage returns are taken off the lines' ends. Used from
    one thread. */
class LineReader
{
public:
    explicit LineReader (int descriptor) noexcept
        : from (descriptor)
    {
    }

    enum class Read
    {
        line,
        timedOut,
        closed
    };

    /** The next whole line, without its end. */
    Read nextLine (std::string& line, std::chrono::steady_clock::time_point deadline);

    /** The next reply of the emulated application, without its "emulated: " prefix; no value when none
        came within the limit or the writer closed its end. Other lines are skipped. */
    std::optional<std::string> nextReply (std::chrono::milliseconds limit);

    /** Reads until the text has come, line or not (a shell's prompt), and drops everything up to its
        end. False when it did not come within the limit or the writer closed its end. */
    bool awaitText (const std::string& text, std::chrono::milliseconds limit);

    /** What was read and not taken yet, for a failure's message. */
    const std::string& unread() const noexcept { return pending; }

private:
    Read readMore (std::chrono::steady_clock::time_point deadline);

    int from;
    std::string pending;
};

} // namespace kalmora::emulated
