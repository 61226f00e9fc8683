#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>

namespace testsupport
{

/** The threads of this process, as Linux lists them. Threads are counted rather than looked up by
    name, since the system keeps only the first 15 characters of a thread's name. */
inline std::size_t threadCount()
{
    return static_cast<std::size_t> (
        std::distance (std::filesystem::directory_iterator ("/proc/self/task"), std::filesystem::directory_iterator()));
}

} // namespace testsupport
