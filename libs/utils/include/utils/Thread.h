#pragma once

#include "utils/WaitableEvent.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace utils
{

/** A restartable thread with an exit flag and an auto-reset event.

    Each run owns its exit flag and event (shared with the body), so a thread that is stopped,
    restarted or destroyed from its own body never leaves that body reading freed state: the
    handle is detached and the body ends at its next look at its own exit flag. */
class Thread
{
public:
    Thread();
    virtual ~Thread();

    Thread (const Thread&) = delete;
    Thread& operator= (const Thread&) = delete;

    /** Ends and joins a running body, then runs the new body on a new thread. */
    void start (std::function<void()> body);

    /** Sets the exit flag, wakes the thread and joins it unless called from the thread itself. */
    void stop();

    bool shouldExit() const;

    void notify() const;
    void wait() const;
    bool waitUntil (SteadyTimePoint deadline) const;

    /** True when called from this thread's body. */
    bool isCurrentThread() const;

protected:
    /** State of one run, shared between the object and the body it runs. */
    struct Run
    {
        const Thread* owner = nullptr;
        std::atomic<bool> exitFlag { false };
        WaitableEvent event;
    };

    /** Starts a body that is handed its own run state instead of reaching back into this object. */
    void startRun (std::function<void (Run&)> body);

    /** For a body stopping its own thread: sets the exit flag and wakes, takes no lock, never joins. */
    void requestExitFromOwnThread() const;

private:
    std::shared_ptr<Run> currentRun() const;

    // A body asking about its own thread sees its own run, even after a restart replaced it.
    std::shared_ptr<Run> runForCaller() const;
    void stopLocked();

    std::thread handle;
    std::mutex lifecycleMutex;

    mutable std::mutex runMutex; // guards only the swap and copy of `run`
    std::shared_ptr<Run> run;
};

} // namespace utils
