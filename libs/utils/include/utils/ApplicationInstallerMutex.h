#pragma once

#include <memory>
#include <string>

namespace utils
{

/** Held by the application for its whole run, so an installer can tell it is running. On this platform
    it creates no system-wide object and the name is unused. */
class ApplicationInstallerMutex
{
public:
    explicit ApplicationInstallerMutex (const std::string& name);
    ~ApplicationInstallerMutex();

    ApplicationInstallerMutex (const ApplicationInstallerMutex&) = delete;
    ApplicationInstallerMutex& operator= (const ApplicationInstallerMutex&) = delete;

private:
    class Implementation;
    std::unique_ptr<Implementation> implementation;
};

} // namespace utils
