#pragma once

#include "widgets/LevelMeter.h"

#include <model/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kalmora
{

/** When the meters of a window tick, asked at each vertical blank of the display: at the first blank
    after the levels changed, and otherwise at the blank nearest the end of each refresh period, so bars
    that fall between readings move at the refresh rate whatever the display's own rate is (a display
    that reports none blanks a hundred times a second). Times in milliseconds. */
class MeterFrameSchedule
{
public:
    explicit MeterFrameSchedule (double periodMilliseconds);

    /** The next blank ticks, wherever the period stands. */
    void levelsChanged() noexcept { changed = true; }

    /** True when the blank at the time ticks; the period then starts again from it. */
    bool isDue (double nowMilliseconds) noexcept;

private:
    double period;
    double nextDue = 0.0;
    bool changed = false;
};

/** Feeds a level meter the model's levels of one channel strip while it is started. It ticks at the
    refresh rate while the levels move or a bar falls, and stops ticking at a tick that finds the
    levels as they were and no bar still falling; a change of the levels is then pushed at once and
    the ticks start again. Levels that stand still, as a silent unit's do, cost nothing.

    The ticks come from the vertical blank of the window the meter is on, which paints the meters in
    the same turn: every feed ticks from one clock, a change that arrives while the feed ticks is taken
    at the next blank, and the meters add no timer of their own. While it ticks on a window the feed
    also has the model collect the levels at each blank (Model::collectMeterLevels), so new readings
    need no message of their own. A meter on no window does not tick.

    Message thread; owned by the component that owns the meter, and ends before the meter. */
class LevelMeterFeed : private Model::MeterLevelsListener,
                       private juce::ComponentListener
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

    /** One tick, as the window's blank gives it: pushes the model's levels into the meter's bars (the
        second bar only when there are two levels), then stops ticking when they were the levels of the
        last push and no bar is still falling. Does nothing unless started and ticking. */
    void tick();

private:
    class Clock;

    void modelMeterLevelsChanged (MixerChannelRole changedRole) override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void startTicking();
    void stopTicking();
    /** Collects while it ticks on a window. */
    void updateCollecting();

    /** Pushes the levels; true when a bar is still falling towards them. */
    bool push (const std::vector<utils::Level>& levels);

    Model model;
    const MixerChannelRole role;
    LevelMeter& meter;
    bool started = false;
    bool ticking = false;
    bool collecting = false;
    std::vector<utils::Level> lastPushed;
    juce::SharedResourcePointer<Clock> clock;
};

} // namespace kalmora
