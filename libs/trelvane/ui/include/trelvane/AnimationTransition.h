#pragma once

#include <trelvane/AnimationTimer.h>
#include <trelvane/Easing.h>

#include <functional>
#include <memory>

namespace trelvane
{

/** Turns time into a progress from 0 to 1 reported through the progress callback, which the owning
    animation installs. The callback may destroy the animation and with it this transition, so every
    call goes to a copy and nothing of the transition is touched after it. Message thread only. */
class Transition
{
public:
    using ProgressCallback = std::function<void (double)>;

    Transition();
    virtual ~Transition();

    Transition (const Transition&) = delete;
    Transition& operator= (const Transition&) = delete;

    virtual void start() = 0;

    /** Reports 1.0 when a progress callback is set. */
    virtual void finish();

    virtual juce::RelativeTime getDuration() const = 0;

    void setProgressCallback (ProgressCallback newCallback);

protected:
    /** Calls a copy of the progress callback, when set, with the progress. */
    void reportProgress (double progress) const;

private:
    ProgressCallback progressCallback;
};

/** A transition that follows an easing curve, sampled by a 60 Hz timer: one curve segment per tick of
    the duration. Idle (times 0, timer stopped) or running from start() until the end time passes or
    finish() is called; the last report of a run is always exactly 1.0. Owned by its animation. */
class EasingTransition : public Transition
{
public:
    EasingTransition (const juce::RelativeTime& duration, EasingType type,
                      AnimationClock clock = getSystemAnimationClock());
    ~EasingTransition() override;

    /** Starts, or restarts from now when already running. */
    void start() override;

    /** Back to idle, then reports 1.0. */
    void finish() override;

    juce::RelativeTime getDuration() const override;

    /** Keeps the curve when it has ceil (duration in seconds x frequency) points, else builds one. */
    void resetEasingCurve (const juce::RelativeTime& duration);

    /** Reports the value as a progress. */
    void notifyPhase (double value);

    bool isRunning() const noexcept;

    /** The curve of the last start; null before the first. */
    const EasingCurve* getEasingCurve() const noexcept;

    AnimationTimer& getTimer() noexcept;

private:
    void onTimerCallback (const juce::Time& now);

    juce::Time startTime;
    juce::Time endTime;
    juce::RelativeTime duration;
    EasingType easingType;
    std::unique_ptr<EasingCurve> curve;
    AnimationClock clock;
    AnimationTimer timer;
};

} // namespace trelvane
