#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <thread>

namespace testsupport
{

/** The threads of this process, as Linux lists them. Threads are counted rather than looked up by
    name, since the system keeps only the first 15 characters of a thread's name. */
inline std::size_t threadCount()
{
    // A sanitizer's runtime starts a thread of its own when the process makes its first one: make one
    // first, so that thread is already counted before anything the test compares.
    static const bool runtimeThreadsStarted = []
    {
        std::thread ([] {}).join();
        return true;
    }();
    (void) runtimeThreadsStarted;

    return static_cast<std::size_t> (
        std::distance (std::filesystem::directory_iterator ("/proc/self/task"), std::filesystem::directory_iterator()));
}

} // namespace testsupport
