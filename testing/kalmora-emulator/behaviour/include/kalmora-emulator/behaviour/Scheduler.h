#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kalmora::emulator::behaviour
{

/** The emulated firmware's timers. Tasks run one at a time, outside the scheduler's lock, so a task may
    call into the emulator; the emulator may schedule and cancel from inside a command. */
class Scheduler
{
public:
    using Duration = std::chrono::nanoseconds;
    using TaskId = std::uint64_t;

    virtual ~Scheduler() = default;

    /** Runs the task once, `delay` from now. */
    virtual TaskId schedule (Duration delay, std::function<void()> task) = 0;

    /** Removes the task if it has not started; never waits. True when it was removed. */
    virtual bool cancel (TaskId id) = 0;

    /** As cancel, then waits while the task is running on another thread (not from inside a task, nor
        while holding a lock the task takes). */
    virtual void cancelAndWait (TaskId id) = 0;
};

/** Time stands still until a test moves it: advance() runs every task that falls due, in deadline order
    (scheduling order for equal deadlines), on the calling thread. Nothing ever sleeps. */
class ManualScheduler : public Scheduler
{
public:
    TaskId schedule (Duration delay, std::function<void()> task) override;
    bool cancel (TaskId id) override;
    void cancelAndWait (TaskId id) override;

    /** Moves time forward and runs what falls due, including tasks those tasks schedule in the window. */
    void advance (Duration duration);
    /** Moves time to the earliest pending deadline and runs what falls due there; false when none. */
    bool runNext();

    Duration now() const;
    std::size_t pendingTasks() const;
    /** The time left until the earliest pending deadline; none when nothing is pending. */
    std::optional<Duration> timeToNextTask() const;

private:
    using Key = std::pair<Duration, TaskId>;

    std::optional<std::function<void()>> takeDue (Duration until);

    mutable std::mutex mutex;
    Duration current { 0 };
    TaskId nextId = 1;
    std::map<Key, std::function<void()>> tasks;
};

/** Real time, with one thread of its own that runs the tasks as they fall due. */
class RealTimeScheduler : public Scheduler
{
public:
    RealTimeScheduler();
    /** Drops the pending tasks and joins the thread (a running task finishes first). */
    ~RealTimeScheduler() override;

    RealTimeScheduler (const RealTimeScheduler&) = delete;
    RealTimeScheduler& operator= (const RealTimeScheduler&) = delete;

    TaskId schedule (Duration delay, std::function<void()> task) override;
    bool cancel (TaskId id) override;
    void cancelAndWait (TaskId id) override;

private:
    using Clock = std::chrono::steady_clock;
    using Key = std::pair<Clock::time_point, TaskId>;

    void run();

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    bool stopping = false;
    TaskId nextId = 1;
    TaskId running = 0;
    std::map<Key, std::function<void()>> tasks;
    std::thread thread;
};

} // namespace kalmora::emulator::behaviour
