#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace Pal::log
{

enum class Level
{
    verbose = 0,
    info = 1,
    warning = 2,
    error = 3
};

/** "VRB", "INF", "WRN" or "ERR". */
std::string_view tag (Level level);

/** The line as the platform writes it: the tag, a colon and the message in double quotes. */
std::string formatLine (Level level, std::string_view message);

/** Receives every enabled message. Called from any thread, possibly concurrently. */
class Sink
{
public:
    virtual ~Sink() = default;
    virtual void write (Level level, std::string_view message) = 0;
};

/** Writes formatted lines to the standard error stream. */
std::shared_ptr<Sink> makeStandardErrorSink();

/** Replaces the process-wide sink; null restores the standard error sink. Returns the previous one. */
std::shared_ptr<Sink> setSink (std::shared_ptr<Sink> sink);

/** Messages below the threshold are dropped before they are formatted. The default is info. */
Level setThreshold (Level threshold);
bool isEnabled (Level level) noexcept;

/** printf-style; prefer the PAL_ macros, which skip the formatting when the level is off. */
void write (Level level, const char* format, ...) __attribute__ ((format (printf, 2, 3)));

/** Installs a sink and a threshold for the lifetime of the object, then restores the previous ones. */
class ScopedSink
{
public:
    ScopedSink (std::shared_ptr<Sink> sink, Level threshold);
    ~ScopedSink();

    ScopedSink (const ScopedSink&) = delete;
    ScopedSink& operator= (const ScopedSink&) = delete;

private:
    std::shared_ptr<Sink> previousSink;
    Level previousThreshold;
};

} // namespace Pal::log

// The arguments are evaluated only when the level is enabled.
#define PAL_LOG(level, ...)                                                                                            \
    do                                                                                                                 \
    {                                                                                                                  \
        if (::Pal::log::isEnabled (level))                                                                             \
            ::Pal::log::write ((level), __VA_ARGS__);                                                                  \
    } while (false)

#define PAL_VRB(...) PAL_LOG (::Pal::log::Level::verbose, __VA_ARGS__)
#define PAL_INF(...) PAL_LOG (::Pal::log::Level::info, __VA_ARGS__)
#define PAL_WRN(...) PAL_LOG (::Pal::log::Level::warning, __VA_ARGS__)
#define PAL_ERR(...) PAL_LOG (::Pal::log::Level::error, __VA_ARGS__)
