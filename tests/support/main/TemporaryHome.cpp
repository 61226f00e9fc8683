/*
 * Makes a fresh home folder, points HOME at it and clears the XDG variables; the destructor
 * removes the folder with everything the tests left in it.
 */
#include "testsupport/TemporaryHome.h"

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <string>
#include <system_error>

namespace testsupport
{

TemporaryHome::TemporaryHome()
{
    auto pattern = (std::filesystem::temp_directory_path() / "kalmora-test-home-XXXXXX").string();

    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so pattern then holds
    // the real path.
    if (::mkdtemp (pattern.data()) == nullptr)
        throw std::system_error (errno, std::generic_category(), "making the temporary home folder " + pattern);

    path = pattern;

    if (::setenv ("HOME", path.c_str(), 1) != 0)
        throw std::system_error (errno, std::generic_category(), "setting HOME to " + pattern);

    for (const char* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" })
        ::unsetenv (variable);
}

TemporaryHome::~TemporaryHome()
{
    std::error_code error;
    std::filesystem::remove_all (path, error);

    // The error is only reported, because a destructor must not throw.
    if (error)
        std::cerr << "removing the temporary home folder " << path << " failed: " << error.message() << std::endl;
}

} // namespace testsupport
