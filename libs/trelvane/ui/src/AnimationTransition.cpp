/*
 * Transitions turn time into progress reports for their owner's callback; the base reports 1.0 on
 * finish. The easing transition records start and end times from its clock, sizes its easing curve
 * to the duration and timer rate, and starts the timer; each tick maps elapsed time through the
 * curve and reports it, and the first tick at or after the end time calls finish, which stops the
 * timer and reports 1.0.
 */
#include <trelvane/AnimationTransition.h>

#include <cmath>

namespace trelvane
{

Transition::Transition() = default;
Transition::~Transition() = default;

void Transition::finish()
{
    reportProgress (1.0);
}

void Transition::setProgressCallback (ProgressCallback newCallback)
{
    progressCallback = std::move (newCallback);
}

void Transition::reportProgress (double progress) const
{
    // The callback may destroy this transition's owner: call a copy that outlives it.
    if (const auto callback = progressCallback)
        callback (progress);
}

EasingTransition::EasingTransition (const juce::RelativeTime& durationToUse, EasingType type, AnimationClock clockToUse)
    : duration (durationToUse)
    , easingType (type)
    , clock (clockToUse)
    , timer (std::move (clockToUse))
{
    timer.onTick = [this] (const juce::Time& now) { onTimerCallback (now); };
}

EasingTransition::~EasingTransition() = default;

void EasingTransition::start()
{
    resetEasingCurve (duration);
    startTime = clock();
    endTime = startTime + duration;
    timer.start();
}

void EasingTransition::finish()
{
    // Callable while not running; it still reports 1.0.
    startTime = juce::Time();
    endTime = juce::Time();
    timer.stop();
    reportProgress (1.0);
}

juce::RelativeTime EasingTransition::getDuration() const
{
    return duration;
}

void EasingTransition::resetEasingCurve (const juce::RelativeTime& curveDuration)
{
    // For example 0.25 s at a 60 Hz timer gives ceil (15.0) = 15 points; the curve is rebuilt only
    // when the count changes.
    const auto numberOfPoints = static_cast<int> (std::ceil (curveDuration.inSeconds() * timer.getFrequency()));

    if (curve == nullptr || curve->getNumberOfPoints() != numberOfPoints)
        curve = std::make_unique<EasingCurve> (easingType, numberOfPoints);
}

void EasingTransition::notifyPhase (double value)
{
    reportProgress (value);
}

bool EasingTransition::isRunning() const noexcept
{
    return timer.isTimerRunning();
}

const EasingCurve* EasingTransition::getEasingCurve() const noexcept
{
    return curve.get();
}

AnimationTimer& EasingTransition::getTimer() noexcept
{
    return timer;
}

void EasingTransition::onTimerCallback (const juce::Time& now)
{
    if (now >= endTime)
    {
        // finish() has stopped the timer already, and its report may have destroyed this transition.
        finish();
        return;
    }

    // For example start 0 s, end 0.5 s and now 0.2 s give phase 0.4; a zero span gives 1, and
    // without a curve the linear phase is reported.
    const auto span = (endTime - startTime).inSeconds();
    const auto phase = span > 0.0 ? juce::jlimit (0.0, 1.0, (now - startTime).inSeconds() / span) : 1.0;
    const auto value = curve != nullptr ? curve->getValue (phase) : phase;
    reportProgress (value);
}

} // namespace trelvane
