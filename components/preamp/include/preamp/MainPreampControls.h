#pragma once

#include "preamp/AutoGainInProgress.h"
#include "preamp/PreampButtonGroup.h"
#include "preamp/PreampComponentState.h"
#include "preamp/PreampHeaderLayout.h"

#include <base-components/ComponentIds.h>
#include <model/Model.h>
#include <widgets/Button.h>
#include <widgets/LevelMeter.h>
#include <widgets/LevelMeterFeed.h>
#include <widgets/Slider.h>

#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>
#include <trelvane/UniformGrid.h>
#include <utils/Level.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

/** The 48V toggle of a preamp header. Message thread; owned by its view. */
class PhantomPowerButton : public Button
{
public:
    PhantomPowerButton();
};

/** The "Mic Level" fader: 0 to 70 dB in whole decibels, lying down; a double-click returns it to 0.
    Message thread; owned by its view. */
class PreampGainSlider : public Slider
{
public:
    PreampGainSlider();
};

/** The preamp's one-bar input meter, lying down under the fader. Message thread; owned by its view. */
class PreampLevelMeter : public LevelMeter
{
public:
    explicit PreampLevelMeter (trelvane::MillisecondCounter counter = trelvane::getSystemMillisecondCounter());
};

/** "Mic Level" under the fader; the fader itself carries the name for screen readers.
    Message thread; owned by its view. */
class PreampSliderLabel : public trelvane::Label
{
public:
    PreampSliderLabel();
};

/** The model keeps the gain as a level; the fader shows decibels (silence is -128, which the fader
    clamps to its range). */
double getGainSliderValue (const utils::Level& gain);
utils::Level getGainLevel (double sliderValue);

/** A preamp's normal controls: the header with 48V and Edit, the fader laid over the input meter, and
    below them the button group, or the auto gain countdown while a run is in progress (Edit is disabled
    then, so the countdown's Cancel stays in reach). Reads and writes
    only the model; the state machine it owns decides what can be used. Its panel rebuilds it whenever
    the edit view closes, so all its state comes from the model.

    Lives on the message thread; owned by its preamp panel, which may delete it from inside a click of
    its Edit button. */
class MainPreampControls : public trelvane::IgnoredComponent, private Model::Listener
{
public:
    using ChildComponentIds = componentIds::MainPreampControls::ChildComponentIds;

    /** The meter's bar falls by the counter's time; the system's unless one is given. */
    MainPreampControls (const Model& model, PreampRole role,
                        trelvane::MillisecondCounter meterCounter = trelvane::getSystemMillisecondCounter());
    ~MainPreampControls() override;

    void resized() override;
    void updateHeaderLayout();
    void updateGridLayout();

    /** What moves the meter; tests and benchmarks drive its ticks without a window. */
    LevelMeterFeed& getMeterFeed() noexcept { return meterFeed; }

    void parentHierarchyChanged() override;
    void visibilityChanged() override;

    PreampRole getRole() const noexcept { return role; }
    PreampTitleLabel& getTitle() noexcept { return title; }
    PhantomPowerButton& getPhantomPowerButton() noexcept { return *phantomPowerButton; }
    EnhanceEditButton& getEnhanceEditButton() noexcept { return *enhanceEditButton; }
    PreampLevelMeter& getLevelMeter() noexcept { return *levelMeter; }
    PreampGainSlider& getGainSlider() noexcept { return *gainSlider; }
    PreampSliderLabel& getSliderLabel() noexcept { return *sliderLabel; }
    PreampButtonGroup& getButtonGroup() noexcept { return buttonGroup; }
    AutoGainInProgress& getAutoGainInProgress() noexcept { return autoGainInProgress; }
    PreampComponentStateMachine& getStateMachine() noexcept { return *stateMachine; }

private:
    void modelPreampGainLevelChanged (PreampRole changedRole) override;
    void modelPreampMuteChanged (PreampRole changedRole) override;
    void modelAutoGainStateChanged (PreampRole changedRole) override;
    void modelPhantomPowerChanged (PreampRole changedRole) override;
    void modelMeterClipIndicatorsCleared() override;

    void notifyIfShowing();
    /** The caption and the Edit button for whether a run is in progress on this preamp. */
    void followAutoGainRun();

    Model model;
    PreampRole role;
    PreampTitleLabel title;
    std::unique_ptr<PhantomPowerButton> phantomPowerButton;
    std::unique_ptr<EnhanceEditButton> enhanceEditButton;
    std::unique_ptr<PreampLevelMeter> levelMeter;
    LevelMeterFeed meterFeed;
    std::unique_ptr<PreampGainSlider> gainSlider;
    std::unique_ptr<PreampSliderLabel> sliderLabel;
    PreampButtonGroup buttonGroup;
    AutoGainInProgress autoGainInProgress;
    trelvane::UniformGrid grid;
    std::unique_ptr<PreampComponentStateMachine> stateMachine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPreampControls)
};

} // namespace kalmora
