#pragma once

#include "ada/DeviceTypes.h"

#include <any>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

/** The device operations, once, in slot order. Everything that declares, implements or forwards
    them expands this table, so none of them can drift from the others.

    ADA_DEVICE_OPERATIONS (X) calls X (handling, name, ValueType, qualifier, (parameters), (arguments))
    for each operation, where
    - handling is `forwarded` for the operations the device handle queues on the device and
      `notForwarded` for the four it answers itself with the interface's default;
    - ValueType is T of the operation's Result<T> / AsyncResult<T>;
    - qualifier is `const` for the queries (get..., is..., request) and empty otherwise;
    - (parameters) is the parenthesised parameter list, (arguments) the names alone.

    Expand ADA_DEVICE_ARGUMENTS arguments after a leading argument to pass them on, for example
    f (first ADA_DEVICE_ARGUMENTS arguments). */
// clang-format off
#define ADA_DEVICE_OPERATIONS(X) \
    /* Identity and topology */ \
    X (forwarded, getProductId, unsigned int, const, (), ()) \
    X (forwarded, getProductName, std::string, const, (), ()) \
    X (forwarded, getSerialNumber, std::string, const, (), ()) \
    X (forwarded, getFirmwareVersion, std::string, const, (), ()) \
    X (forwarded, getEsp32FirmwareVersion, ::ada::FirmwareVersion, const, (), ()) \
    X (forwarded, getDriverVersion, std::string, const, (), ()) \
    X (forwarded, getInputs, std::vector<::ada::Channel>, const, (), ()) \
    X (forwarded, getInputLinks, std::vector<::ada::ChannelLink>, const, (), ()) \
    X (forwarded, getOutputs, std::vector<::ada::Channel>, const, (), ()) \
    X (forwarded, getOutputLinks, std::vector<::ada::ChannelLink>, const, (), ()) \
    X (forwarded, getMixes, std::vector<::ada::Mix>, const, (), ()) \
    /* Sample rate and clock */ \
    X (forwarded, setSampleRate, void, , (::utils::Hertz sampleRate), (sampleRate)) \
    X (forwarded, getSampleRate, ::utils::Hertz, const, (), ()) \
    X (forwarded, getAvailableSampleRates, std::vector<::utils::Hertz>, const, (), ()) \
    X (forwarded, getClocks, std::vector<::ada::Clock>, const, (), ()) \
    X (forwarded, getClockSource, ::ada::Clock, const, (), ()) \
    X (forwarded, setClockSource, void, , (::ada::Clock::Id clockId), (clockId)) \
    /* Inputs */ \
    X (forwarded, setInputTypeForChannel, void, , (int channel, ::ada::InputType inputType), (channel, inputType)) \
    X (forwarded, getInputTypeForChannel, ::ada::InputType, const, (int channel), (channel)) \
    X (forwarded, getAvailableInputTypesForChannel, std::vector<::ada::InputType>, const, (int channel), (channel)) \
    X (forwarded, setLinkForChannel, void, , (int channel, bool linked), (channel, linked)) \
    X (forwarded, getLinkForChannel, bool, const, (int channel), (channel)) \
    X (forwarded, setAirForChannel, void, , (int channel, bool enabled), (channel, enabled)) \
    X (forwarded, getAirForChannel, bool, const, (int channel), (channel)) \
    X (forwarded, setAirModeForChannel, void, , (int channel, ::ada::AirMode mode), (channel, mode)) \
    X (forwarded, getAirModeForChannel, ::ada::AirMode, const, (int channel), (channel)) \
    X (forwarded, setClipSafeEnabledForChannel, void, , (int channel, bool enabled), (channel, enabled)) \
    X (forwarded, getClipSafeEnabledForChannel, bool, const, (int channel), (channel)) \
    X (forwarded, getClipSafeAttenuation, ::utils::Level, const, (), ()) \
    /* Dynamics and filters */ \
    X (forwarded, setDynamicsParametersForChannel, void, , (int channel, int processorIndex, ::ada::DynamicsParameters parameters), (channel, processorIndex, parameters)) \
    X (forwarded, getDynamicsParametersForChannel, ::ada::DynamicsParameters, const, (int channel, int processorIndex), (channel, processorIndex)) \
    X (forwarded, setFilterParametersForChannel, void, , (int channel, int filterIndex, ::ada::FilterParameters parameters), (channel, filterIndex, parameters)) \
    X (forwarded, getFilterParametersForChannel, ::ada::FilterParameters, const, (int channel, int filterIndex), (channel, filterIndex)) \
    /* Mixer */ \
    X (forwarded, setMixerLevel, void, , (::ada::MixId mix, ::ada::ChannelId channel, const ::utils::Level& level), (mix, channel, level)) \
    X (forwarded, getMixerLevel, ::utils::Level, const, (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    X (forwarded, setMixerPan, void, , (::ada::MixId mix, ::ada::ChannelId channel, ::ada::PanPosition pan), (mix, channel, pan)) \
    X (forwarded, getMixerPan, ::ada::PanPosition, const, (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    X (forwarded, setMixerMute, void, , (::ada::MixId mix, ::ada::ChannelId channel, bool muted), (mix, channel, muted)) \
    X (forwarded, getMixerMute, bool, const, (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    X (forwarded, setMixerSolo, void, , (::ada::MixId mix, ::ada::ChannelId channel, bool soloed), (mix, channel, soloed)) \
    X (forwarded, getMixerSolo, bool, const, (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    X (forwarded, getMixerEffectiveMute, bool, const, (::ada::MixId mix, ::ada::ChannelId channel), (mix, channel)) \
    /* Meters and auto gain */ \
    X (forwarded, getMeterLevels, std::vector<::ada::MeterLevel>, const, (), ()) \
    X (forwarded, startAutoGainForChannel, void, , (int channel), (channel)) \
    X (forwarded, cancelAutoGainForChannel, void, , (int channel), (channel)) \
    X (forwarded, isAutoGainInProgressForChannel, bool, const, (int channel), (channel)) \
    X (forwarded, getAutoGainResultForChannel, ::ada::AutoGainResult, const, (int channel), (channel)) \
    X (forwarded, setAutoGainTargetLevel, void, , (const ::utils::Level& level), (level)) \
    X (forwarded, getAutoGainTargetLevel, ::utils::Level, const, (), ()) \
    /* Preamp */ \
    X (forwarded, setPreampMuteForChannel, void, , (int channel, bool muted), (channel, muted)) \
    X (forwarded, getPreampMuteForChannel, bool, const, (int channel), (channel)) \
    X (forwarded, setPreampGainForChannel, void, , (int channel, const ::utils::Level& gain), (channel, gain)) \
    X (forwarded, getPreampGainForChannel, ::utils::Level, const, (int channel), (channel)) \
    X (forwarded, getPreampGainRangeForChannel, ::ada::GainRange, const, (int channel), (channel)) \
    X (forwarded, setDspForChannel, void, , (int channel, bool enabled), (channel, enabled)) \
    X (forwarded, getDspForChannel, bool, const, (int channel), (channel)) \
    X (forwarded, setDspPresetIndexForChannel, void, , (int channel, int presetIndex), (channel, presetIndex)) \
    X (forwarded, getDspPresetIndexForChannel, int, const, (int channel), (channel)) \
    /* Routing and firmware */ \
    X (forwarded, setRoutings, void, , (const std::vector<::ada::Routing>& routings), (routings)) \
    X (forwarded, getRoutings, std::vector<::ada::Routing>, const, (), ()) \
    X (forwarded, clearRoutings, void, , (const std::vector<::ada::Routing>& routings), (routings)) \
    X (forwarded, getFirmwareSegments, std::vector<::ada::FirmwareSegment>, const, (), ()) \
    X (forwarded, updateFirmwareSegment, void, , (::ada::FirmwareSegment segment, const std::vector<std::byte>& image), (segment, image)) \
    X (forwarded, getFirmwareIsEncrypted, bool, const, (), ()) \
    X (forwarded, reset, void, , (), ()) \
    X (forwarded, restoreFactoryDefaults, void, , (), ()) \
    /* Phantom power and outputs */ \
    X (forwarded, setPhantomPowerForChannel, void, , (int channel, bool enabled), (channel, enabled)) \
    X (forwarded, getPhantomPowerForChannel, bool, const, (int channel), (channel)) \
    X (forwarded, setMainOutputLevel, void, , (::utils::Level level), (level)) \
    X (forwarded, getMainOutputLevel, ::utils::Level, const, (), ()) \
    X (forwarded, setMainOutputMute, void, , (bool muted), (muted)) \
    X (forwarded, getMainOutputMute, bool, const, (), ()) \
    X (forwarded, setHeadphoneMute, void, , (bool muted), (muted)) \
    X (forwarded, getHeadphoneMute, bool, const, (), ()) \
    /* Environment store and mass-storage mode */ \
    X (forwarded, setEnvironmentVariable, void, , (const std::string& name, const std::string& value), (name, value)) \
    X (forwarded, getEnvironmentVariable, std::optional<std::string>, const, (const std::string& name), (name)) \
    X (forwarded, getEnvironmentVariables, ::ada::EnvironmentVariables, const, (), ()) \
    X (forwarded, setMsdMode, void, , (bool enabled), (enabled)) \
    X (forwarded, getMsdMode, bool, const, (), ()) \
    /* Direct monitoring and device modes */ \
    X (forwarded, setDirectMonitor, void, , (::ada::DirectMonitor directMonitor), (directMonitor)) \
    X (forwarded, getDirectMonitor, ::ada::DirectMonitor, const, (), ()) \
    X (forwarded, setDirectMonitorEnabled, void, , (bool enabled), (enabled)) \
    X (forwarded, getDirectMonitorEnabled, bool, const, (), ()) \
    X (forwarded, setDirectMonitorMode, void, , (::ada::DirectMonitorMode mode), (mode)) \
    X (forwarded, getDirectMonitorMode, ::ada::DirectMonitorMode, const, (), ()) \
    X (forwarded, setStandaloneMode, void, , (bool enabled), (enabled)) \
    X (forwarded, getStandaloneMode, bool, const, (), ()) \
    X (forwarded, setVideoCallModeEnabled, void, , (bool enabled), (enabled)) \
    X (forwarded, getVideoCallModeEnabled, bool, const, (), ()) \
    X (notForwarded, setPhantomPowerPersist, void, , (bool persist), (persist)) \
    X (notForwarded, getPhantomPowerPersist, bool, const, (), ()) \
    X (notForwarded, setGainHaloColour, void, , (::ada::GainHaloState state, ::ada::GainHaloColour colour), (state, colour)) \
    X (notForwarded, getGainHaloColour, ::ada::GainHaloColour, const, (::ada::GainHaloState state), (state)) \
    /* Power state, selection and loopback */ \
    X (forwarded, getPowerMode, ::ada::PowerMode, const, (), ()) \
    X (forwarded, getSelectedInput, int, const, (), ()) \
    X (forwarded, getLoopbackMirrorsDirectMonitorMix, bool, const, (), ()) \
    X (forwarded, setLoopbackMirrorsDirectMonitorMix, void, , (bool mirrors), (mirrors)) \
    /* Generic request */ \
    X (forwarded, request, std::any, const, (const std::any& command), (command))
// clang-format on

/** Turns (a, b) into , a, b and () into nothing. */
#define ADA_DEVICE_ARGUMENTS(...) __VA_OPT__ (, ) __VA_ARGS__
