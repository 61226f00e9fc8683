#pragma once

#include <string>
#include <vector>

namespace testsupport
{

/** Makes the framework's record of the program's arguments hold the given ones (after a program
    name) for the fixture's lifetime, then restores what was there. The record is process-wide:
    one at a time, on the test's thread. */
class ScopedCommandLine
{
public:
    explicit ScopedCommandLine (std::vector<std::string> arguments);
    ~ScopedCommandLine();

    ScopedCommandLine (const ScopedCommandLine&) = delete;
    ScopedCommandLine& operator= (const ScopedCommandLine&) = delete;

private:
    std::vector<std::string> storage;
    std::vector<const char*> pointers;
    int previousCount;
    const char* const* previousValues;
};

} // namespace testsupport
