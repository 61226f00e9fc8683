#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testsupport
{

/** The threads of this process that are not on their way out, as Linux lists them. A thread that has
    been joined can still be listed for a moment while the kernel finishes its exit; it carries the
    exiting flag from the start of that exit, so it is left out rather than waited for. Threads are
    counted rather than looked up by name, since the system keeps only the first 15 characters of a
    thread's name. */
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

    // The kernel's flag of a task that has begun to exit.
    constexpr std::uint64_t exiting = 0x4;
    std::size_t count = 0;

    for (const auto& task : std::filesystem::directory_iterator ("/proc/self/task"))
    {
        std::ifstream stat (task.path() / "stat");
        std::string line;
        if (! std::getline (stat, line))
            continue; // gone meanwhile

        // After the name in parentheses (which may hold blanks): state, ppid, pgrp, session, tty,
        // tpgid, flags.
        const auto nameEnd = line.rfind (')');
        if (nameEnd == std::string::npos)
            continue;

        std::istringstream fields (line.substr (nameEnd + 1));
        std::string skipped;
        std::uint64_t flags = 0;
        for (int field = 0; field < 6; ++field)
            fields >> skipped;
        fields >> flags;

        if (fields && (flags & exiting) == 0)
            ++count;
    }

    return count;
}

} // namespace testsupport
