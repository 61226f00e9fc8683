#include "application/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kalmora
{

juce::File InstanceLock::findFolder()
{
    // Only an absolute path names a folder: the framework asserts on anything else.
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && juce::File::isAbsolutePath (runtime))
        if (const juce::File folder (runtime); folder.isDirectory())
            return folder;

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File InstanceLock::lockFileIn (const juce::File& folder)
{
    return folder.getChildFile (".kalmora-zez.lock");
}

InstanceLock::InstanceLock (const juce::File& lockFile)
{
    descriptor = ::open (lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);

    if (descriptor < 0)
    {
        error = "cannot open " + lockFile.getFullPathName() + ": " + juce::String (std::strerror (errno));
        return;
    }

    // flock belongs to the open file, not the process: a second lock object in this process is refused
    // as a second process would be.
    int result;

    do
        result = ::flock (descriptor, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result == 0)
    {
        state = State::held;
        return;
    }

    const int cause = errno;
    state = cause == EWOULDBLOCK ? State::heldElsewhere : State::unavailable;
    error = "cannot lock " + lockFile.getFullPathName() + ": " + juce::String (std::strerror (cause));
    ::close (descriptor);
    descriptor = -1;
}

InstanceLock::~InstanceLock()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

} // namespace kalmora
