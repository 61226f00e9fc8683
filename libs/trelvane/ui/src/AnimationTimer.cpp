#include <trelvane/AnimationTimer.h>

namespace trelvane
{

AnimationClock getSystemAnimationClock()
{
    return [] { return juce::Time::getCurrentTime(); };
}

AnimationTimer::AnimationTimer (AnimationClock clockToUse)
    : clock (std::move (clockToUse))
{
}

AnimationTimer::~AnimationTimer()
{
    stopTimer();
}

void AnimationTimer::start()
{
    startTimerHz (juce::roundToInt (frequencyHz));
}

void AnimationTimer::stop()
{
    stopTimer();
}

double AnimationTimer::getFrequency() const noexcept
{
    return frequencyHz;
}

void AnimationTimer::setFrequency (double newFrequencyHz)
{
    frequencyHz = newFrequencyHz;

    if (isTimerRunning())
        start();
}

void AnimationTimer::timerCallback()
{
    // The tick may destroy this timer's owner, and so this timer: the copy keeps the callable alive.
    if (const auto tick = onTick)
        tick (clock());
}

} // namespace trelvane
