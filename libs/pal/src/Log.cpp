/*
 * Holds one process-wide sink and threshold and formats messages as tagged, quoted lines. write
 * drops messages below the threshold, formats printf-style arguments into a string, then copies
 * the current sink under the mutex and writes to it outside the lock, so a concurrent setSink does
 * not disturb a write in progress. setSink and setThreshold return the values they replace, and
 * ScopedSink uses them to restore the earlier state on destruction.
 */
#include "pal/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace Pal::log
{

namespace
{
    class StandardErrorSink : public Sink
    {
    public:
        void write (Level level, std::string_view message) override
        {
            const auto line = formatLine (level, message) + "\n";
            std::fwrite (line.data(), 1, line.size(), stderr);
        }
    };

    struct State
    {
        std::mutex mutex;
        std::shared_ptr<Sink> sink = std::make_shared<StandardErrorSink>();
        // Stored as int in an atomic so isEnabled can read it without the mutex.
        std::atomic<int> threshold { static_cast<int> (Level::info) };
    };

    // Built on first use, so logging works before any explicit setup.
    State& state()
    {
        static State s;
        return s;
    }
} // namespace

std::string_view tag (Level level)
{
    switch (level)
    {
    case Level::verbose:
        return "VRB";
    case Level::info:
        return "INF";
    case Level::warning:
        return "WRN";
    case Level::error:
        return "ERR";
    }
    // Values outside the enum also get the error tag.
    return "ERR";
}

// A warning "disk full" becomes WRN:"disk full".
std::string formatLine (Level level, std::string_view message)
{
    std::string line (tag (level));
    line.reserve (line.size() + message.size() + 3);
    line += ":\"";
    line += message;
    line += '"';
    return line;
}

std::shared_ptr<Sink> makeStandardErrorSink()
{
    return std::make_shared<StandardErrorSink>();
}

std::shared_ptr<Sink> setSink (std::shared_ptr<Sink> sink)
{
    // Passing null puts a fresh stderr sink back instead of leaving no sink.
    if (sink == nullptr)
        sink = makeStandardErrorSink();

    auto& s = state();
    std::lock_guard lock (s.mutex);
    std::swap (s.sink, sink);
    return sink;
}

Level setThreshold (Level threshold)
{
    return static_cast<Level> (state().threshold.exchange (static_cast<int> (threshold)));
}

bool isEnabled (Level level) noexcept
{
    return static_cast<int> (level) >= state().threshold.load (std::memory_order_relaxed);
}

void write (Level level, const char* format, ...)
{
    if (! isEnabled (level))
        return;

    std::va_list args;
    va_start (args, format);
    std::va_list copy;
    va_copy (copy, args);
    // Measures on a copy, because vsnprintf consumes the va_list it is given and args is needed
    // again below.
    const auto needed = std::vsnprintf (nullptr, 0, format, copy);
    va_end (copy);

    std::string message;
    // A zero or negative length still writes a line, with an empty message.
    if (needed > 0)
    {
        std::vector<char> buffer (static_cast<size_t> (needed) + 1);
        std::vsnprintf (buffer.data(), buffer.size(), format, args);
        message.assign (buffer.data(), static_cast<size_t> (needed));
    }
    va_end (args);

    std::shared_ptr<Sink> sink;
    {
        auto& s = state();
        std::lock_guard lock (s.mutex);
        sink = s.sink;
    }
    sink->write (level, message);
}

// The sink is set before the threshold, and the destructor restores them in reverse order.
ScopedSink::ScopedSink (std::shared_ptr<Sink> sink, Level threshold)
    : previousSink (setSink (std::move (sink)))
    , previousThreshold (setThreshold (threshold))
{
}

ScopedSink::~ScopedSink()
{
    setThreshold (previousThreshold);
    setSink (std::move (previousSink));
}

} // namespace Pal::log
