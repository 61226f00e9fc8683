#pragma once

#include "ada/apx-device/kalmora/VoiceProcessing.h"

#include <ada/KalmoraProducts.h>

#include <ada/apx-device/SingleProcessorDeviceStrategy.h>
#include <ada/apx-device/StrategyHelpers.h>
#include <apx/AppEnvironment.h>
#include <apx/AppSpace.h>
#include <apx/Metadata.h>

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ada
{

/** The app-space members the Kalmora strategy names. */
namespace appSpaceMember
{
    inline const juce::String autogainExitStatus { "autogainExitStatus" };
    inline const juce::String autogainInProgress { "autogainInProgress" };
    inline const juce::String autoGainTargetNegativeDb { "hotTargetNegDBFS" };
    inline const juce::String bluetoothVolume { "bluetoothVolume" };
    inline const juce::String bootAndJtagMode { "bootAndJTAGMode" };
    inline const juce::String compressorParams { "compressorParams" };
    inline const juce::String directMonitorMainOffset { "directMonitorMainOffset" };
    inline const juce::String dspPreset { "DSPPreset" };
    inline const juce::String enableInputAir { "enableInputAir" };
    inline const juce::String enableMsd { "enableMSD" };
    inline const juce::String enablePhantomPower { "enablePhantomPower" };
    inline const juce::String filterParameters { "filterParameters" };
    inline const juce::String filterParametersInitialisedMagicNumberFlag {
        "filterParametersInitialisedMagicNumberFlag"
    };
    inline const juce::String inputDsp { "inputDSP" };
    inline const juce::String inputMutes { "inputMutes" };
    inline const juce::String mixerLevels { "mixerLevels" };
    inline const juce::String mixerMutes { "mixerMutes" };
    inline const juce::String parameterChannel { "parameterChannel" };
    inline const juce::String peqCoeffs { "PEQCoeffs" };
    inline const juce::String peqEnable { "peqEnable" };
    inline const juce::String powerCycleCounter { "powerCycleCounter" };
    inline const juce::String preCompFilterCoeffs { "preCompFilterCoeffs" };
    inline const juce::String preCompFilterEnable { "preCompFilterEnable" };
    inline const juce::String preampGainStage { "preampGainStage" };
    inline const juce::String versionStageRelease { "versionStageRelease" };
    inline const juce::String versionBuildNr { "versionBuildNr" };
} // namespace appSpaceMember

/** The product behaviour of both Kalmora models: every operation is a read or write of named app-space
    members, and changes of those members become listener events. The app space's cache is the truth;
    the strategy keeps only the phantom-power bits it last saw and what it read at construction.

    Setters report success whatever their writes and flash saves did: the device's change notification
    confirms a change. A refused write or save is still logged, once, with the member it concerned.
    Built by the strategy factory on the owning device's task thread and destroyed by that device on the
    same thread; everything runs there. */
class KalmoraApxDeviceStrategy : public SingleProcessorDeviceStrategy, public apx::AppSpace::Listener
{
public:
    /** Fetches the metadata, then as the next. Throws when the metadata cannot be had. */
    KalmoraApxDeviceStrategy (Pal::Device& device, const ApxDevice::ChangeBroadcaster& broadcaster);
    /** Reads the whole app space (throws when that fails, when the app space has no members or when
        its parameter buffer names members it does not have), moves a power-cycle counter kept across a
        factory reset back into it, then listens to it. */
    KalmoraApxDeviceStrategy (Pal::Device& device, const ApxDevice::ChangeBroadcaster& broadcaster,
                              apx::metadata::Metadata metadata);
    ~KalmoraApxDeviceStrategy() override;

    apx::AppSpace& appSpace() noexcept { return space; }
    const apx::AppSpace& appSpace() const noexcept { return space; }

    // Identity, preamp and auto gain
    Result<std::string> getProductName() const override;
    /** "<stage release>.<build>"; an error when either member cannot be read. */
    Result<std::string> getFirmwareVersion() const override;
    Result<void> setAirForChannel (int channel, bool enabled) override;
    Result<bool> getAirForChannel (int channel) const override;
    Result<void> startAutoGainForChannel (int channel) override;
    Result<void> cancelAutoGainForChannel (int channel) override;
    Result<bool> isAutoGainInProgressForChannel (int channel) const override;
    Result<AutoGainResult> getAutoGainResultForChannel (int channel) const override;
    Result<void> setAutoGainTargetLevel (const utils::Level& level) override;
    Result<utils::Level> getAutoGainTargetLevel() const override;
    Result<void> setPreampMuteForChannel (int channel, bool muted) override;
    Result<bool> getPreampMuteForChannel (int channel) const override;
    Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override;
    Result<utils::Level> getPreampGainForChannel (int channel) const override;
    Result<void> setDspForChannel (int channel, bool enabled) override;
    Result<bool> getDspForChannel (int channel) const override;
    Result<void> setDspPresetIndexForChannel (int channel, int presetIndex) override;
    Result<int> getDspPresetIndexForChannel (int channel) const override;
    Result<bool> getFirmwareIsEncrypted() const override;
    Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    /** Channels 0 to 7; any other is an error. */
    Result<bool> getPhantomPowerForChannel (int channel) const override;
    Result<void> setMsdMode (bool enabled) override;
    Result<bool> getMsdMode() const override;

    // Outputs, mixer, meters and factory reset
    Result<void> setMainOutputMute (bool muted) override;
    Result<bool> getMainOutputMute() const override;
    Result<void> setHeadphoneMute (bool muted) override;
    Result<bool> getHeadphoneMute() const override;
    Result<void> setMixerLevel (MixId mix, ChannelId channel, const utils::Level& level) override;
    Result<utils::Level> getMixerLevel (MixId mix, ChannelId channel) const override;
    Result<void> setMixerMute (MixId mix, ChannelId channel, bool muted) override;
    Result<bool> getMixerMute (MixId mix, ChannelId channel) const override;
    Result<std::vector<MeterLevel>> getMeterLevels() const override;
    /** Keeps the power-cycle counter in "App_Env", then erases "App_Settings"; the erase's result. */
    Result<void> restoreFactoryDefaults() override;
    /** As the base, except that "App_Upgrade" takes only an image that can be this model's firmware:
        any other is refused before the segment is touched, and the device is not reset. */
    Result<void> updateFirmwareSegment (FirmwareSegment segment, const std::vector<std::byte>& image) override;
    void initialiseMixerInAppSpace();

    // Voice processing
    Result<void> setDynamicsParametersForChannel (int channel, int processorIndex,
                                                  DynamicsParameters parameters) override;
    /** The read's error when the settings cannot be read, and ada::UninitialisedValue when they were never
        written (a ratio below 1:1): neither is a value the user chose. */
    Result<DynamicsParameters> getDynamicsParametersForChannel (int channel, int processorIndex) const override;
    Result<void> setFilterParametersForChannel (int channel, int filterIndex, FilterParameters parameters) override;
    Result<FilterParameters> getFilterParametersForChannel (int channel, int filterIndex) const override;
    /** The coefficients of one filter at the device's current sample rate; an error for a bad index or
        when the device reports no sample rate. */
    Result<void> setFilterCoefficients (int channel, int filterIndex, const FilterParameters& filter);
    /** The stored description of one filter and the initialised flag. */
    Result<void> setFilterParameters (int channel, int filterIndex, const FilterParameters& filter);

    // Strategy slots
    std::optional<apx::metadata::Metadata> getMetadata() const override;
    void userDcpReceived (std::uint32_t notificationMask) override;

    // apx::AppSpace::Listener
    void onAppSpaceMemberChanged (const apx::appspace::Member& member, const ValueChange& change,
                                  const apx::appspace::Index& index) override;

private:
    template <std::size_t Bands>
    Result<void> setBandCoefficients (const juce::String& member, int channel, int band, const FilterParameters& filter,
                                      double sampleRate);

    Result<void> setOutputMuteBits (std::uint8_t bits, bool muted);

    Pal::Device& device;
    apx::metadata::Metadata metadata;
    apx::AppSpace space;
    std::bitset<8> phantomPowerBits;
    bool twoChannelModel = false;
    std::uint16_t numberOfPeaks = 0;
    float meterConversionFactor = 0.0f;
    apx::AppEnvironment environment;
};

//==============================================================================
// Free functions of the strategy

/** "a.b" in decimal. */
std::string buildVersionNumberString (int a, int b);
/** "versionStageRelease"."versionBuildNr"; the read error of either when it cannot be read. */
Result<std::string> getVersionNumberFromAppSpace (const apx::AppSpace& appSpace);
/** The level in whole dB (rounded, halves away from zero), clamped to 0..70. */
int toPreampGain (const utils::Level& level);
/** gainDb clamped to 0..70, as a level. */
utils::Level toPreampLevel (int gainDb);
/** The low 8 bits of the integer member's first element; all clear when the read fails. */
std::bitset<8> getBitset (const apx::AppSpace& appSpace, const juce::String& member);
/** The leading decimal integer of the text (white space and a sign before it allowed); 0 when there
    is none or it does not fit an int. */
int getIntValue (const std::string& text);
/** Moves a counter kept in "App_Env" across a factory reset back into the app space, one higher. */
void updatePowerCyclesInAppSpace (apx::AppSpace& appSpace, apx::AppEnvironment& environment);
/** Keeps the app space's power-cycle counter in "App_Env". */
void cachePowerCycleCounter (const apx::AppSpace& appSpace, apx::AppEnvironment& environment);
/** Copies "bluetoothVolume" into "mixerLevels" 4 and 5. */
void syncBluetoothAppSpaceLevels (apx::AppSpace& appSpace);

/** A level's dB value truncated toward zero (-128 for silence). */
int truncatedDecibels (const utils::Level& level);
/** A stored whole-dB mixer or Bluetooth level: -128 and below is silence. */
utils::Level levelFromStoredDecibels (int decibels);

/** How a mixer level reaches the audio path. */
enum class MixerLevelType
{
    deviceMixerCoefficient,
    bluetoothVolume
};

bool isBluetoothIndex (int channel);
bool isBluetoothLevel (bool twoChannelModel, int channel);
bool shouldIgnoreLevelParams (bool twoChannelModel, MixId mix, int channel);
std::optional<MixerLevelType> getMixerLevelType (bool twoChannelModel, MixId mix, int channel);
void setBluetoothLevel (apx::AppSpace& appSpace, const utils::Level& level);
void setDeviceMixerLevel (Pal::Device& device, MixId mix, int channel, const utils::Level& level);
/** (channel, new state) for channels 0 and 1 whose bit differs, channel 0 first. */
std::vector<std::pair<int, bool>> getUpdatedPhantomPowerStates (std::bitset<8> oldBits, std::bitset<8> newBits);
/** True when the app space has the flag member and it holds the magic number. */
bool filterParametersAreInitialised (const apx::AppSpace& appSpace);

} // namespace ada
