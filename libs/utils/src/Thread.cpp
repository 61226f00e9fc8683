/*
 * Runs a body on a std::thread and gives each run its own shared Run with exit flag and event. A
 * restart swaps the object's run under runMutex, while the thread-local runOfThisThread lets a
 * body find its own run and owner even after that swap. lifecycleMutex serialises start, stop and
 * destruction, so two callers never join the same handle.
 */
#include "utils/Thread.h"

#include "utils/Log.h"

namespace utils
{

namespace
{
    // Set at the start of each body; names the Run, and through owner the Thread, that the calling
    // thread belongs to.
    thread_local const void* runOfThisThread = nullptr;
}

Thread::Thread()
    : run (std::make_shared<Run>())
{
    // A Thread that never started still has a run, so stop, notify and shouldExit have something
    // to act on.
    run->owner = this;
}

Thread::~Thread()
{
    std::lock_guard lock (lifecycleMutex);
    stopLocked();

    if (handle.joinable())
    {
        // Only reachable from the thread's own body: it cannot join itself.
        log::warning ("utils::Thread destroyed from its own thread; detaching it");
        handle.detach();
    }
}

void Thread::start (std::function<void()> body)
{
    startRun ([body = std::move (body)] (Run&) { body(); });
}

void Thread::startRun (std::function<void (Run&)> body)
{
    std::lock_guard lock (lifecycleMutex);
    // Ends the previous run first: from another thread this joins, from the body itself it only
    // signals and leaves the handle joinable.
    stopLocked();

    if (handle.joinable())
    {
        log::warning ("utils::Thread restarted from its own thread; detaching the old run");
        // The detached body keeps its Run alive through the shared pointer its lambda captured.
        handle.detach();
    }

    auto newRun = std::make_shared<Run>();
    newRun->owner = this;
    {
        std::lock_guard runLock (runMutex);
        run = newRun;
    }

    handle = std::thread (
        [newRun, body = std::move (body)]
        {
            // Set before the body runs, so isCurrentThread and runForCaller see it from the body's
            // first line.
            runOfThisThread = newRun.get();
            body (*newRun);
        });
}

void Thread::stop()
{
    std::lock_guard lock (lifecycleMutex);
    stopLocked();
}

void Thread::stopLocked()
{
    auto current = currentRun();
    current->exitFlag.store (true);
    current->event.notify();

    // A thread cannot join itself, so a body stopping its own thread only sets the flag and wakes.
    if (handle.joinable() && handle.get_id() != std::this_thread::get_id())
        handle.join();
}

void Thread::requestExitFromOwnThread() const
{
    // Skips lifecycleMutex, which a start or stop on another thread may hold while joining this
    // very thread.
    auto current = currentRun();
    current->exitFlag.store (true);
    current->event.notify();
}

bool Thread::shouldExit() const
{
    return runForCaller()->exitFlag.load();
}

void Thread::notify() const
{
    currentRun()->event.notify();
}

void Thread::wait() const
{
    runForCaller()->event.wait();
}

bool Thread::waitUntil (SteadyTimePoint deadline) const
{
    return runForCaller()->event.waitUntil (deadline);
}

bool Thread::isCurrentThread() const
{
    // Compares owners rather than runs, so an old body still finishing after a restart counts as
    // this thread.
    return runOfThisThread != nullptr && static_cast<const Run*> (runOfThisThread)->owner == this;
}

std::shared_ptr<Thread::Run> Thread::currentRun() const
{
    std::lock_guard lock (runMutex);
    return run;
}

std::shared_ptr<Thread::Run> Thread::runForCaller() const
{
    std::lock_guard lock (runMutex);

    if (runOfThisThread != nullptr && runOfThisThread != run.get() &&
        static_cast<const Run*> (runOfThisThread)->owner == this)
    {
        // An old run of this thread, still finishing after a restart from its own body:
        // the object no longer holds it, but the body's thread does.
        return std::shared_ptr<Run> (std::shared_ptr<Run>(),
                                     const_cast<Run*> (static_cast<const Run*> (runOfThisThread)));
    }

    return run;
}

} // namespace utils
