#pragma once

#include "utils/TaskSequencer.h"
#include "utils/TimerThread.h"

#include <functional>

namespace utils
{

/** Pushes a function onto a task sequencer periodically or once. The timer thread only queues;
    the function always runs on the sequencer's thread. The sequencer must outlive the timer. */
class TaskSequencerTimer
{
public:
    explicit TaskSequencerTimer (const TaskSequencer& sequencer);
    ~TaskSequencerTimer();

    TaskSequencerTimer (const TaskSequencerTimer&) = delete;
    TaskSequencerTimer& operator= (const TaskSequencerTimer&) = delete;

    /** Pushes the function one period after the start, then once per period. */
    void start (Seconds period, std::function<void()> function);

    /** Pushes the function once, one delay after the start, unless stopped or restarted first. */
    void singleShotTimerStart (Seconds delay, std::function<void()> function);

    /** No tick is pushed after this returns; a tick already queued still runs. */
    void stop();

private:
    const TaskSequencer& sequencer;
    TimerThread timer;
};

} // namespace utils
