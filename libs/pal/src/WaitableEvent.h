#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Pal
{

/** An auto-reset event: a wait takes the signal; several signals before a wait count as one. */
class WaitableEvent
{
public:
    void signal()
    {
        {
            std::lock_guard lock (mutex);
            flag = true;
        }
        condition.notify_one();
    }

    void wait()
    {
        std::unique_lock lock (mutex);
        condition.wait (lock, [this] { return flag; });
        flag = false;
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool flag = false;
};

} // namespace Pal
