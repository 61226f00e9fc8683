#pragma once

#include <base-components/IconComponent.h>
#include <trelvane/AnimationTimer.h>
#include <trelvane/Label.h>
#include <widgets/PanelComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** How long the update spinner takes for one turn. */
inline constexpr juce::int64 updateSpinnerPeriodMs = 1500;

/** The spinner's angle in radians at a wall-clock time: one turn per period, 0 at every multiple of
    it. */
float calculateIconAngle (juce::int64 timeMs);

/** The spinner's angle now, from the framework's clock. */
float calculateIconAngle();

/** The page shown while the firmware update runs: asks the user to keep the device connected and
    turns a spinner at 60 Hz. The angle follows the clock, not the timer's count, so a late timer
    never slows the turn. Message thread; built and deleted by the page controller, and the timer
    runs as long as the panel lives. */
class UpdateInProgressPanel : public PanelComponent, private juce::Timer
{
public:
    /** The clock is read at every tick for the spinner's angle. */
    explicit UpdateInProgressPanel (trelvane::AnimationClock clock = trelvane::getSystemAnimationClock());
    ~UpdateInProgressPanel() override;

    void resized() override;

    const trelvane::Label& getTitleLabel() const noexcept { return titleLabel; }
    const trelvane::Label& getBodyLabel() const noexcept { return bodyLabel; }
    const IconComponent& getSpinner() const noexcept { return spinner; }

    /** One tick of the spinner, as the timer makes it. */
    void timerCallback() override;

    using juce::Timer::getTimerInterval;
    using juce::Timer::isTimerRunning;

private:
    trelvane::AnimationClock clock;
    trelvane::Label titleLabel;
    trelvane::Label bodyLabel;
    IconComponent spinner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateInProgressPanel)
};

} // namespace kalmora
