#pragma once

#include "ada/other-family/DeviceDescription.h"
#include "ada/other-family/FactoryTest.h"
#include "ada/other-family/FirmwareVersions.h"
#include "ada/other-family/Gen4Mixer.h"

#include <ada/apx-device/SingleProcessorDeviceStrategy.h>
#include <apx/AppSpace.h>
#include <apx/Metadata.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ada
{

/** Where each of this generation's air modes is stored: 0 is off, 1 air mode 0 and 2 air mode 1 in
    "inputAir"[channel]; with "airPlus" on the device, mode 1 is "airPlus"[channel] instead. Outcomes
    of the writes are not examined. */
void setFirmwareAirMode (apx::AppSpace& appSpace, int channel, std::optional<AirMode> mode);

/** Remembers the mode in "previouslySelectedAirMode"[index] and saves to flash, deferred. */
void updatePreviouslySelectedAirMode (apx::AppSpace& appSpace, int index, AirMode mode);

/** The type of the first channel with that id. */
std::optional<Channel::Type> findChannelTypeById (const std::vector<Channel>& channels, ChannelId id);

/** The fourth-generation interfaces of the other family. The layout of the app space and each
    input's controls come from the device's own metadata: a per-channel operation asks the device
    description where its control lives, and fails with "<control> control not supported on given
    channel" when the input has none. The preamp toggles' encoding is chosen once, from the firmware
    version read at construction.

    Made by the strategy factory on the device's task thread and destroyed by the owning device
    there; every call runs on that thread. Listener events are posted through the change broadcaster
    as later tasks on the same thread. */
class Ardentis4thGenApxDeviceStrategy : public SingleProcessorDeviceStrategy, public apx::AppSpace::Listener
{
public:
    /** Reads the metadata from the device (throws when that fails), then as below. */
    Ardentis4thGenApxDeviceStrategy (Pal::Device& device, const ApxDevice::ChangeBroadcaster& broadcaster);
    /** Reads the whole app space (throws when that fails), listens to it, zeroes the button counters
        and, at 176.4 kHz and above, resets the air modes and clip safe. */
    Ardentis4thGenApxDeviceStrategy (Pal::Device& device, apx::metadata::Metadata metadata,
                                     const ApxDevice::ChangeBroadcaster& broadcaster);
    ~Ardentis4thGenApxDeviceStrategy() override;

    // Identity, clocks, routing and links.
    Result<std::string> getProductName() const override;
    /** "<stage release>.<build>", a failed read counting as 0; never fails. */
    Result<std::string> getFirmwareVersion() const override;
    Result<FirmwareVersion> getEsp32FirmwareVersion() const override;
    Result<std::vector<Channel>> getInputs() const override;
    Result<std::vector<ChannelLink>> getInputLinks() const override;
    Result<std::vector<Channel>> getOutputs() const override;
    Result<std::vector<ChannelLink>> getOutputLinks() const override;
    Result<std::vector<Mix>> getMixes() const override;
    Result<std::vector<utils::Hertz>> getAvailableSampleRates() const override;
    Result<std::vector<Clock>> getClocks() const override;
    Result<Clock> getClockSource() const override;
    Result<void> setClockSource (Clock::Id clockId) override;
    /** Writes the routes into router buffers 0, 1 and 2, then posts onRoutingsChanged with the routings
        read back. Succeeds whatever the router writes did. */
    Result<void> setRoutings (const std::vector<Routing>& routings) override;
    Result<std::vector<Routing>> getRoutings() const override;
    Result<void> clearRoutings (const std::vector<Routing>& routings) override;
    Result<bool> getFirmwareIsEncrypted() const override;

    // Preamp and input controls.
    Result<void> setInputTypeForChannel (int channel, InputType inputType) override;
    Result<InputType> getInputTypeForChannel (int channel) const override;
    Result<std::vector<InputType>> getAvailableInputTypesForChannel (int channel) const override;
    Result<void> setLinkForChannel (int channel, bool linked) override;
    Result<bool> getLinkForChannel (int channel) const override;
    Result<void> setAirForChannel (int channel, bool enabled) override;
    Result<bool> getAirForChannel (int channel) const override;
    Result<void> setAirModeForChannel (int channel, AirMode mode) override;
    Result<AirMode> getAirModeForChannel (int channel) const override;
    Result<void> setClipSafeEnabledForChannel (int channel, bool enabled) override;
    Result<bool> getClipSafeEnabledForChannel (int channel) const override;
    Result<utils::Level> getClipSafeAttenuation() const override;
    Result<std::vector<MeterLevel>> getMeterLevels() const override;
    Result<void> startAutoGainForChannel (int channel) override;
    Result<void> cancelAutoGainForChannel (int channel) override;
    Result<bool> isAutoGainInProgressForChannel (int channel) const override;
    Result<AutoGainResult> getAutoGainResultForChannel (int channel) const override;
    Result<void> setAutoGainTargetLevel (const utils::Level& level) override;
    Result<utils::Level> getAutoGainTargetLevel() const override;
    Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override;
    Result<utils::Level> getPreampGainForChannel (int channel) const override;
    Result<GainRange> getPreampGainRangeForChannel (int channel) const override;
    Result<void> restoreFactoryDefaults() override;
    Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    Result<bool> getPhantomPowerForChannel (int channel) const override;
    Result<void> setMainOutputLevel (utils::Level level) override;
    Result<utils::Level> getMainOutputLevel() const override;
    Result<void> setMsdMode (bool enabled) override;
    Result<PowerMode> getPowerMode() const override;
    Result<int> getSelectedInput() const override;

    // Mixer and direct monitoring, read side.
    Result<void> setMixerLevel (MixId mix, ChannelId channel, const utils::Level& level) override;
    Result<utils::Level> getMixerLevel (MixId mix, ChannelId channel) const override;
    Result<void> setMixerPan (MixId mix, ChannelId channel, PanPosition pan) override;
    Result<PanPosition> getMixerPan (MixId mix, ChannelId channel) const override;
    Result<void> setMixerMute (MixId mix, ChannelId channel, bool muted) override;
    Result<bool> getMixerMute (MixId mix, ChannelId channel) const override;
    Result<void> setMixerSolo (MixId mix, ChannelId channel, bool soloed) override;
    Result<bool> getMixerSolo (MixId mix, ChannelId channel) const override;
    Result<bool> getMixerEffectiveMute (MixId mix, ChannelId channel) const override;
    Result<DirectMonitor> getDirectMonitor() const override;
    Result<bool> getDirectMonitorEnabled() const override;
    Result<DirectMonitorMode> getDirectMonitorMode() const override;
    Result<bool> getLoopbackMirrorsDirectMonitorMix() const override;

    // Direct-monitor and loopback settings, and the device's modes.
    Result<bool> getMsdMode() const override;
    Result<void> setDirectMonitor (DirectMonitor directMonitor) override;
    Result<void> setDirectMonitorEnabled (bool enabled) override;
    Result<void> setDirectMonitorMode (DirectMonitorMode mode) override;
    Result<void> setStandaloneMode (bool enabled) override;
    Result<bool> getStandaloneMode() const override;
    Result<void> setVideoCallModeEnabled (bool enabled) override;
    Result<bool> getVideoCallModeEnabled() const override;
    Result<void> setLoopbackMirrorsDirectMonitorMix (bool mirrors) override;

    std::optional<apx::metadata::Metadata> getMetadata() const override;
    /** 30 Hz: the device reads the meters on its own timer. */
    std::optional<double> getMeterReadFrequency() const override;

    // Changes the device reports.
    /** Re-reads the members of the mask; every changed element comes back through onAppSpaceMemberChanged. */
    void userDcpReceived (std::uint32_t notificationMask) override;
    /** At 176.4 kHz and above the air and clip-safe resets; at any rate, automatic gain stops. */
    void sampleRateChanged() override;

    void onAppSpaceMemberChanged (const apx::appspace::Member& member, const ValueChange& change,
                                  const apx::appspace::Index& index) override;

    /** An automatic gain run's exit status as a result: 0 and 1 succeed (1), 2 gives 2, 6 gives 3,
        anything else 0. */
    static AutoGainResult toAutoGainResult (int status);

private:
    /** Where the control lives on that channel, or "<control> control not supported on given channel". */
    Result<ardentis4thGen::DeviceSpecification::AppSpaceField> findControl (const std::string& controlId,
                                                                            int channel) const;

    /** For each channel with air on, remembers its current mode on the device. */
    void saveCurrentAirModesInAppSpace (const std::vector<ChannelId>& channels);

    /** Writes zero to every button counter, so clicks count from now. */
    void resetButtonClicks();
    /** Above 96 kHz the second air mode is not available: channels remembering it fall back to mode 0. */
    void resetAirModes();
    /** Clip safe is off above 96 kHz: tells the listeners so for every input that has it. */
    void resetClipSafe();

    // Identity, clocks, routing and links: private helpers.

    // Changes the device reports: private helpers.
    /** Calls the control's handler for every channel in order; a control without one raises nothing. */
    friend void notifyListenersOfInputControlChanged (Ardentis4thGenApxDeviceStrategy& strategy,
                                                      const std::string& controlId,
                                                      const std::vector<ChannelId>& channels,
                                                      const ValueChange& change);
    /** Automatic gain stops when the rate changes: tells the listeners for every input running it. */
    void resetAutoGainInProgress();
    /** The two resets of a quad-band rate; nothing calls it. */
    void updateControlsForQuadBandSampleRate();

    // Mixer: private helpers.
    enum class MonoChannelPairPanning
    {
        centred = 0,
        hardLeftAndRight = 1
    };

    Result<void> validateMixerArguments (MixId mix, ChannelId channel) const;
    std::optional<int> toMixerInputIndex (ChannelId channel) const;
    /** Both inputs of a linked pair, whichever member is asked for. */
    std::vector<int> toMixerInputIndices (ChannelId channel) const;
    std::optional<ChannelId> fromMixerInputIndex (int index) const;
    /** The inputs in no link, in input order. */
    std::vector<Channel> getMonoSources() const;
    PanPosition getDirectMixPanPosition (ChannelId channel, DirectMonitorMode mode) const;
    MixState withMonoChannelPairsPanned (MonoChannelPairPanning panning, const MixState& state) const;
    MixState updatePansForDirect (const MixState& state, MixId mix) const;
    Result<MixState> updateBalanceCoefficients (const MixState& state) const;
    Result<MixState> getMixState (MixId mix) const;
    bool isDirectMonitorMix (MixId mix) const;
    bool isLoopbackMix (MixId mix) const;
    Result<void> setDeviceMixerParams (Pal::Device& platformDevice, const MixState& state, MixId mix);
    Result<void> saveDirectMonitorMixerCoefficientsInAppSpace (const MixState& state);
    void notifyListenersOfMixerStateChanged (int mixIndex, int inputIndex, const a4gmixer::ChannelParams& before,
                                             const a4gmixer::ChannelParams& after);

    // Direct-monitor and loopback settings: private helpers.
    Result<MixState> getDefaultLoopbackMix() const;
    Result<void> updateLoopbackMixFromDirectMonitorMix();
    Result<void> setLoopbackMixToDefault();
    void notifyListenersOfUpdatedDirectMonitorPanPositions (DirectMonitorMode mode);

    // Preamp and input controls: private helpers.

    Pal::Device& device;
    apx::metadata::Metadata metadata;
    apx::AppSpace space;
    ardentis4thGen::DeviceSpecification deviceDescription;
    ardentis4thGen::FactoryTest factoryTest;
    PreampControlToggleConverter preampControlConverter;
};

} // namespace ada
