#pragma once

#include <juce_core/juce_core.h>

namespace kalmora
{

/** The single-instance lock of one user: an exclusive lock on a file in a folder of that user's own, so
    that another user's copy, or a test's copy pointed at its own folder, is never shut out and never
    shuts anyone out. Held from construction until destruction; the system drops it if the process dies.
    Made on the message thread by the application object, which owns it for the whole run. */
class InstanceLock
{
public:
    /** The user's runtime folder ("XDG_RUNTIME_DIR") where the environment names an existing one, else the
        home folder. */
    static juce::File findFolder();

    /** The lock file in `folder`. */
    static juce::File lockFileIn (const juce::File& folder);

    /** Tries once, without waiting. */
    explicit InstanceLock (const juce::File& lockFile);
    ~InstanceLock();

    InstanceLock (const InstanceLock&) = delete;
    InstanceLock& operator= (const InstanceLock&) = delete;

    enum class State
    {
        held,             // this object holds the lock
        heldElsewhere,    // another process (or object) holds it
        unavailable       // the file could not be opened or locked; the reason is in getError()
    };

    State getState() const noexcept { return state; }
    juce::String getError() const { return error; }

private:
    int descriptor = -1;
    State state = State::unavailable;
    juce::String error;
};

} // namespace kalmora
