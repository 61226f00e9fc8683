#pragma once

#include "utils/Thread.h"

#include <functional>

namespace utils
{

/** A thread that calls a function once per period. The first call comes one period after the
    start; the next deadline is measured from the moment of waking. */
class TimerThread : private Thread
{
public:
    TimerThread() = default;
    ~TimerThread() override;

    void start (Seconds period, std::function<void()> function);

    /** As start, but the function is called with a callback that ends this timer from its own
        thread (sets the exit flag only: no lock, no join). */
    void startWithSelfStop (Seconds period, std::function<void (const std::function<void()>& stopSelf)> function);

    using Thread::isCurrentThread;
    using Thread::stop;

private:
    static void body (Run& run, Seconds period, const std::function<void()>& function);
};

} // namespace utils
