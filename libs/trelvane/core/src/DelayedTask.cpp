#include "trelvane/DelayedTask.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace trelvane
{

DelayedTask::DelayedTask (std::function<void()> functionToRun)
    : function (std::move (functionToRun))
{
    if (! function)
        throw std::invalid_argument ("DelayedTask: the function to run is empty");
}

DelayedTask::~DelayedTask()
{
    stopTimer();
}

void DelayedTask::invokeAfter (double seconds)
{
    const auto milliseconds = std::trunc (seconds * 1000.0);

    if (! std::isfinite (milliseconds) || milliseconds < 0.0 ||
        milliseconds > static_cast<double> (std::numeric_limits<int>::max()))
        throw std::invalid_argument ("DelayedTask::invokeAfter: no wait of " + std::to_string (seconds) + " s");

    // The framework waits at least 1 ms.
    startTimer (std::max (1, static_cast<int> (milliseconds)));
}

void DelayedTask::cancel()
{
    stopTimer();
}

void DelayedTask::timerCallback()
{
    // Stopped first, so that the function may start the wait again. A copy runs: the function may
    // destroy this task.
    stopTimer();
    const auto toRun = function;
    toRun();
}

} // namespace trelvane
