#include "pal/pcie/RunLoop.h"

#include "pal/Log.h"

#include <algorithm>
#include <exception>

namespace Pal::pcie
{

/*  Locks: a source's mutex is always taken before its loop's. A source holds a plain pointer to its
    loop; the loop clears it under the source's mutex before it goes, so a source that still names a
    loop (checked under its mutex) names a live one. */

namespace
{
    thread_local RunLoop* currentLoop = nullptr;

    /** Work a source signalled: it does nothing once the source has been invalidated, even when it
        already waits on a loop's queue. */
    std::function<void()> guarded (const std::shared_ptr<std::atomic<bool>>& alive, std::function<void()> work)
    {
        return [alive, work = std::move (work)]
        {
            if (alive->load())
                work();
        };
    }
} // namespace

// --- RunLoopSource ---------------------------------------------------------------------------------------

RunLoopSource::RunLoopSource() = default;

RunLoopSource::~RunLoopSource()
{
    // A loop holds its sources by shared pointer, so a source on a loop is never destroyed here.
    alive->store (false);
}

void RunLoopSource::signal (std::function<void()> work)
{
    if (! work)
        return;

    std::lock_guard lock (mutex);

    if (! valid)
        return;

    if (loop != nullptr)
        loop->enqueue (guarded (alive, std::move (work)));
    else
        waiting.push_back (std::move (work));
}

void RunLoopSource::invalidate()
{
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock (mutex);
        valid = false;
        alive->store (false);
        dropped.swap (waiting);
    }
    // The dropped work is destroyed outside the lock: it may hold the last reference to something
    // that signals this source again.
}

bool RunLoopSource::isValid() const
{
    std::lock_guard lock (mutex);
    return valid;
}

// --- RunLoop ---------------------------------------------------------------------------------------------

RunLoop::RunLoop() = default;

RunLoop::~RunLoop()
{
    std::vector<std::shared_ptr<RunLoopSource>> attached;
    {
        std::lock_guard lock (mutex);
        attached = sources;
    }

    for (auto& source : attached)
    {
        std::lock_guard sourceLock (source->mutex);

        if (source->loop == this)
            source->loop = nullptr;
    }

    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock (mutex);
        sources.clear();
        dropped.swap (queue);
    }
}

RunLoop& RunLoop::forThisThread()
{
    thread_local RunLoop loop;
    return loop;
}

RunLoop* RunLoop::current() noexcept
{
    return currentLoop;
}

void RunLoop::setEntryObserver (std::function<void()> observer)
{
    std::function<void()> previous;
    std::lock_guard lock (mutex);
    previous.swap (entryObserver);
    entryObserver = std::move (observer);
}

void RunLoop::addSource (const std::shared_ptr<RunLoopSource>& source)
{
    if (source == nullptr)
        return;

    std::lock_guard sourceLock (source->mutex);

    if (source->loop == this)
        return;

    if (source->loop != nullptr)
    {
        // On another loop: it leaves that one first, so its work never runs in two places.
        auto* other = source->loop;
        std::lock_guard otherLock (other->mutex);
        std::erase (other->sources, source);
    }

    source->loop = this;

    std::lock_guard lock (mutex);
    sources.push_back (source);

    for (auto& work : source->waiting)
        queue.push_back (guarded (source->alive, std::move (work)));

    source->waiting.clear();
    wake.notify_all();
}

void RunLoop::removeSource (const std::shared_ptr<RunLoopSource>& source)
{
    if (source == nullptr)
        return;

    // Only the source's own record is trusted: when it no longer names this loop, the loop may be
    // going or gone, and nothing of it is touched.
    std::lock_guard sourceLock (source->mutex);

    if (source->loop != this)
        return;

    source->loop = nullptr;

    std::lock_guard lock (mutex);
    std::erase (sources, source);
}

void RunLoop::perform (std::function<void()> work)
{
    if (work)
        enqueue (std::move (work));
}

void RunLoop::enqueue (std::function<void()> work)
{
    std::lock_guard lock (mutex);
    queue.push_back (std::move (work));
    wake.notify_all();
}

void RunLoop::run()
{
    auto* const outer = currentLoop;
    currentLoop = this;

    std::function<void()> observer;
    {
        std::lock_guard lock (mutex);
        running = true;
        observer = entryObserver;
    }

    if (observer)
        observer();

    for (;;)
    {
        std::function<void()> work;
        {
            std::unique_lock lock (mutex);
            wake.wait (lock, [this] { return stopRequested || ! queue.empty(); });

            if (stopRequested)
                break;

            work = std::move (queue.front());
            queue.pop_front();
        }

        try
        {
            work();
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Unhandled error in run loop work: %s", e.what());
        }
        catch (...)
        {
            PAL_ERR ("Unhandled error in run loop work: not a standard exception");
        }
    }

    {
        std::lock_guard lock (mutex);
        stopRequested = false;
        running = false;
    }

    currentLoop = outer;
}

void RunLoop::stop()
{
    std::lock_guard lock (mutex);
    stopRequested = true;
    wake.notify_all();
}

bool RunLoop::isRunning() const
{
    std::lock_guard lock (mutex);
    return running;
}

} // namespace Pal::pcie
