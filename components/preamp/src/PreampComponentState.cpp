/*
 * Maps a preamp's device, mute and auto gain flags to which of its controls are enabled, visible
 * and editable. Each of the four states shares a base holding the machine, its own model copy and
 * the role, answers the getters, and reacts to events by asking the machine to replace it.
 * setState builds the new state, destroys the old one (often the caller) and pushes its flags onto
 * the button group, the in-progress indicator and the gain slider. The machine's event methods
 * only forward to the current state, so a handler that calls setState must return at once.
 */
#include "preamp/PreampComponentState.h"

#include "preamp/AutoGainInProgress.h"
#include "preamp/PreampButtonGroup.h"

#include <widgets/Slider.h>

namespace kalmora
{

using StateId = PreampComponentStateMachine::StateId;

/** The base of the four states: the machine to move and the flags to read. */
class PreampComponentStateBase : public PreampComponentStateMachine::State
{
public:
    // Each state is built with a copy of the machine's model, moved in here, so reads go through
    // that copy.
    PreampComponentStateBase (PreampComponentStateMachine& machineToUse, Model modelToUse, PreampRole roleToUse)
        : machine (machineToUse)
        , model (std::move (modelToUse))
        , role (roleToUse)
    {
    }

protected:
    /** The state the flags imply. Replaces this object: the caller returns at once. */
    void moveToStateOfFlags()
    {
        machine.setState (
            PreampComponentStateMachine::getStateType (model.isAutoGainInProgress (role), model.isPreampMuted (role)));
    }

    PreampComponentStateMachine& machine;
    Model model;
    PreampRole role;
};

// No device: every control is disabled or hidden.
class PreampComponentStateMachine::InactiveState final : public PreampComponentStateBase
{
public:
    using PreampComponentStateBase::PreampComponentStateBase;

    bool getMuteButtonEnabled() const override { return false; }
    bool getEnhanceButtonEnabled() const override { return false; }
    bool getAutoGainButtonEnabled() const override { return false; }
    bool getGainSliderEditable() const override { return false; }
    bool getMeteringEnabled() const override { return false; }
    bool getPreampIsLightboxed() const override { return false; }
    bool getButtonGroupVisible() const override { return false; }
    bool getAutoGainInProgressVisible() const override { return false; }

    // Leaves inactive without checking hasDevice; the constructor relies on this to land in the
    // state the flags imply.
    void onDeviceConnected() override { moveToStateOfFlags(); }

    void onPreampShowing() override
    {
        // Showing the preamp without a device keeps it inactive.
        if (model.hasDevice())
            moveToStateOfFlags();
    }
};

// Everything usable except the lightbox and the in-progress indicator.
class PreampComponentStateMachine::DefaultState final : public PreampComponentStateBase
{
public:
    using PreampComponentStateBase::PreampComponentStateBase;

    bool getMuteButtonEnabled() const override { return true; }
    bool getEnhanceButtonEnabled() const override { return true; }
    bool getAutoGainButtonEnabled() const override { return true; }
    bool getGainSliderEditable() const override { return true; }
    bool getMeteringEnabled() const override { return true; }
    bool getPreampIsLightboxed() const override { return false; }
    bool getButtonGroupVisible() const override { return true; }
    bool getAutoGainInProgressVisible() const override { return false; }

    void onDeviceDisconnected() override { machine.setState (StateId::inactive); }

    void onMuteStateChanged() override
    {
        // An unmute notice while already unmuted keeps this state.
        if (model.isPreampMuted (role))
            machine.setState (StateId::muted);
    }

    void onAutoGainInProgressChanged() override
    {
        // A change that leaves no run in progress keeps this state.
        if (model.isAutoGainInProgress (role))
            machine.setState (StateId::autoGainRunning);
    }
};

// Mute and enhance stay usable; auto gain, the slider and metering are off.
class PreampComponentStateMachine::MutedState final : public PreampComponentStateBase
{
public:
    using PreampComponentStateBase::PreampComponentStateBase;

    bool getMuteButtonEnabled() const override { return true; }
    bool getEnhanceButtonEnabled() const override { return true; }
    bool getAutoGainButtonEnabled() const override { return false; }
    bool getGainSliderEditable() const override { return false; }
    bool getMeteringEnabled() const override { return false; }
    bool getPreampIsLightboxed() const override { return false; }
    bool getButtonGroupVisible() const override { return true; }
    bool getAutoGainInProgressVisible() const override { return false; }

    void onDeviceDisconnected() override { machine.setState (StateId::inactive); }

    void onMuteStateChanged() override
    {
        // Unmuting goes straight to default without reading the auto gain flag.
        if (! model.isPreampMuted (role))
            machine.setState (StateId::defaultState);
    }

