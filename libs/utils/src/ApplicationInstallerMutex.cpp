#include <utils/ApplicationInstallerMutex.h>

namespace utils
{

// Nothing to hold on this platform.
class ApplicationInstallerMutex::Implementation
{
};

ApplicationInstallerMutex::ApplicationInstallerMutex (const std::string&)
    : implementation (std::make_unique<Implementation>())
{
}

ApplicationInstallerMutex::~ApplicationInstallerMutex() = default;

} // namespace utils
