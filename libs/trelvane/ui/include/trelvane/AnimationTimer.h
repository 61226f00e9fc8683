#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace trelvane
{

/** Where an animation reads the time; the framework's clock unless the owner hands in another. */
using AnimationClock = std::function<juce::Time()>;

/** The framework's clock: juce::Time::getCurrentTime. */
AnimationClock getSystemAnimationClock();

/** A message-thread timer that reports the clock's time at each tick. Lives and dies on the message
    thread, owned by the transition it drives; the tick callback may destroy that owner, so the timer
    touches nothing of its own after calling it. */
class AnimationTimer : public juce::Timer
{
public:
    explicit AnimationTimer (AnimationClock clock = getSystemAnimationClock());
    ~AnimationTimer() override;

    /** Called at each tick with the clock's time; empty until the owner sets it. */
    std::function<void (const juce::Time&)> onTick;

    /** Starts ticking at the frequency rounded to whole hertz. */
    void start();
    void stop();

    double getFrequency() const noexcept;

    /** Stores the frequency and, while ticking, restarts at the new rounded rate. */
    void setFrequency (double newFrequencyHz);

    void timerCallback() override;

private:
    AnimationClock clock;
    double frequencyHz = 60.0;

    JUCE_DECLARE_NON_COPYABLE (AnimationTimer)
};

} // namespace trelvane
