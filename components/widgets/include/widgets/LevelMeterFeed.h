#pragma once

#include "widgets/LevelMeter.h"

#include <model/Model.h>

#include <juce_events/juce_events.h>

#include <vector>

namespace kalmora
{

/** Feeds a level meter the model's levels of one channel strip while it is started. It ticks at the
    refresh rate while the levels move or a bar falls, and stops ticking at a tick that finds the
    levels as they were and no bar still falling; a change of the levels is then pushed at once and
    the ticks start again. Levels that stand still, as a silent unit's do, cost nothing. Every feed
    ticks from one clock, so the meters of a window cost one timer message a frame, not one each.

    Message thread; owned by the component that owns the meter, and ends before the meter. */
class LevelMeterFeed : private Model::MeterLevelsListener
{
public:
    LevelMeterFeed (const Model& model, MixerChannelRole role, LevelMeter& meter);
    ~LevelMeterFeed() override;

    /** From now on the meter follows the model, starting with a push of the levels the model holds. */
    void start();
    /** The meter keeps what it shows and hears of no change until the next start. */
    void stop();

    bool isStarted() const noexcept { return started; }
    /** True while it ticks. */
    bool isTicking() const noexcept { return ticking; }

    /** One tick, as the clock gives it: pushes the model's levels into the meter's bars (the
        second bar only when there are two levels), then stops ticking when they were the levels of the
        last push and no bar is still falling. Does nothing unless started and ticking. */
    void tick();

private:
    class Clock;

    void modelMeterLevelsChanged (MixerChannelRole changedRole) override;
    void startTicking();
    void stopTicking();

    /** Pushes the levels; true when a bar is still falling towards them. */
    bool push (const std::vector<utils::Level>& levels);

    Model model;
    const MixerChannelRole role;
    LevelMeter& meter;
    bool started = false;
    bool ticking = false;
    std::vector<utils::Level> lastPushed;
    juce::SharedResourcePointer<Clock> clock;
};

} // namespace kalmora
