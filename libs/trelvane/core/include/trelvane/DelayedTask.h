#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace trelvane
{

/** Runs a function once on the message thread after a delay. Idle or waiting; it becomes idle again
    when it fires or is cancelled.

    Lives on the message thread: start, cancel and destroy it there; destroyed by its owner, which
    stops the wait. */
class DelayedTask : public juce::Timer
{
public:
    /** An empty function is a caller error (std::invalid_argument). */
    explicit DelayedTask (std::function<void()> function);
    ~DelayedTask() override;

    DelayedTask (const DelayedTask&) = delete;
    DelayedTask& operator= (const DelayedTask&) = delete;

    /** (Re)starts the wait: whole milliseconds of the given seconds, truncated, at least 1 ms. Called
        again while waiting, the wait starts over. A negative, non-finite or too long delay is a
        caller error (std::invalid_argument). */
    void invokeAfter (double seconds);

    void cancel();

    void timerCallback() override;

private:
    std::function<void()> function;
};

} // namespace trelvane