    // No run is in progress while muted, so any change is a start.
    void onAutoGainInProgressChanged() override { machine.setState (StateId::autoGainRunning); }
};

// Lightboxed, with only the auto gain button enabled and the meters running; the button group is
// hidden.
class PreampComponentStateMachine::AutoGainRunningState final : public PreampComponentStateBase
{
public:
    using PreampComponentStateBase::PreampComponentStateBase;

    bool getMuteButtonEnabled() const override { return false; }
    bool getEnhanceButtonEnabled() const override { return false; }
    bool getAutoGainButtonEnabled() const override { return true; }
    bool getGainSliderEditable() const override { return false; }
    bool getMeteringEnabled() const override { return true; }
    bool getPreampIsLightboxed() const override { return true; }
    bool getButtonGroupVisible() const override { return false; }
    bool getAutoGainInProgressVisible() const override { return true; }

    void onDeviceDisconnected() override { machine.setState (StateId::inactive); }

    // The end of the run. The device may have muted the preamp meanwhile (a button on the device, or
    // the state copied on connection), so the flags decide where to go.
    void onAutoGainInProgressChanged() override { moveToStateOfFlags(); }
};

// The widgets are held by reference and must outlive the machine.
PreampComponentStateMachine::PreampComponentStateMachine (PreampButtonGroup& buttonGroupToUse,
                                                          AutoGainInProgress& autoGainInProgressToUse,
                                                          Slider& gainSliderToUse, const Model& modelToUse,
                                                          PreampRole roleToUse)
    : buttonGroup (buttonGroupToUse)
    , autoGainInProgress (autoGainInProgressToUse)
    , gainSlider (gainSliderToUse)
    , model (modelToUse)
    , role (roleToUse)
{
    // Creates a current state first, so the forwarded event has an object to reach.
    setState (StateId::inactive);
    // Replays a connection, which moves to the state the flags imply even with no device present.
    currentState->onDeviceConnected();
}

PreampComponentStateMachine::~PreampComponentStateMachine() = default;

// Auto gain wins over mute: (true, true) gives autoGainRunning, (false, true) muted, (false,
// false) defaultState.
PreampComponentStateMachine::StateId PreampComponentStateMachine::getStateType (bool autoGainInProgress, bool muted)
{
    if (autoGainInProgress)
        return StateId::autoGainRunning;

    return muted ? StateId::muted : StateId::defaultState;
}

std::unique_ptr<PreampComponentStateMachine::State>
PreampComponentStateMachine::createState (StateId id, PreampComponentStateMachine& machine, const Model& model,
                                          PreampRole role)
{
    switch (id)
    {
    case StateId::inactive:
        return std::make_unique<InactiveState> (machine, model, role);
    case StateId::defaultState:
        return std::make_unique<DefaultState> (machine, model, role);
    case StateId::muted:
        return std::make_unique<MutedState> (machine, model, role);
    case StateId::autoGainRunning:
        return std::make_unique<AutoGainRunningState> (machine, model, role);
    }

    // An id outside the four cases gives null, which setState treats as no change.
    return {};
}

void PreampComponentStateMachine::setState (StateId id)
{
    // The new state is built before the old one is released, so the old one is still alive while
    // this runs.
    auto next = createState (id, *this, model, role);
    if (next == nullptr)
        return;

    // The state being replaced may be the one running this call; it is destroyed here.
    currentState = std::move (next);
    // The id and the widgets are updated only after the swap, from the new state.
    currentStateId = id;
    apply (*currentState);
}

// Re-pushes the current flags without changing state.
void PreampComponentStateMachine::applyCurrentState()
{
    apply (*currentState);
}

// Copies five of the state's flags to the widgets; the other getters are not read here.
void PreampComponentStateMachine::apply (const State& state)
{
    buttonGroup.setAutoGainButtonEnabled (state.getAutoGainButtonEnabled());
    buttonGroup.setMuteButtonEnabled (state.getMuteButtonEnabled());
    buttonGroup.setVisible (state.getButtonGroupVisible());
    autoGainInProgress.setVisible (state.getAutoGainInProgressVisible());
    gainSlider.setEditable (state.getGainSliderEditable());
}

void PreampComponentStateMachine::onPreampShowing()
{
    // Each forwarder hands the event to the current state, which may replace itself during the
    // call.
    currentState->onPreampShowing();
}

void PreampComponentStateMachine::onDeviceDisconnected()
{
    currentState->onDeviceDisconnected();
}

void PreampComponentStateMachine::onMuteStateChanged()
{
    currentState->onMuteStateChanged();
}

void PreampComponentStateMachine::onAutoGainInProgressChanged()
{
    currentState->onAutoGainInProgressChanged();
}

} // namespace kalmora
