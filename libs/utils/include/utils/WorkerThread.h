#pragma once

#include "utils/Thread.h"

#include <functional>

namespace utils
{

/** A thread that calls its work function for as long as it reports more work, and sleeps
    on its event otherwise. */
class WorkerThread : private Thread
{
public:
    using WorkFunction = std::function<bool()>;

    explicit WorkerThread (WorkFunction work);
    ~WorkerThread() override;

    void start (WorkFunction work);

    using Thread::isCurrentThread;
    using Thread::notify;
    using Thread::stop;
    using Thread::wait;
};

} // namespace utils
