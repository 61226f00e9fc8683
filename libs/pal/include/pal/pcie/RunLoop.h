#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/*  The run loops of the PCIe transport. Everything the driver tells the application (services
    published and terminated, driver notifications) is work queued on a run loop, and runs on the
    thread that runs that loop, one piece at a time. */
namespace Pal::pcie
{

class RunLoop;

/** Work for whichever run loop the source is added to. Work signalled while the source is on no loop
    waits until it is added to one; an invalidated source drops what waits and everything later. */
class RunLoopSource
{
public:
    RunLoopSource();
    ~RunLoopSource();

    RunLoopSource (const RunLoopSource&) = delete;
    RunLoopSource& operator= (const RunLoopSource&) = delete;

    /** Thread-safe. */
    void signal (std::function<void()> work);
    /** Drops the waiting work and every later signal. Thread-safe. */
    void invalidate();
    bool isValid() const;

private:
    friend class RunLoop;

    mutable std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    RunLoop* loop = nullptr;
    bool valid = true;
    // Shared with the work already handed to a loop, which checks it before it runs.
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

/** A thread's run loop: runs the work of its sources, and work performed on it, in the order it came,
    until stopped. */
class RunLoop
{
public:
    RunLoop();
    ~RunLoop();

    RunLoop (const RunLoop&) = delete;
    RunLoop& operator= (const RunLoop&) = delete;

    /** The calling thread's own loop, made on its first use and kept until the thread ends. */
    static RunLoop& forThisThread();
    /** The loop the calling thread is running right now (it has a current mode), or null. */
    static RunLoop* current() noexcept;

    /** Called on the loop's thread at each entry of run(), before any work; an empty function removes it. */
    void setEntryObserver (std::function<void()> observer);

    /** The source's waiting work, and all it signals later, run on this loop. */
    void addSource (const std::shared_ptr<RunLoopSource>& source);
    /** Work the source signals from now on waits for another loop. */
    void removeSource (const std::shared_ptr<RunLoopSource>& source);

    /** Queues work to run on the loop. Thread-safe. */
    void perform (std::function<void()> work);

    /** Runs on the calling thread until stop(). A stop that came before run() makes run() return right
        after the entry observer. */
    void run();
    /** Thread-safe: run() returns once the work in hand is done. */
    void stop();
    bool isRunning() const;

private:
    friend class RunLoopSource;
    void enqueue (std::function<void()> work);

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::vector<std::shared_ptr<RunLoopSource>> sources;
    std::function<void()> entryObserver;
    bool running = false;
    bool stopRequested = false;
};

} // namespace Pal::pcie
