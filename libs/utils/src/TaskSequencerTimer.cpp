/*
 * Bridges a TimerThread to a TaskSequencer: each tick only pushes a copy of the function onto the
 * sequencer, whose thread runs it.
 */
#include "utils/TaskSequencerTimer.h"

namespace utils
{

TaskSequencerTimer::TaskSequencerTimer (const TaskSequencer& s)
    : sequencer (s)
{
}

TaskSequencerTimer::~TaskSequencerTimer()
{
    timer.stop();
}

void TaskSequencerTimer::start (Seconds period, std::function<void()> function)
{
    // Captures this, so the timer must stop before the members go; the destructor stops it.
    timer.start (period, [this, function = std::move (function)] { sequencer.push (function); });
}

void TaskSequencerTimer::singleShotTimerStart (Seconds delay, std::function<void()> function)
{
    timer.startWithSelfStop (delay,
                             [this, function = std::move (function)] (const std::function<void()>& stopSelf)
                             {
                                 // Ends the timer loop before pushing, so exactly one push
                                 // happens.
                                 stopSelf();
                                 sequencer.push (function);
                             });
}

void TaskSequencerTimer::stop()
{
    timer.stop();
}

} // namespace utils
