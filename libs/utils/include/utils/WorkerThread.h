#pragma once

#include "utils/Thread.h"

#include <functional>
#include <optional>

namespace utils
{

/** A thread that calls its work function for as long as it reports more work, and sleeps
    on its event otherwise: until notified, or until the moment the wake function names. */
class WorkerThread : private Thread
{
public:
    using WorkFunction = std::function<bool()>;
    /** Asked before each sleep: when to wake without a notify, if ever. */
    using WakeFunction = std::function<std::optional<SteadyTimePoint>()>;

    explicit WorkerThread (WorkFunction work, WakeFunction wake = {});
    ~WorkerThread() override;

    void start (WorkFunction work, WakeFunction wake = {});

    using Thread::isCurrentThread;
    using Thread::notify;
    using Thread::stop;
    using Thread::wait;
};

} // namespace utils
