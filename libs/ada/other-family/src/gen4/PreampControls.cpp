/*
 * Translates requests for preamp, input, air, auto-gain, metering, main output and factory reset
 * into reads and writes on the device's app space. Most per-channel methods first call
 * findControl, which asks the device description for that control's field on that channel. A
 * missing field returns ControlNotSupportedOnChannel before the app space is touched; otherwise
 * the field's member name and index address the value. Air state is split across two members, the
 * live mode and the previously selected mode, which the air setters and getters read and write
 * together. Many setters only log a refused write and still report success.
 */
#include "ada/other-family/Ardentis4thGenApxDeviceStrategy.h"

#include "ada/other-family/ArdentisProducts.h"
#include "gen4/Gen4Errors.h"
#include "gen4/Gen4Names.h"

#include <ada/apx-device/StrategyHelpers.h>
#include <apx/FirmwareSegments.h>
#include <apx/OtherFamilyValues.h>
#include <utils/Decibels.h>
#include <utils/Log.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ada
{

namespace
{
    constexpr double meterReadsPerSecond = 30.0;
    // The auto-gain target is stored as a positive number of decibels below zero; a stored value
    // at or above this reads back as silence.
    constexpr int silentTargetNegativeDb = 128;
    // Applied to the audio device after the settings erase in restoreFactoryDefaults.
    constexpr std::uint32_t factorySampleRate = 48000;
    constexpr std::uint32_t factoryClockSource = 41;

    using AirState = std::optional<AirMode>;

    // Builds an app space index from a raw channel number, unlike the overload below, which uses
    // the field's own index.
    apx::appspace::Index element (int index)
    {
        return { index };
    }

    apx::appspace::Index element (const ardentis4thGen::DeviceSpecification::AppSpaceField& field)
    {
        return { field.index };
    }

    // Runs from gain 1.0 (0 dB) to 70 dB; built once on first use and returned by reference, so
    // callers can keep it.
    const GainRange& defaultGainRange()
    {
        static const GainRange range { utils::Level (1.0f), utils::Level (utils::decibelsToGain (70.0)) };
        return range;
    }

    // Has the same 70 dB top as the default range but a 7 dB floor; used only while an instrument
    // plug is present.
    const GainRange& instrumentGainRange()
    {
        static const GainRange range { utils::Level (utils::decibelsToGain (7.0)),
                                       utils::Level (utils::decibelsToGain (70.0)) };
        return range;
    }

    /** Nearest integer, halves to even: the main output's own rounding. */
    int roundedToEven (float value)
    {
        // Examples: 2.6 gives 3; 2.5 gives 2 (floor 2 is even); 3.5 gives 4; -0.5 gives 0 (floor
        // -1 is odd, so one is added).
        const auto lower = std::floor (value);
        const auto fraction = value - lower;
        if (fraction > 0.5f)
            return static_cast<int> (lower) + 1;
        if (fraction < 0.5f)
            return static_cast<int> (lower);
        const auto even = std::fmod (lower, 2.0f) == 0.0f;
        return static_cast<int> (lower) + (even ? 0 : 1);
    }

    /** A stored whole number of decibels as a level; below -127 it is silence. */
    utils::Level levelFromStoredDecibels (int decibels)
    {
        // Values below lowestOutputVolume become zero gain instead of a very small one.
        if (decibels < lowestOutputVolume)
            return utils::Level (0.0f);
        return utils::Level (utils::decibelsToGain (static_cast<double> (decibels)));
    }
} // namespace

//==============================================================================
// Free functions

void setFirmwareAirMode (apx::AppSpace& appSpace, int channel, std::optional<AirMode> mode)
{
    // Without an "airPlus" member, inputAir alone holds every state, and an empty value writes air
    // off.
    if (! appSpace.hasMember (appSpaceMember::airPlus))
    {
        logIfWriteRefused (appSpace.set<AirState> (appSpaceMember::inputAir, mode, element (channel)),
                           appSpaceMember::inputAir);
        return;
    }

    // With "airPlus" the second mode is a member of its own; turning air off leaves it as it is.
    if (! mode || *mode == AirMode::first)
        logIfWriteRefused (appSpace.set<AirState> (appSpaceMember::inputAir, mode, element (channel)),
                           appSpaceMember::inputAir);
    else if (*mode == AirMode::second)
        logIfWriteRefused (appSpace.set<bool> (appSpaceMember::airPlus, true, element (channel)),
                           appSpaceMember::airPlus);
}

// The deferred flash save keeps the remembered mode across power cycles.
void updatePreviouslySelectedAirMode (apx::AppSpace& appSpace, int index, AirMode mode)
{
    logIfWriteRefused (appSpace.set<AirState> (appSpaceMember::previouslySelectedAirMode, mode, element (index)),
                       appSpaceMember::previouslySelectedAirMode);
    logIfSaveRefused (appSpace.saveToFlashDeferred(), appSpaceMember::previouslySelectedAirMode);
}

// Returns the first channel with a matching id, or nothing when no channel matches.
std::optional<Channel::Type> findChannelTypeById (const std::vector<Channel>& channels, ChannelId id)
{
    const auto found =
        std::find_if (channels.begin(), channels.end(), [&] (const Channel& channel) { return channel.id == id; });
    if (found == channels.end())
        return std::nullopt;
    return found->type;
}

//==============================================================================
// Preamp and input controls

Result<ardentis4thGen::DeviceSpecification::AppSpaceField>
Ardentis4thGenApxDeviceStrategy::findControl (const std::string& controlId, int channel) const
{
    // Moves the field out of the optional the description returned.
    if (auto field = deviceDescription.getAppSpaceFieldForChannel (controlId, ChannelId (channel)))
        return std::move (*field);
    return result::error (ControlNotSupportedOnChannel (controlId));
}

// Status 0 and 1 count as success, 2 and 6 map to their own failure kinds, and any other value,
// including a negative one, is a plain failure.
AutoGainResult Ardentis4thGenApxDeviceStrategy::toAutoGainResult (int status)
{
    switch (status)
    {
    case 0:
    case 1:
        return AutoGainResult::success;
    case 2:
        return AutoGainResult::secondFailureKind;
    case 6:
        return AutoGainResult::thirdFailureKind;
    default:
        return AutoGainResult::failure;
    }
}

Result<void> Ardentis4thGenApxDeviceStrategy::setPhantomPowerForChannel (int channel, bool enabled)
{
    const auto field = findControl (inputControls::phantomPower, channel);
    if (! field)
        return std::unexpected (field.error());

    // The member holds a juce::var that preampControlConverter maps to and from the on/off toggle.
    const auto toggle = enabled ? PreampControlToggle::on : PreampControlToggle::off;
    const juce::String memberName (field->member);
    logIfWriteRefused (space.set<juce::var> (memberName, preampControlConverter.toVar (toggle), element (*field)),
                       memberName);
    return {};
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getPhantomPowerForChannel (int channel) const
{
    const auto field = findControl (inputControls::phantomPower, channel);
    if (! field)
        return std::unexpected (field.error());

    const auto value = space.get<juce::var> (juce::String (field->member), element (*field));
    if (! value)
        return std::unexpected (value.error());
    // Any value the converter does not map to "on" reads as off.
    return preampControlConverter.fromVar (*value) == PreampControlToggle::on;
}

Result<void> Ardentis4thGenApxDeviceStrategy::setAirForChannel (int channel, bool enabled)
{
    // The field is only a support check here; setFirmwareAirMode addresses the raw channel number.
    const auto field = findControl (inputControls::air, channel);
    if (! field)
        return std::unexpected (field.error());

    // Turning air on brings back the mode the channel had, which the device remembers while air is off.
    AirState mode;
    // When disabling, the mode stays empty, and setFirmwareAirMode writes that as air off.
    if (enabled)
        mode = getAirModeForChannel (channel).value_or (AirMode::first);

    setFirmwareAirMode (space, channel, mode);
    return {};
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getAirForChannel (int channel) const
{
    const auto field = findControl (inputControls::air, channel);
    if (! field)
        return std::unexpected (field.error());

    const auto state = space.get<AirState> (juce::String (field->member), element (*field));
    // A failed read is reported as the control being unsupported, not as the underlying error.
    if (! state)
        return result::error (ControlNotSupportedOnChannel (inputControls::air));
    // True for either mode; only an empty state means off.
    return state->has_value();
}

Result<void> Ardentis4thGenApxDeviceStrategy::setAirModeForChannel (int channel, AirMode mode)
{
    const auto field = findControl (inputControls::air, channel);
    if (! field)
        return std::unexpected (field.error());

    // The live mode is written first; the same mode is then stored as the remembered one and saved
    // later.
    setFirmwareAirMode (space, channel, mode);
    updatePreviouslySelectedAirMode (space, field->index, mode);
    return {};
}

Result<AirMode> Ardentis4thGenApxDeviceStrategy::getAirModeForChannel (int channel) const
{
    const auto field = findControl (inputControls::air, channel);
    if (! field)
        return std::unexpected (field.error());

    const auto airOn = getAirForChannel (channel).value_or (false);
    // With air on, the live member holds the mode; with air off, the remembered member does.
    const auto memberName = airOn ? juce::String (field->member) : appSpaceMember::previouslySelectedAirMode;
    const auto state = space.get<AirState> (memberName, element (*field));
    // An unreadable or empty state counts as the first mode instead of an error.
    if (! state || ! state->has_value())
        return AirMode::first;
    return **state;
}

// Channels with air off, or with an unreadable air state, are skipped, so their remembered mode
// stays as it is. Each remaining channel writes its remembered mode and requests a deferred save.
void Ardentis4thGenApxDeviceStrategy::saveCurrentAirModesInAppSpace (const std::vector<ChannelId>& channels)
{
    for (const auto& channel : channels)
    {
        if (! getAirForChannel (channel.index()).value_or (false))
            continue;

        updatePreviouslySelectedAirMode (space, channel.index(),
                                         getAirModeForChannel (channel.index()).value_or (AirMode::first));
    }
}

Result<void> Ardentis4thGenApxDeviceStrategy::setClipSafeEnabledForChannel (int channel, bool enabled)
{
    const auto field = findControl (inputControls::clipSafe, channel);
    if (! field)
        return std::unexpected (field.error());

    const juce::String memberName (field->member);
    logIfWriteRefused (space.set<bool> (memberName, enabled, element (*field)), memberName);
    return {};
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getClipSafeEnabledForChannel (int channel) const
{
    const auto field = findControl (inputControls::clipSafe, channel);
    if (! field)
        return std::unexpected (field.error());

    return space.get<bool> (juce::String (field->member), element (*field));
}

// One set of clip-safe parameters for the whole device, read at the first element.
Result<utils::Level> Ardentis4thGenApxDeviceStrategy::getClipSafeAttenuation() const
{
    const auto parameters =
        space.get<ardentis4thGen::ClipSafeParameters> (appSpaceMember::clipSafeParams, firstElement);
    if (! parameters)
        return std::unexpected (parameters.error());
    return parameters->level;
}

Result<std::vector<MeterLevel>> Ardentis4thGenApxDeviceStrategy::getMeterLevels() const
{
    const auto numberOfPeaks = device.numPeaks();
    // Only the low byte of the peak bit resolution selects the conversion factor.
    const auto factor = getFloatConversionFactor (static_cast<std::uint8_t> (device.peakBitResolution() & 0xFF));
    return getMeterLevelsFromDevice (device, numberOfPeaks, factor, deviceDescription.getInputChannels(),
                                     deviceDescription.getOutputChannels());
}

std::optional<double> Ardentis4thGenApxDeviceStrategy::getMeterReadFrequency() const
{
    // A fixed rate; this strategy never returns an empty value.
    return meterReadsPerSecond;
}

Result<void> Ardentis4thGenApxDeviceStrategy::startAutoGainForChannel (int channel)
{
    const auto field = findControl (inputControls::autoGain, channel);
    if (! field)
        return std::unexpected (field.error());

    const juce::String memberName (field->member);
    // Writing true starts a run; cancelAutoGainForChannel writes false to the same member, and
    // isAutoGainInProgressForChannel reads it back.
    logIfWriteRefused (space.set<bool> (memberName, true, element (*field)), memberName);
    return {};
}

Result<void> Ardentis4thGenApxDeviceStrategy::cancelAutoGainForChannel (int channel)
{
    const auto field = findControl (inputControls::autoGain, channel);
    if (! field)
        return std::unexpected (field.error());

    const juce::String memberName (field->member);
    logIfWriteRefused (space.set<bool> (memberName, false, element (*field)), memberName);
    return {};
}

Result<bool> Ardentis4thGenApxDeviceStrategy::isAutoGainInProgressForChannel (int channel) const
{
    const auto field = findControl (inputControls::autoGain, channel);
    if (! field)
        return std::unexpected (field.error());

    return space.get<bool> (juce::String (field->member), element (*field));
}

Result<AutoGainResult> Ardentis4thGenApxDeviceStrategy::getAutoGainResultForChannel (int channel) const
{
    // The exit status is a separate control; when it is missing, the error names autoGain.
    const auto field =
        deviceDescription.getAppSpaceFieldForChannel (inputControls::autoGainExitStatus, ChannelId (channel));
    if (! field)
        return result::error (ControlNotSupportedOnChannel (inputControls::autoGain));

    // A status that cannot be read is no success: the caller treats the error as a run that failed.
    const auto status = space.get<int> (juce::String (field->member), element (*field));
    if (! status)
        return std::unexpected (status.error());
    return toAutoGainResult (*status);
}

Result<void> Ardentis4thGenApxDeviceStrategy::setAutoGainTargetLevel (const utils::Level& level)
{
    // Levels above 0 dB are refused before any write.
    if (utils::gainToDecibels (level.toGain()) > 0.0f)
        return result::error ("Auto-gain target level cannot be positive");

    // Stores the negation of roundedDecibels: a level that rounds to -12 dB is stored as 12.
    // Unlike most setters here, a refused write is returned to the caller.
    return space.set<int> (appSpaceMember::autoGainTarget, -roundedDecibels (level), firstElement);
}

Result<utils::Level> Ardentis4thGenApxDeviceStrategy::getAutoGainTargetLevel() const
{
    const auto target = space.get<int> (appSpaceMember::autoGainTarget, firstElement);
    if (! target)
        return std::unexpected (target.error());
    if (*target >= silentTargetNegativeDb)
        return utils::Level (0.0f);
    // A stored value of 12 reads back as -12 dB.
    return utils::Level (utils::decibelsToGain (-static_cast<double> (*target)));
}

Result<GainRange> Ardentis4thGenApxDeviceStrategy::getPreampGainRangeForChannel (int channel) const
{
    const auto field = findControl (inputControls::preampGain, channel);
    if (! field)
        return std::unexpected (field.error());

    const auto type = getInputTypeForChannel (channel);
    // Plug presence is read at the raw channel number. A failed read, like a failed type read,
    // falls through to the default range.
    const auto plugIn = space.get<bool> (appSpaceMember::inputTrsPresent, element (channel));
    if (type && *type == InputType::instrument && plugIn && *plugIn)
        return instrumentGainRange();
    return defaultGainRange();
}

Result<void> Ardentis4thGenApxDeviceStrategy::setPreampGainForChannel (int channel, const utils::Level& gain)
{
    const auto field = findControl (inputControls::preampGain, channel);
    if (! field)
        return std::unexpected (field.error());

    // The gain is clamped to the range that applies right now, which depends on the input type and
    // plug state.
    const auto range = getPreampGainRangeForChannel (channel);
    if (! range)
        return result::error ("Could not find preamp gain range for channel");

    // Taking the larger bound as the upper limit keeps the clamp well formed even if a range's
    // bounds were swapped. Example: 80 dB is stored as 70 dB, and 3 dB on an instrument input is
    // raised to 7 dB.
    const auto upper = std::max (range->minimum, range->maximum);
    const auto limited = std::min (std::max (gain, range->minimum), upper);
    const juce::String memberName (field->member);
    logIfWriteRefused (space.set<int> (memberName, roundedDecibels (limited), element (*field)), memberName);
    return {};
}

Result<utils::Level> Ardentis4thGenApxDeviceStrategy::getPreampGainForChannel (int channel) const
{
    const auto field = findControl (inputControls::preampGain, channel);
    if (! field)
        return std::unexpected (field.error());

    // An unreadable value reads as 0 dB (gain 1.0) instead of an error.
    const auto decibels = space.get<int> (juce::String (field->member), element (*field)).value_or (0);
    return levelFromStoredDecibels (decibels);
}

Result<void> Ardentis4thGenApxDeviceStrategy::setInputTypeForChannel (int channel, InputType inputType)
{
    const auto field = findControl (inputControls::instrument, channel);
    if (! field)
        return std::unexpected (field.error());

    // Microphone is refused. Any type other than instrument or line is accepted with nothing
    // written.
    if (inputType == InputType::microphone)
        return result::error ("microphone input type not supported");
    if (inputType != InputType::instrument && inputType != InputType::line)
        return {};

    const auto toggle = inputType == InputType::instrument ? PreampControlToggle::on : PreampControlToggle::off;
    const juce::String memberName (field->member);
    logIfWriteRefused (space.set<juce::var> (memberName, preampControlConverter.toVar (toggle), element (*field)),
                       memberName);
    return {};
}

Result<InputType> Ardentis4thGenApxDeviceStrategy::getInputTypeForChannel (int channel) const
{
    const auto field = findControl (inputControls::instrument, channel);
    // Without the switch, an input with exactly one available type reports that type; otherwise
    // the original lookup error is returned.
    if (! field)
    {
        // Inputs without the switch have one fixed type, known per model.
        const auto types = getAvailableInputTypesForChannel (channel);
        if (types && types->size() == 1)
            return types->front();
        return std::unexpected (field.error());
    }

    const auto value = space.get<juce::var> (juce::String (field->member), element (*field));
    if (! value)
        return std::unexpected (value.error());
    return preampControlConverter.fromVar (*value) == PreampControlToggle::on ? InputType::instrument : InputType::line;
}

Result<std::vector<InputType>> Ardentis4thGenApxDeviceStrategy::getAvailableInputTypesForChannel (int channel) const
{
    // An input with the instrument switch can be either line or instrument.
    if (deviceDescription.getAppSpaceFieldForChannel (inputControls::instrument, ChannelId (channel)))
        return std::vector<InputType> { InputType::line, InputType::instrument };

    const auto type = findChannelTypeById (deviceDescription.getInputChannels(), ChannelId (channel));
    // An unknown channel gives an empty optional, which also differs from analogue and returns an
    // empty list.
    if (type != Channel::Type::analogue)
        return std::vector<InputType> {};

    // The single fixed type depends on the product id; any other product gets an empty list.
    switch (device.getProductId())
    {
    case ardentis4thGenThirdProductId:
        return std::vector<InputType> { InputType::line };
    case ardentis4thGenFirstProductId:
        return std::vector<InputType> { InputType::microphone };
    default:
        return std::vector<InputType> {};
    }
}

Result<void> Ardentis4thGenApxDeviceStrategy::setLinkForChannel (int channel, bool linked)
{
    const auto field = findControl (inputControls::channelLink, channel);
    if (! field)
        return std::unexpected (field.error());

    // Returns the write result directly instead of only logging it.
    return space.set<bool> (juce::String (field->member), linked, element (*field));
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getLinkForChannel (int channel) const
{
    const auto field = findControl (inputControls::channelLink, channel);
    if (! field)
        return std::unexpected (field.error());

    return space.get<bool> (juce::String (field->member), element (*field));
}

Result<void> Ardentis4thGenApxDeviceStrategy::setMsdMode (bool enabled)
{
    logIfWriteRefused (space.set<bool> (appSpaceMember::msdMode, enabled, firstElement), appSpaceMember::msdMode);
    // The save is immediate, not deferred; both failures are only logged.
    logIfSaveRefused (space.saveToFlashImmediate(), appSpaceMember::msdMode);
    return {};
}

Result<PowerMode> Ardentis4thGenApxDeviceStrategy::getPowerMode() const
{
    // An unreadable value counts as state 0; only the low byte is cast to PowerMode.
    const auto state = space.get<int> (appSpaceMember::inLowVoltageState, firstElement).value_or (0);
    return static_cast<PowerMode> (static_cast<std::uint8_t> (state & 0xFF));
}

Result<int> Ardentis4thGenApxDeviceStrategy::getSelectedInput() const
{
    return space.get<int> (appSpaceMember::selectedInput, firstElement);
}

Result<void> Ardentis4thGenApxDeviceStrategy::setMainOutputLevel (utils::Level level)
{
    const auto decibels = utils::gainToDecibels (level.toGain());
    // Levels above 0 dB are limited to 0, and levels below lowestOutputVolume are stored as that
    // floor. Example: -3.5 dB rounds to the even -4.
    const auto stored = decibels < static_cast<float> (lowestOutputVolume) ? lowestOutputVolume
                                                                           : roundedToEven (std::min (decibels, 0.0f));
    logIfWriteRefused (space.set<int> (appSpaceMember::outputVol, stored, firstElement), appSpaceMember::outputVol);
    return {};
}

Result<utils::Level> Ardentis4thGenApxDeviceStrategy::getMainOutputLevel() const
{
    const auto volume = space.get<int> (appSpaceMember::outputVol, firstElement);
    // An unreadable volume reads as full level (gain 1.0) instead of an error.
    if (! volume)
        return utils::Level (1.0f);
    return levelFromStoredDecibels (*volume);
}

Result<void> Ardentis4thGenApxDeviceStrategy::restoreFactoryDefaults()
{
    // The erase is the reset: when it fails, the device keeps its settings and nothing else is changed.
    if (auto erased = apx::FirmwareSegment::appSettings (device).erase(); ! erased)
        return erased;

    // The settings are gone already: a rate or clock the audio device refuses leaves the remaining steps
    // to run, and the reset answers the erase's outcome.
    const auto step = [] (const char* what, const auto& action)
    {
        try
        {
            action();
        }
        catch (const std::runtime_error& e)
        {
            utils::log::error (std::string ("4th gen strategy: factory reset could not ") + what + ": " + e.what());
        }
    };
    step ("set the sample rate", [this] { device.setSampleRate (factorySampleRate); });
    step ("set the clock source", [this] { device.setClockSource (factoryClockSource); });
    // Standalone mode is turned off and saved immediately; the method reports success once the
    // erase has succeeded, whatever the later steps do.
    logIfWriteRefused (space.set<bool> (appSpaceMember::standaloneMode, false, firstElement),
                       appSpaceMember::standaloneMode);
    logIfSaveRefused (space.saveToFlashImmediate(), appSpaceMember::standaloneMode);
    return {};
}

} // namespace ada
