/*
 * Turns app-space value changes from a fourth-generation device into DeviceListener notifications.
 * onAppSpaceMemberChanged handles each known member by name. Other members, and mixer state once
 * it has been handled, are mapped through deviceDescription to a control identifier and the
 * channels that use it. The change is then sent to a per-control handler from a static table, once
 * for each channel. Sample-rate changes reset air modes and clip-safe at quad-band rates and clear
 * any auto-gain-in-progress flags that are still set.
 */
#include "ada/other-family/Ardentis4thGenApxDeviceStrategy.h"

#include "gen4/Gen4Names.h"

#include <apx/OtherFamilyValues.h>
#include <utils/Decibels.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace ada
{

namespace
{
    // Rates at or above this count as quad-band: 176400 and 192000 qualify, 96000 does not.
    constexpr std::uint32_t lowestQuadBandSampleRate = 176400;

    using ValueChange = apx::AppSpace::Listener::ValueChange;

    int asInt (const juce::var& value)
    {
        // Uses juce::var's int conversion, so non-integer values follow JUCE's conversion rules.
        return static_cast<int> (value);
    }
    bool asBool (const juce::var& value)
    {
        return asInt (value) != 0;
    }

    bool isDirectMonitorOn (int value)
    {
        // Only 1 and 2 count as on; 0 is off, and any other value is rejected by
        // isDirectMonitorValue.
        return value == 1 || value == 2;
    }
    bool isDirectMonitorValue (int value)
    {
        return value == 0 || isDirectMonitorOn (value);
    }

    /** One input control's change, for one channel. */
    using InputControlHandler = std::function<void (
        Ardentis4thGenApxDeviceStrategy&, const PreampControlToggleConverter&, int channel, const ValueChange&)>;

    /** Built on first use; a function-local static, so the first use from any thread is safe. */
    const std::unordered_map<std::string, InputControlHandler>& getInputControlHandlers()
    {
        // Keys must match the identifiers returned by getControlIdentifierMatchingAppSpaceField; a
        // control with no entry is ignored by the dispatcher.
        static const std::unordered_map<std::string, InputControlHandler> handlers {
            { "phantom-power",
              [] (auto& strategy, const auto& converter, int channel, const ValueChange& change)
              {
                  // Compares the converted value against PreampControlToggle::on, so any other
                  // toggle value reports phantom power as off.
                  const bool on = converter.fromVar (change.newValue()) == PreampControlToggle::on;
                  strategy.notifyListeners (&DeviceListener::onPhantomPowerChanged, channel, on);
              } },
            { inputControls::air,
              [] (auto& strategy, const auto&, int channel, const ValueChange& change)
              {
                  strategy.notifyListeners (&DeviceListener::onAirChanged, channel, asBool (change.newValue()));
                  // The air mode is sent only when the strategy reads air as on after the change;
                  // an unknown mode falls back to AirMode::first.
                  if (strategy.getAirForChannel (channel).value_or (false))
                      strategy.notifyListeners (&DeviceListener::onAirModeChanged, channel,
                                                strategy.getAirModeForChannel (channel).value_or (AirMode::first));
              } },
            { "clip-safe",
              [] (auto& strategy, const auto&, int channel, const ValueChange& change) {
                  strategy.notifyListeners (&DeviceListener::onClipSafeEnabledChanged, channel,
                                            asBool (change.newValue()));
              } },
            { "instrument",
              [] (auto& strategy, const auto& converter, int channel, const ValueChange& change)
              {
                  const auto before = converter.fromVar (change.oldValue());
                  const auto after = converter.fromVar (change.newValue());
                  // An unchanged toggle returns early, so neither the input type nor the gain
                  // range is sent again.
                  if (before == after)
                      return;

                  strategy.notifyListeners (&DeviceListener::onInputTypeChanged, channel,
                                            after == PreampControlToggle::on ? InputType::instrument : InputType::line);
                  // The gain range depends on the input type, so it is re-sent after a switch, but
                  // only when the strategy can report one.
                  if (const auto range = strategy.getPreampGainRangeForChannel (channel))
                      strategy.notifyListeners (&DeviceListener::onPreampGainRangeChanged, channel, *range);
              } },
            { "preamp-gain",
              [] (auto& strategy, const auto&, int channel, const ValueChange& change)
              {
                  const auto db = static_cast<float> (change.newValue());
                  // Converts dB to linear amplitude as 10^(dB/20). For example, -6 dB gives about
                  // 0.501, and anything at or below silenceDecibels gives 0.
                  const auto gain = db > utils::silenceDecibels ? std::pow (10.0f, db * 0.05f) : 0.0f;
                  strategy.notifyListeners (&DeviceListener::onPreampGainChanged, channel, utils::Level (gain));
              } },
            { inputControls::autoGain,
              [] (auto& strategy, const auto&, int channel, const ValueChange& change) {
                  strategy.notifyListeners (&DeviceListener::onAutoGainInProgressChanged, channel,
                                            asBool (change.newValue()));
              } },
            { "channel-link",
              [] (auto& strategy, const auto&, int channel, const ValueChange& change) {
                  strategy.notifyListeners (&DeviceListener::onChannelLinkChanged, channel, asBool (change.newValue()));
              } },
        };
        return handlers;
    }
} // namespace

void notifyListenersOfInputControlChanged (Ardentis4thGenApxDeviceStrategy& strategy, const std::string& controlId,
                                           const std::vector<ChannelId>& channels, const ValueChange& change)
{
    const auto& handlers = getInputControlHandlers();
    // An unknown control identifier returns without notifying anyone.
    const auto handler = handlers.find (controlId);
    if (handler == handlers.end())
        return;

    // Every listed channel receives the same change, converted to its integer channel index.
    for (const auto& channel : channels)
        handler->second (strategy, strategy.preampControlConverter, static_cast<int> (channel.index()), change);
}

//==============================================================================
void Ardentis4thGenApxDeviceStrategy::userDcpReceived (std::uint32_t notificationMask)
{
    // Passes the mask straight to the app space; nothing is filtered here.
    space.notify (notificationMask);
}

void Ardentis4thGenApxDeviceStrategy::sampleRateChanged()
{
    // Air modes are reset before clip-safe, and only at quad-band rates; the auto-gain reset below
    // runs at every rate.
    if (static_cast<std::uint32_t> (device.getSampleRate()) >= lowestQuadBandSampleRate)
    {
        resetAirModes();
        resetClipSafe();
    }
    resetAutoGainInProgress();
}

void Ardentis4thGenApxDeviceStrategy::updateControlsForQuadBandSampleRate()
{
    // Same quad-band check as sampleRateChanged, but it leaves auto-gain flags alone.
    if (static_cast<std::uint32_t> (device.getSampleRate()) >= lowestQuadBandSampleRate)
    {
        resetAirModes();
        resetClipSafe();
    }
}

void Ardentis4thGenApxDeviceStrategy::resetAutoGainInProgress()
{
    for (const auto& channel : deviceDescription.getInputChannels())
    {
        const auto index = static_cast<int> (channel.id.index());
        // A channel gets a false notification only if its flag reads true and it has an autoGain
        // field; an empty optional counts as false.
        if (isAutoGainInProgressForChannel (index).value_or (false) &&
            deviceDescription.getAppSpaceFieldForChannel (inputControls::autoGain, channel.id))
            notifyListeners (&DeviceListener::onAutoGainInProgressChanged, index, false);
    }
}

//==============================================================================
void Ardentis4thGenApxDeviceStrategy::onAppSpaceMemberChanged (const apx::appspace::Member& member,
                                                               const ValueChange& change,
                                                               const apx::appspace::Index& index)
{
    const auto& name = member.name;
    // An empty index falls back to 0, which later branches use as a channel or button number.
    const int firstIndex = index.empty() ? 0 : index.front();

    if (name == appSpaceMember::mixerState)
    {
        // Mixer-state changes need exactly two indices, which are passed on as the first two
        // arguments; other shapes are dropped.
        if (index.size() != 2)
            return;

        notifyListenersOfMixerStateChanged (
            index[0], index[1], juce::VariantConverter<a4gmixer::ChannelParams>::fromVar (change.oldValue()),
            juce::VariantConverter<a4gmixer::ChannelParams>::fromVar (change.newValue()));
        // A mix element names no other member; the control map below finds nothing for it.
    }
    else if (name == appSpaceMember::directMonitor)
    {
        const auto after = asInt (change.newValue());
        const auto before = asInt (change.oldValue());
        // If either value is outside 0–2, no notification is sent.
        if (! isDirectMonitorValue (after) || ! isDirectMonitorValue (before))
            return;

        // Pan positions and the saved mode are updated only when monitoring is on, so a later
        // switch to off keeps the last mode.
        if (isDirectMonitorOn (after))
        {
            const auto mode = static_cast<DirectMonitorMode> (after);
            notifyListenersOfUpdatedDirectMonitorPanPositions (mode);
            updatePreviouslySelectedDirectMonitorMode (space, mode);
        }

        // This fires only on an on/off flip. For example, 0→1 sends it, but 1→2 does not.
        if (isDirectMonitorOn (after) != isDirectMonitorOn (before))
            notifyListeners (&DeviceListener::onDirectMonitorEnabledChanged, isDirectMonitorOn (after));

        notifyListeners (&DeviceListener::onDirectMonitorChanged, static_cast<DirectMonitor> (after));
        return;
    }
    else if (name == appSpaceMember::previouslySelectedDirectMonitorMode)
    {
        const auto value = asInt (change.newValue());
        if (! isDirectMonitorOn (value))
            return;

        const auto mode = static_cast<DirectMonitorMode> (value);
        // The loopback mix is resynced only if the member exists and its first element is true;
        // the result is discarded.
        if (space.hasMember (appSpaceMember::loopbackMirrorsDirectMonitorMix) &&
            space.get<bool> (appSpaceMember::loopbackMirrorsDirectMonitorMix, apx::appspace::indexOfFirstElement)
                .value_or (false))
            (void)updateLoopbackMixFromDirectMonitorMix();

        notifyListenersOfUpdatedDirectMonitorPanPositions (mode);
        notifyListeners (&DeviceListener::onDirectMonitorModeChanged, mode);
        return;
    }
    else if (name == appSpaceMember::outputVol)
    {
        const auto volume = asInt (change.newValue());
        // Volumes below lowestOutputVolume are muted to 0; others use the dB formula, so -20 gives
        // 0.1.
        const auto gain = volume < lowestOutputVolume ? 0.0f : std::pow (10.0f, static_cast<float> (volume) * 0.05f);
        notifyListeners (&DeviceListener::onMainOutputLevelChanged, utils::Level (gain));
        return;
    }
    else if (name == appSpaceMember::buttonPressCounters)
    {
        // Each event that factoryTest returns for this button's new count is sent separately;
        // firstIndex selects the button.
        for (const auto& event :
             factoryTest.updateButtonClickCount (ButtonId { firstIndex }, asInt (change.newValue())))
            notifyListeners (&DeviceListener::onHardwareUserInterfaceEvent, event);
        return;
    }
    else if (name == appSpaceMember::singlePotData)
    {
        // factoryTest decides whether a knob change produces an event; an empty result sends
        // nothing.
        if (const auto event = factoryTest.updateRotaryKnobPosition (change.newValue()))
            notifyListeners (&DeviceListener::onHardwareUserInterfaceEvent, HardwareUserInterfaceEvent { *event });
        return;
    }
    else if (name == appSpaceMember::contPotData)
    {
        if (const auto event = factoryTest.updateRotaryKnobAngle (change.newValue()))
            notifyListeners (&DeviceListener::onHardwareUserInterfaceEvent, HardwareUserInterfaceEvent { *event });
        return;
    }
    else if (name == appSpaceMember::inLowVoltageState)
    {
        notifyListeners (&DeviceListener::onPowerModeChanged,
                         static_cast<PowerMode> (asInt (change.newValue()) & 0xff));
        return;
    }
    else if (name == appSpaceMember::inputTrsPresent)
    {
        // Treats firstIndex as the channel whose TRS state changed, because the available gain
        // range depends on it.
        if (const auto range = getPreampGainRangeForChannel (firstIndex))
            notifyListeners (&DeviceListener::onPreampGainRangeChanged, firstIndex, *range);
        return;
    }
    else if (name == appSpaceMember::selectedInput)
    {
        notifyListeners (&DeviceListener::onSelectedInputChanged, asInt (change.newValue()));
        return;
    }
    else if (name == appSpaceMember::loopbackMirrorsDirectMonitorMix)
    {
        notifyListeners (&DeviceListener::onLoopbackMirrorsDirectMonitorMixChanged, asBool (change.newValue()));
        return;
    }
    else if (name == appSpaceMember::videoCallModeEnabled)
    {
        notifyListeners (&DeviceListener::onVideoCallModeEnabledChanged, asBool (change.newValue()));
        return;
    }

    // The field is identified by member name and first index; mixer-state changes also reach this
    // point and find no control.
    const ardentis4thGen::DeviceSpecification::AppSpaceField field { name.toStdString(), firstIndex };
    const auto controlId = deviceDescription.getControlIdentifierMatchingAppSpaceField (field);
    if (! controlId)
        return;

    const auto channels = deviceDescription.getChannelsWhichUseAppSpaceField (field);
    // With no channels, no handler runs, but the air-mode save below still runs with the empty
    // list.
    if (! channels.empty())
        notifyListenersOfInputControlChanged (*this, *controlId, channels, change);

    // After air changes, the current air modes are stored back into the app space for the affected
    // channels.
    if (*controlId == inputControls::air)
        saveCurrentAirModesInAppSpace (channels);
}

} // namespace ada
