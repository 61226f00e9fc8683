#pragma once

#include <model/Model.h>

#include <memory>

namespace kalmora
{

class AutoGainInProgress;
class PreampButtonGroup;
class Slider;

/** Decides which of a preamp's main controls can be used, from the preamp's auto gain and mute flags:
    one object per state, the current one owned here, and events that let the current state replace
    itself. A handler that replaces its state returns at once, as its object is gone.

    Lives on the message thread; created last and destroyed first by its MainPreampControls, so the
    controls it refers to outlive it. */
class PreampComponentStateMachine
{
public:
    enum class StateId : int
    {
        inactive = 0,
        defaultState = 1,
        muted = 2,
        autoGainRunning = 3
    };

    /** What one state allows, and how it moves on. */
    class State
    {
    public:
        virtual ~State() = default;

        virtual bool getMuteButtonEnabled() const = 0;
        virtual bool getEnhanceButtonEnabled() const = 0;
        virtual bool getAutoGainButtonEnabled() const = 0;
        virtual bool getGainSliderEditable() const = 0;
        virtual bool getMeteringEnabled() const = 0;
        virtual bool getPreampIsLightboxed() const = 0;
        virtual bool getButtonGroupVisible() const = 0;
        virtual bool getAutoGainInProgressVisible() const = 0;

        virtual void onDeviceConnected() {}
        virtual void onPreampShowing() {}
        virtual void onDeviceDisconnected() {}
        virtual void onMuteStateChanged() {}
        virtual void onAutoGainInProgressChanged() {}
    };

    class InactiveState;
    class DefaultState;
    class MutedState;
    class AutoGainRunningState;

    /** Starts inactive, then enters the state the model implies. */
    PreampComponentStateMachine (PreampButtonGroup& buttonGroup, AutoGainInProgress& autoGainInProgress,
                                 Slider& gainSlider, const Model& model, PreampRole role);
    ~PreampComponentStateMachine();

    /** Replaces the current state (destroying it) and applies the new one to the controls. */
    void setState (StateId id);
    /** Applies the current state again without replacing it. */
    void applyCurrentState();

    const State& getCurrentState() const noexcept { return *currentState; }
    StateId getCurrentStateId() const noexcept { return currentStateId; }

    void onPreampShowing();
    void onDeviceDisconnected();
    void onMuteStateChanged();
    void onAutoGainInProgressChanged();

    /** Auto gain wins over mute. */
    static StateId getStateType (bool autoGainInProgress, bool muted);

    /** A new state for the id; empty for an id that names none. */
    static std::unique_ptr<State> createState (StateId id, PreampComponentStateMachine& machine, const Model& model,
                                               PreampRole role);

private:
    void apply (const State& state);

    std::unique_ptr<State> currentState;
    StateId currentStateId = StateId::inactive;
    PreampButtonGroup& buttonGroup;
    AutoGainInProgress& autoGainInProgress;
    Slider& gainSlider;
    Model model;
    PreampRole role;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PreampComponentStateMachine)
};

} // namespace kalmora
