#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <vector>

// Shared by the crash log's preparation (any call, message thread) and its writer (signal handler).
namespace trelvane::analytics::crashlog
{

inline constexpr const char* unknownSignalName = "Unknown error type";
inline constexpr const char* temporaryFileName = "crash-log.json.partial";
inline constexpr int maximumFrames = 128;

/** Everything writeCrashLog writes but the backtrace and the running time, as bytes. Made on the
    message thread and never changed or freed afterwards, so that a handler may read it while another
    is being made. */
struct PreparedCrashLog
{
    std::string path;
    std::string temporaryPath; // written first, then renamed over path
    std::string head; // up to the opening quote of "_name"
    std::vector<std::string> names; // escaped, by signal number
    std::string afterName; // up to the opening quote of "_error"
    std::string afterError; // up to the value of "_run"
    std::string tail;
    juce::int64 startMilliseconds = 0;
};

/** The latest preparation; null until the first. Published with release, read with acquire. */
extern std::atomic<const PreparedCrashLog*> prepared;

inline int signalNumberOf (void* crashHandlerData)
{
    return static_cast<int> (reinterpret_cast<juce::pointer_sized_int> (crashHandlerData));
}

} // namespace trelvane::analytics::crashlog
