/*
 * Adapts a single-processor audio device to the generic device strategy by reading and writing
 * named members of the device's app space. A few settings go straight to the device mixer or to
 * firmware segments instead. Free helpers convert between levels and the whole-dB integers the app
 * space stores, carry a power-cycle counter across a factory reset, and decide how mixer channels
 * 4 and 5 behave on the two-channel model. Construction fetches metadata, rejects devices without
 * a usable app space, restores any kept counter and then listens for member changes, which
 * onAppSpaceMemberChanged turns into listener notifications. Most setters only log a refused write
 * or save and still report success.
 */
#include "ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h"

#include <ada/KalmoraFirmware.h>
#include <ada/apx-device/StrategyHelpers.h>
#include <apx/AdaErrors.h>
#include <apx/FirmwareSegments.h>
#include <apx/appspace/MetadataParser.h>
#include <apx/appspace/VarNumbers.h>
#include <utils/Decibels.h>
#include <utils/Log.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <set>

namespace ada
{

namespace
{
    // Preamp gain range in whole dB; toPreampGain and toPreampLevel clamp to it, so a requested 80
    // dB is sent as 70.
    constexpr int minimumPreampGain = 0;
    constexpr int maximumPreampGain = 70;
    // Mixer channel indices treated as the Bluetooth pair on the two-channel model; a volume
    // change is reported on the first and copied into both.
    constexpr int firstBluetoothChannel = 4;
    constexpr int secondBluetoothChannel = 5;
    // Stored autoGainTargetNegativeDb values at or above this read back as a silent target, a
    // level of 0.
    constexpr int silentTargetNegativeDb = 128;
    // Bits of the directMonitorMainOffset byte: the main mute is bit 0, a headphone mute sets bits
    // 1 and 2 together, and reading the headphone mute checks bit 1 only.
    constexpr std::uint8_t mainOutputMuteBit = 0x01;
    constexpr std::uint8_t headphoneMuteBits = 0x06;
    constexpr std::uint8_t headphoneMuteReadBit = 0x02;
    // Bit 7 of the bootAndJtagMode byte reports encrypted firmware.
    constexpr std::uint8_t encryptedBit = 0x80;
    // Environment key under which restoreFactoryDefaults keeps the power-cycle counter while the
    // app settings are erased.
    const std::string powerCycleCounterKey = "powerCycleCounter";

    const auto& first = apx::appspace::indexOfFirstElement;

    // Builds a one-level index that selects an array element, e.g. element (4) addresses
    // mixerLevels[4].
    apx::appspace::Index element (int channel)
    {
        return { channel };
    }

    // Turns any read error into the fallback, so callers using it cannot tell a failed read from a
    // stored value equal to the fallback.
    template <typename T>
    T valueOr (const Result<T>& result, T fallback)
    {
        return result.has_value() ? *result : fallback;
    }

    // Throws the library error when metadata cannot be read, so the delegating constructor fails
    // before the target constructor runs.
    apx::metadata::Metadata fetchMetadata (Pal::Device& device)
    {
        auto metadata = apx::metadata::getMetadata (device);
        if (! metadata)
            metadata.error().throwException();
        return std::move (*metadata);
    }

    // Keeps the low 8 bits, e.g. 0x1A3 becomes 0xA3; every bit field read here uses one byte.
    std::uint8_t lowByte (int value)
    {
        return static_cast<std::uint8_t> (value & 0xFF);
    }

    void logIfWriteRefused (const Result<void>& written, const juce::String& member)
    {
        logRefusal (written, "Kalmora strategy", "writing", member.toStdString());
    }

    void logIfSaveRefused (const Result<void>& saved, const juce::String& member)
    {
        logRefusal (saved, "Kalmora strategy", "saving to flash after writing", member.toStdString());
    }
} // namespace

//==============================================================================
// Free functions

std::string buildVersionNumberString (int a, int b)
{
    return std::to_string (a) + "." + std::to_string (b);
}

// Joins the stage-release and build members as "stage.build", e.g. 3 and 12 give "3.12"; the first
// read that fails returns its error.
Result<std::string> getVersionNumberFromAppSpace (const apx::AppSpace& appSpace)
{
    // A version that cannot be read must not look like "0.0": that would force a factory reset.
    const auto stageRelease = appSpace.get<int> (appSpaceMember::versionStageRelease, first);
    if (! stageRelease)
        return std::unexpected (stageRelease.error());
    const auto build = appSpace.get<int> (appSpaceMember::versionBuildNr, first);
    if (! build)
        return std::unexpected (build.error());
    return buildVersionNumberString (*stageRelease, *build);
}

// Converts to dB and drops the fraction toward zero, so -6.7 dB becomes -6 and +2.9 dB becomes 2;
// mixerLevels stores values made this way.
int truncatedDecibels (const utils::Level& level)
{
    return static_cast<int> (std::trunc (utils::gainToDecibels (level.toGain())));
}

// Inverse of the whole-dB storage, e.g. -6 gives a gain of about 0.5.
utils::Level levelFromStoredDecibels (int decibels)
{
    return utils::Level (utils::decibelsToGain (static_cast<double> (decibels)));
}

// Rounds through roundedDecibels, then clamps to the preamp range.
int toPreampGain (const utils::Level& level)
{
    return std::clamp (roundedDecibels (level), minimumPreampGain, maximumPreampGain);
}

utils::Level toPreampLevel (int gainDb)
{
    return levelFromStoredDecibels (std::clamp (gainDb, minimumPreampGain, maximumPreampGain));
}

// Reads the member as an int and keeps its low byte as bits; an unreadable member gives all bits
// clear.
std::bitset<8> getBitset (const apx::AppSpace& appSpace, const juce::String& member)
{
    return std::bitset<8> (lowByte (valueOr (appSpace.get<int> (member, first), 0)));
}

// Parses a decimal integer from the front of the text. Leading whitespace and one sign are
// accepted, and parsing stops at the first non-digit, so " -42dB" gives -42. No digits, or a value
// outside int range, gives 0. The magnitude may reach INT_MAX + 1 so that "-2147483648" still
// parses, while "2147483648" returns 0.
int getIntValue (const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace (static_cast<unsigned char> (text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';

    std::int64_t value = 0;
    bool anyDigit = false;
    for (; i < text.size() && std::isdigit (static_cast<unsigned char> (text[i])); ++i)
    {
        anyDigit = true;
        value = value * 10 + (text[i] - '0');
        // Stops as soon as the magnitude passes any possible int, which also keeps a long run of
        // digits from overflowing the 64-bit accumulator.
        if (value > std::int64_t { std::numeric_limits<int>::max() } + 1)
            return 0;
    }
    if (! anyDigit)
        return 0;
    value = negative ? -value : value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        return 0;
    return static_cast<int> (value);
}

// Restores a counter kept by cachePowerCycleCounter: the kept text is parsed, incremented, written
// back, saved at once, and then cleared so a later construction does not count it again. Nothing
// happens when no value is kept or the environment cannot be read.
void updatePowerCyclesInAppSpace (apx::AppSpace& appSpace, apx::AppEnvironment& environment)
{
    const auto kept = environment.get (powerCycleCounterKey);
    if (! kept || ! kept->has_value())
        return;

    // Adds one for this power cycle and caps at INT_MAX, so a kept 2147483647 stays 2147483647.
    const auto counter =
        std::min<std::int64_t> (std::int64_t { getIntValue (**kept) } + 1, std::numeric_limits<int>::max());
    logIfWriteRefused (appSpace.set<int> (appSpaceMember::powerCycleCounter, static_cast<int> (counter), first),
                       appSpaceMember::powerCycleCounter);
    logIfSaveRefused (appSpace.saveToFlashImmediate(), appSpaceMember::powerCycleCounter);
    logRefusal (environment.clear (powerCycleCounterKey), "Kalmora strategy", "clearing the kept",
                powerCycleCounterKey);
}

// Keeps the current counter as decimal text; an unreadable counter is kept as "0".
void cachePowerCycleCounter (const apx::AppSpace& appSpace, apx::AppEnvironment& environment)
{
    const auto counter = valueOr (appSpace.get<std::uint32_t> (appSpaceMember::powerCycleCounter, first), 0u);
    logRefusal (environment.set (powerCycleCounterKey, std::to_string (counter)), "Kalmora strategy", "keeping",
                powerCycleCounterKey);
}

// Copies bluetoothVolume into mixerLevels elements 4 and 5 and schedules a deferred save; a
// missing volume copies 0. Does nothing when the app space has no mixerLevels member.
void syncBluetoothAppSpaceLevels (apx::AppSpace& appSpace)
{
    if (! appSpace.hasMember (appSpaceMember::mixerLevels))
        return;
    const auto volume = valueOr (appSpace.get<int> (appSpaceMember::bluetoothVolume, first), 0);
    logIfWriteRefused (appSpace.set<int> (appSpaceMember::mixerLevels, volume, element (firstBluetoothChannel)),
                       appSpaceMember::mixerLevels);
    logIfWriteRefused (appSpace.set<int> (appSpaceMember::mixerLevels, volume, element (secondBluetoothChannel)),
                       appSpaceMember::mixerLevels);
    logIfSaveRefused (appSpace.saveToFlashDeferred(), appSpaceMember::mixerLevels);
}

bool isBluetoothIndex (int channel)
{
    return channel == firstBluetoothChannel || channel == secondBluetoothChannel;
}

// Channels 4 and 5 count as Bluetooth only on the two-channel model.
bool isBluetoothLevel (bool twoChannelModel, int channel)
{
    return twoChannelModel && isBluetoothIndex (channel);
}

// On the two-channel model, channel 5 is always ignored and channel 4 counts only in mix 0; on the
// other model nothing is ignored.
bool shouldIgnoreLevelParams (bool twoChannelModel, MixId mix, int channel)
{
    return twoChannelModel &&
           (channel == secondBluetoothChannel || (channel == firstBluetoothChannel && mix.index != 0));
}

// Picks where a mixer level goes. On the one-channel model it always goes to the device mixer
// coefficient. On the two-channel model, mix 0 channel 4 goes to bluetoothVolume, channel 5 and
// channel 4 in any other mix give nullopt so nothing is sent, and other channels go to the device
// mixer.
std::optional<MixerLevelType> getMixerLevelType (bool twoChannelModel, MixId mix, int channel)
{
    if (! twoChannelModel)
        return MixerLevelType::deviceMixerCoefficient;
    if (shouldIgnoreLevelParams (twoChannelModel, mix, channel))
        return std::nullopt;
    if (channel == firstBluetoothChannel)
        return MixerLevelType::bluetoothVolume;
    return MixerLevelType::deviceMixerCoefficient;
}

// Stores the level as rounded whole dB in bluetoothVolume; a refused write is only logged.
void setBluetoothLevel (apx::AppSpace& appSpace, const utils::Level& level)
{
    logIfWriteRefused (appSpace.set<int> (appSpaceMember::bluetoothVolume, roundedDecibels (level), first),
                       appSpaceMember::bluetoothVolume);
}

// Sends one linear gain coefficient for this channel and mix straight to the device, bypassing the
// app space.
void setDeviceMixerLevel (Pal::Device& device, MixId mix, int channel, const utils::Level& level)
{
    const float coefficient = level.toGain();
    device.setMixerCoeffs (static_cast<std::uint32_t> (channel), static_cast<std::uint32_t> (mix.index), &coefficient,
                           1);
}

// Compares channels 0 and 1 only, listing each one whose bit changed with its new state, e.g. old
// 0b01 and new 0b10 give channel 0 off and channel 1 on.
std::vector<std::pair<int, bool>> getUpdatedPhantomPowerStates (std::bitset<8> oldBits, std::bitset<8> newBits)
{
    std::vector<std::pair<int, bool>> changes;
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto bit = static_cast<std::size_t> (channel);
        if (oldBits[bit] != newBits[bit])
            changes.emplace_back (channel, newBits[bit]);
    }
    return changes;
}

// True only when the flag member exists, can be read, and holds the magic number that
// setFilterParameters writes.
bool filterParametersAreInitialised (const apx::AppSpace& appSpace)
{
    if (! appSpace.hasMember (appSpaceMember::filterParametersInitialisedMagicNumberFlag))
        return false;
    const auto flag = appSpace.get<std::uint32_t> (appSpaceMember::filterParametersInitialisedMagicNumberFlag, first);
    return flag && *flag == constant::filterParametersInitialisedMagicNumber;
}

//==============================================================================
// Construction

KalmoraApxDeviceStrategy::KalmoraApxDeviceStrategy (Pal::Device& d, const ApxDevice::ChangeBroadcaster& broadcaster)
    : KalmoraApxDeviceStrategy (d, broadcaster, fetchMetadata (d))
{
}

// Target of the delegating constructor, which has already fetched the metadata; both checks run
// before addListener, so a throw leaves no listener registered.
KalmoraApxDeviceStrategy::KalmoraApxDeviceStrategy (Pal::Device& d, const ApxDevice::ChangeBroadcaster& broadcaster,
                                                    apx::metadata::Metadata m)
    : SingleProcessorDeviceStrategy (d, broadcaster)
    , device (d)
    , metadata (std::move (m))
    , space (d, metadata)
    , environment (d)
{
    // A device without an app space, or whose parameter buffer names no members, would mount as a dead
    // device that accepts every gain, mute, phantom power and auto gain request and carries out none.
    if (space.getMemberNames().empty())
        throw Exception ("the device's metadata describes no app space");
    // The parameter buffer is described by an index member and a value member; a missing
    // description is checked as the default-constructed pair of names.
    if (const auto buffer = apx::appspace::getParameterBufferMemberNamesFromMetadata (metadata).value_or (
            apx::appspace::ParameterBufferMemberNames {});
        ! space.hasMember (buffer.index) || ! space.hasMember (buffer.value))
        throw Exception ("the device's metadata describes no usable parameter buffer (index member \"" +
                         buffer.index.toStdString() + "\", value member \"" + buffer.value.toStdString() + "\")");

    // Seeds the last known phantom-power bits so the first change reports only the channels that
    // really changed.
    if (space.hasMember (appSpaceMember::enablePhantomPower))
        phantomPowerBits = getBitset (space, appSpaceMember::enablePhantomPower);
    // All Bluetooth handling for channels 4 and 5 depends on this product-id check.
    twoChannelModel = device.getProductId() == kalmoraTwoProductId;
    numberOfPeaks = device.numPeaks();
    meterConversionFactor = getFloatConversionFactor (device.peakBitResolution());

    // Writes back a counter kept across a factory reset before this object starts listening for
    // member changes.
    updatePowerCyclesInAppSpace (space, environment);
    space.addListener (*this);

    // Brings mixerLevels 4 and 5 in line with the current Bluetooth volume at mount.
    if (space.hasMember (appSpaceMember::bluetoothVolume))
        syncBluetoothAppSpaceLevels (space);
}

// Unregisters so the app space no longer calls into a destroyed strategy.
KalmoraApxDeviceStrategy::~KalmoraApxDeviceStrategy()
{
    space.removeListener (*this);
}

//==============================================================================
// Identity, preamp and auto gain

Result<std::string> KalmoraApxDeviceStrategy::getProductName() const
{
    return std::string (twoChannelModel ? "Kalmora Two" : "Kalmora One");
}

Result<std::string> KalmoraApxDeviceStrategy::getFirmwareVersion() const
{
    return getVersionNumberFromAppSpace (space);
}

// A refused write is only logged; the caller always gets success.
Result<void> KalmoraApxDeviceStrategy::setAirForChannel (int channel, bool enabled)
{
    logIfWriteRefused (space.set<bool> (appSpaceMember::enableInputAir, enabled, element (channel)),
                       appSpaceMember::enableInputAir);
    return {};
}

Result<bool> KalmoraApxDeviceStrategy::getAirForChannel (int channel) const
{
    return space.get<bool> (appSpaceMember::enableInputAir, element (channel));
}

// Goes through requestToSetBool with the channel, not a direct element write; progress is read
// from autogainInProgress and its changes are reported by onAppSpaceMemberChanged.
Result<void> KalmoraApxDeviceStrategy::startAutoGainForChannel (int channel)
{
    space.requestToSetBool (appSpaceMember::autogainInProgress, true, channel);
    return {};
}

Result<void> KalmoraApxDeviceStrategy::cancelAutoGainForChannel (int channel)
{
    space.requestToSetBool (appSpaceMember::autogainInProgress, false, channel);
    return {};
}

Result<bool> KalmoraApxDeviceStrategy::isAutoGainInProgressForChannel (int channel) const
{
    return space.get<bool> (appSpaceMember::autogainInProgress, element (channel));
}

// Exit statuses 1 and 2 mean failure; any other value counts as success, including an unreadable
// status, which reads as 0.
Result<AutoGainResult> KalmoraApxDeviceStrategy::getAutoGainResultForChannel (int channel) const
{
    static const std::set<int> failureStatuses { 1, 2 };
    const auto status = valueOr (space.get<int> (appSpaceMember::autogainExitStatus, element (channel)), 0);
    return failureStatuses.contains (status) ? AutoGainResult::failure : AutoGainResult::success;
}

// Stores the target as a positive count of dB below full scale, e.g. -18 dB is stored as 18.
Result<void> KalmoraApxDeviceStrategy::setAutoGainTargetLevel (const utils::Level& level)
{
    logIfWriteRefused (space.set<int> (appSpaceMember::autoGainTargetNegativeDb, -roundedDecibels (level), first),
                       appSpaceMember::autoGainTargetNegativeDb);
    return {};
}

// Stored 18 gives -18 dB, stored 128 or more gives silence, and an unreadable target reads as 0,
// i.e. 0 dB.
Result<utils::Level> KalmoraApxDeviceStrategy::getAutoGainTargetLevel() const
{
    const auto target = valueOr (space.get<int> (appSpaceMember::autoGainTargetNegativeDb, first), 0);
    if (target >= silentTargetNegativeDb)
        return utils::Level (0.0f);
    return levelFromStoredDecibels (-target);
}

Result<void> KalmoraApxDeviceStrategy::setPreampMuteForChannel (int channel, bool muted)
{
    space.requestToSetBool (appSpaceMember::inputMutes, muted, channel);
    return {};
}

Result<bool> KalmoraApxDeviceStrategy::getPreampMuteForChannel (int channel) const
{
    return space.get<bool> (appSpaceMember::inputMutes, element (channel));
}

// Sends the clamped whole-dB value as the gain stage; the device's change comes back through
// onAppSpaceMemberChanged as a level.
Result<void> KalmoraApxDeviceStrategy::setPreampGainForChannel (int channel, const utils::Level& gain)
{
    space.requestToSetInt (appSpaceMember::preampGainStage, toPreampGain (gain), channel);
    return {};
}

Result<utils::Level> KalmoraApxDeviceStrategy::getPreampGainForChannel (int channel) const
{
    // An unreadable stage reads as 0 dB.
    return toPreampLevel (valueOr (space.get<int> (appSpaceMember::preampGainStage, element (channel)), 0));
}

Result<void> KalmoraApxDeviceStrategy::setDspForChannel (int channel, bool enabled)
{
    space.requestToSetBool (appSpaceMember::inputDsp, enabled, channel);
    return {};
}

Result<bool> KalmoraApxDeviceStrategy::getDspForChannel (int channel) const
{
    return space.get<bool> (appSpaceMember::inputDsp, element (channel));
}

// The preset is written to the channel's element and saved with a deferred save; refusals are only
// logged.
Result<void> KalmoraApxDeviceStrategy::setDspPresetIndexForChannel (int channel, int presetIndex)
{
    logIfWriteRefused (space.set<int> (appSpaceMember::dspPreset, presetIndex, element (channel)),
                       appSpaceMember::dspPreset);
    logIfSaveRefused (space.saveToFlashDeferred(), appSpaceMember::dspPreset);
    return {};
}

Result<int> KalmoraApxDeviceStrategy::getDspPresetIndexForChannel (int channel) const
{
    return space.get<int> (appSpaceMember::dspPreset, element (channel));
}

// An unreadable mode reads as 0, i.e. not encrypted.
Result<bool> KalmoraApxDeviceStrategy::getFirmwareIsEncrypted() const
{
    const auto mode = valueOr (space.get<int> (appSpaceMember::bootAndJtagMode, first), 0);
    return (lowByte (mode) & encryptedBit) != 0;
}

Result<void> KalmoraApxDeviceStrategy::setPhantomPowerForChannel (int channel, bool enabled)
{
    space.requestToSetBool (appSpaceMember::enablePhantomPower, enabled, channel);
    return {};
}

// Channels 0 to 7 map to the bits of the low byte; an unreadable field gives false rather than an
// error.
Result<bool> KalmoraApxDeviceStrategy::getPhantomPowerForChannel (int channel) const
{
    const auto bits = getBitset (space, appSpaceMember::enablePhantomPower);
    if (channel < 0 || static_cast<std::size_t> (channel) >= bits.size())
        return result::error ("phantom power channel out of range");
    return bits[static_cast<std::size_t> (channel)];
}

// Unlike most settings here, the MSD flag is saved to flash immediately, not deferred.
Result<void> KalmoraApxDeviceStrategy::setMsdMode (bool enabled)
{
    logIfWriteRefused (space.set<bool> (appSpaceMember::enableMsd, enabled, first), appSpaceMember::enableMsd);
    logIfSaveRefused (space.saveToFlashImmediate(), appSpaceMember::enableMsd);
    return {};
}

Result<bool> KalmoraApxDeviceStrategy::getMsdMode() const
{
    return space.get<bool> (appSpaceMember::enableMsd, first);
}

//==============================================================================
// Outputs, mixer, meters and factory reset

Result<void> KalmoraApxDeviceStrategy::setOutputMuteBits (std::uint8_t bits, bool muted)
{
    // Reads, modifies and writes the shared byte so the other mute keeps its state, e.g. field
    // 0x01 plus a headphone mute becomes 0x07, and then unmuting main gives 0x06; an unreadable
    // field starts from 0.
    const auto field = lowByte (valueOr (space.get<int> (appSpaceMember::directMonitorMainOffset, first), 0));
    const auto updated = static_cast<std::uint8_t> (muted ? (field | bits) : (field & ~bits));
    logIfWriteRefused (space.set<int> (appSpaceMember::directMonitorMainOffset, updated, first),
                       appSpaceMember::directMonitorMainOffset);
    return {};
}

Result<void> KalmoraApxDeviceStrategy::setMainOutputMute (bool muted)
{
    return setOutputMuteBits (mainOutputMuteBit, muted);
}

Result<bool> KalmoraApxDeviceStrategy::getMainOutputMute() const
{
    return (valueOr (space.get<int> (appSpaceMember::directMonitorMainOffset, first), 0) & mainOutputMuteBit) != 0;
}

Result<void> KalmoraApxDeviceStrategy::setHeadphoneMute (bool muted)
{
    return setOutputMuteBits (headphoneMuteBits, muted);
}

Result<bool> KalmoraApxDeviceStrategy::getHeadphoneMute() const
{
    return (valueOr (space.get<int> (appSpaceMember::directMonitorMainOffset, first), 0) & headphoneMuteReadBit) != 0;
}

// First records the level in mixerLevels as truncated whole dB with a deferred save, then reads
// the mute. A muted channel that is not Bluetooth stops there, leaving the device coefficient as
// the mute set it, and setMixerMute applies the stored level on unmute. A failed mute read returns
// its error after the level has been recorded.
Result<void> KalmoraApxDeviceStrategy::setMixerLevel (MixId mix, ChannelId channelId, const utils::Level& level)
{
    const auto channel = channelId.index();
    logIfWriteRefused (space.set<int> (appSpaceMember::mixerLevels, truncatedDecibels (level), element (channel)),
                       appSpaceMember::mixerLevels);
    logIfSaveRefused (space.saveToFlashDeferred(), appSpaceMember::mixerLevels);

    const auto muted = space.get<bool> (appSpaceMember::mixerMutes, element (channel));
    if (! muted)
        return std::unexpected (muted.error());
    if (*muted && ! isBluetoothLevel (twoChannelModel, channel))
        return {};

    // A nullopt type, which the two-channel model gives for channel 5 and for channel 4 outside
    // mix 0, leaves the device untouched.
    const auto type = getMixerLevelType (twoChannelModel, mix, channel);
    if (type == MixerLevelType::bluetoothVolume)
        setBluetoothLevel (space, level);
    else if (type == MixerLevelType::deviceMixerCoefficient)
        setDeviceMixerLevel (device, mix, channel, level); // the exact level, not the whole dB kept above
    return {};
}

// The mix is ignored: one stored level per channel serves every mix, and it reads back in whole
// dB, e.g. a -6.7 dB setting reads as -6 dB.
Result<utils::Level> KalmoraApxDeviceStrategy::getMixerLevel (MixId, ChannelId channel) const
{
    return levelFromStoredDecibels (
        valueOr (space.get<int> (appSpaceMember::mixerLevels, element (channel.index())), 0));
}

// Records the mute, then applies it. An unmuted Bluetooth channel restores bluetoothVolume from
// the stored whole-dB level. Every other case writes a device coefficient of 0 when muted, or the
// stored level when unmuted, so muting channel 4 or 5 on the two-channel model zeroes the device
// coefficient and leaves bluetoothVolume as it is.
Result<void> KalmoraApxDeviceStrategy::setMixerMute (MixId mix, ChannelId channelId, bool muted)
{
    const auto channel = channelId.index();
    logIfWriteRefused (space.set<bool> (appSpaceMember::mixerMutes, muted, element (channel)),
                       appSpaceMember::mixerMutes);
    logIfSaveRefused (space.saveToFlashDeferred(), appSpaceMember::mixerMutes);

    const auto stored =
        levelFromStoredDecibels (valueOr (space.get<int> (appSpaceMember::mixerLevels, element (channel)), 0));
    if (isBluetoothLevel (twoChannelModel, channel) && ! muted)
        setBluetoothLevel (space, stored);
    else
        setDeviceMixerLevel (device, mix, channel, muted ? utils::Level (0.0f) : stored);
    return {};
}

Result<bool> KalmoraApxDeviceStrategy::getMixerMute (MixId, ChannelId channel) const
{
    return space.get<bool> (appSpaceMember::mixerMutes, element (channel.index()));
}

Result<std::vector<MeterLevel>> KalmoraApxDeviceStrategy::getMeterLevels() const
{
    return getMeterLevelsFromDevice (device, numberOfPeaks, meterConversionFactor, {}, {});
}

// Keeps the power-cycle counter in the environment before erasing the app settings segment, so the
// next construction writes it back plus one; the erase result is returned as is.
Result<void> KalmoraApxDeviceStrategy::restoreFactoryDefaults()
{
    if (space.hasMember (appSpaceMember::powerCycleCounter))
        cachePowerCycleCounter (space, environment);
    return apx::FirmwareSegment::appSettings (device).erase();
}

Result<void> KalmoraApxDeviceStrategy::updateFirmwareSegment (FirmwareSegment segment,
                                                              const std::vector<std::byte>& image)
{
    // Only app upgrade images are checked against the product id; other segments, and accepted
    // images, go to the base class unchanged.
    if (segment == apx::firmwareSegments::appUpgrade)
    {
        if (const auto refusal = whyNotKalmoraFirmware (device.getProductId(), image))
        {
            // Written, such an image would leave the unit unable to start its firmware.
            utils::log::error ("Kalmora strategy: not writing " + segment.name + ": " + *refusal);
            auto refused = result::error ("not a firmware image for this device: " + *refusal);
            // Listeners are told of a failed update even though nothing was written.
            notifyListeners (&DeviceListener::onFirmwareUpdateFailed, segment, refused.error());
            return refused;
        }
    }

    return SingleProcessorDeviceStrategy::updateFirmwareSegment (std::move (segment), image);
}

// Repeats the Bluetooth level sync done at construction, when the app space has a Bluetooth
// volume.
void KalmoraApxDeviceStrategy::initialiseMixerInAppSpace()
{
    if (space.hasMember (appSpaceMember::bluetoothVolume))
        syncBluetoothAppSpaceLevels (space);
}

//==============================================================================
// Voice processing

Result<void> KalmoraApxDeviceStrategy::setDynamicsParametersForChannel (int channel, int processorIndex,
                                                                        DynamicsParameters parameters)
{
    // Both checks run before anything is written, so a rejected request changes no member.
    if (parameters.role != DynamicsParameters::Role::compression)
        return result::error ("Invalid dynamics role! Kalmora currently only supports compression.");
    if (processorIndex != 0)
        return result::error ("Invalid dynamics-processor index! Kalmora currently only has a single compressor.");

    // parameterChannel is written before the channel's compressor element; a refusal here is only
    // logged, and the compressor write still follows.
    logIfWriteRefused (space.set<int> (appSpaceMember::parameterChannel, channel, first),
                       appSpaceMember::parameterChannel);
    logIfWriteRefused (space.set<kalmora::CompressorParams> (appSpaceMember::compressorParams,
                                                             kalmora::transform (parameters), element (channel)),
                       appSpaceMember::compressorParams);
    logIfSaveRefused (space.saveToFlashDeferred(), appSpaceMember::compressorParams);
    return {};
}

Result<DynamicsParameters> KalmoraApxDeviceStrategy::getDynamicsParametersForChannel (int channel,
                                                                                      int processorIndex) const
{
    if (processorIndex != 0)
        return result::error ("Invalid dynamics-processor index! Kalmora currently only has a single compressor.");
    const auto params = space.get<kalmora::CompressorParams> (appSpaceMember::compressorParams, element (channel));
    if (! params)
        return std::unexpected (params.error());

    // A compressor never runs below 1:1; the zeros of settings never written give a ratio of 0.
    if (kalmora::transform (*params).ratio < 1.0f)
        return result::error (UninitialisedValue ("Compressor parameters uninitialised"));

    return kalmora::transform (*params);
}

// Coefficients are computed and written first; when that step fails, e.g. on a bad index or no
// sample rate, the filter description is not stored.
Result<void> KalmoraApxDeviceStrategy::setFilterParametersForChannel (int channel, int filterIndex,
                                                                      FilterParameters parameters)
{
    if (auto coefficients = setFilterCoefficients (channel, filterIndex, parameters); ! coefficients)
        return coefficients;
    return setFilterParameters (channel, filterIndex, parameters);
}

// Rewrites one band of a channel's coefficient bank: the whole bank is read (all zeros if
// unreadable), one band's five values are replaced and the bank is written back, so the other
// bands keep their coefficients.
template <std::size_t Bands>
Result<void> KalmoraApxDeviceStrategy::setBandCoefficients (const juce::String& member, int channel, int band,
                                                            const FilterParameters& filter, double sampleRate)
{
    auto coefficients = valueOr (space.get<kalmora::FilterCoefficients<Bands>> (member, element (channel)),
                                 kalmora::FilterCoefficients<Bands> {});
    coefficients[static_cast<std::size_t> (band)] = kalmora::calculateCoefficients (filter, sampleRate);
    return space.set<kalmora::FilterCoefficients<Bands>> (member, coefficients, element (channel));
}

Result<void> KalmoraApxDeviceStrategy::setFilterCoefficients (int channel, int filterIndex,
                                                              const FilterParameters& filter)
{
    logIfWriteRefused (space.set<int> (appSpaceMember::parameterChannel, channel, first),
                       appSpaceMember::parameterChannel);

    // Filter indices are split between the pre-compressor and post-compressor EQ; an index in
    // neither is rejected after parameterChannel has already been written.
    const bool preCompressor = kalmora::PreCompressorEq::contains (filterIndex);
    if (! preCompressor && ! kalmora::PostCompressorEq::contains (filterIndex))
        return result::error ("Invalid filter index! Index must be 0 - " + std::to_string (kalmora::numberOfFilters));

    // Without a sample rate every coefficient would be NaN: the device keeps its filter, and the filter
    // is not stored as if it ran.
    const auto sampleRate = static_cast<std::int32_t> (device.getSampleRate());
    if (sampleRate <= 0)
        return result::error ("Invalid sample rate");

    // Pre-compressor bands with a NaN frequency, or one below the minimum, get a flat filter
    // instead; the post-compressor EQ takes the filter as given.
    if (preCompressor)
    {
        const auto frequency = std::visit ([] (const auto& f) { return f.frequency; }, filter);
        const FilterParameters effective =
            (std::isnan (frequency) || frequency < kalmora::minimumPreCompressorFrequency)
                ? FilterParameters { kalmora::flatFilter() }
                : filter;
        logIfWriteRefused (setBandCoefficients<kalmora::PreCompressorEq::bands> (
                               appSpaceMember::preCompFilterCoeffs, channel,
                               kalmora::PreCompressorEq::calculateBandIndex (filterIndex), effective, sampleRate),
                           appSpaceMember::preCompFilterCoeffs);
    }
    else
    {
        logIfWriteRefused (setBandCoefficients<kalmora::PostCompressorEq::bands> (
                               appSpaceMember::peqCoeffs, channel,
                               kalmora::PostCompressorEq::calculateBandIndex (filterIndex), filter, sampleRate),
                           appSpaceMember::peqCoeffs);
    }
    logIfSaveRefused (space.saveToFlashDeferred(),
                      preCompressor ? appSpaceMember::preCompFilterCoeffs : appSpaceMember::peqCoeffs);
    return {};
}

Result<void> KalmoraApxDeviceStrategy::setFilterParameters (int channel, int filterIndex,
                                                            const FilterParameters& filter)
{
    // The description is written at the two-level index [channel][filterIndex], together with the
    // magic flag that getFilterParametersForChannel checks.
    if (! space.hasMember (appSpaceMember::filterParameters))
        return result::error ("AppSpace has no filterParameters member!");
    logIfWriteRefused (space.set<FilterParameters> (appSpaceMember::filterParameters, filter, { channel, filterIndex }),
                       appSpaceMember::filterParameters);
    logIfWriteRefused (space.set<std::uint32_t> (appSpaceMember::filterParametersInitialisedMagicNumberFlag,
                                                 constant::filterParametersInitialisedMagicNumber, first),
                       appSpaceMember::filterParametersInitialisedMagicNumberFlag);
    logIfSaveRefused (space.saveToFlashDeferred(), appSpaceMember::filterParameters);
    return {};
}

// Reports UninitialisedValue until the magic flag holds its number, rather than returning whatever
// the member holds.
Result<FilterParameters> KalmoraApxDeviceStrategy::getFilterParametersForChannel (int channel, int filterIndex) const
{
    if (! space.hasMember (appSpaceMember::filterParameters))
        return result::error ("AppSpace has no filterParameters member!");
    if (! filterParametersAreInitialised (space))
        return result::error (UninitialisedValue ("Filter parameters uninitialised"));
    return space.get<FilterParameters> (appSpaceMember::filterParameters, { channel, filterIndex });
}

//==============================================================================
// Strategy slots and change notification

std::optional<apx::metadata::Metadata> KalmoraApxDeviceStrategy::getMetadata() const
{
    return metadata;
}

void KalmoraApxDeviceStrategy::userDcpReceived (std::uint32_t notificationMask)
{
    space.notify (notificationMask);
}

// Turns app space member changes into listener notifications, ignoring members not listed here.
// The new value is read as an integer, and the first index level is the channel; members without
// an index report channel 0.
void KalmoraApxDeviceStrategy::onAppSpaceMemberChanged (const apx::appspace::Member& member, const ValueChange& change,
                                                        const apx::appspace::Index& index)
{
    const auto value = change.newValue();
    const auto integer = static_cast<int> (apx::appspace::toInt64 (value));
    const int channel = index.empty() ? 0 : index.front();

    if (member.name == appSpaceMember::inputDsp)
    {
        notifyListeners (&DeviceListener::onDspChanged, channel, integer != 0);
    }
    else if (member.name == appSpaceMember::inputMutes)
    {
        notifyListeners (&DeviceListener::onPreampMuteChanged, channel, integer != 0);
    }
    else if (member.name == appSpaceMember::preampGainStage)
    {
        // The raw gain stage goes through the same clamp as a read, e.g. stage 30 is reported as
        // 30 dB.
        notifyListeners (&DeviceListener::onPreampGainChanged, channel, toPreampLevel (integer));
    }
    else if (member.name == appSpaceMember::autogainInProgress)
    {
        notifyListeners (&DeviceListener::onAutoGainInProgressChanged, channel, integer != 0);
    }
    else if (member.name == appSpaceMember::enablePhantomPower)
    {
        // The value is the whole phantom-power byte, so each changed channel among 0 and 1 is
        // reported, and the bits are kept for the next comparison.
        const std::bitset<8> newBits (lowByte (integer));
        for (const auto& [changedChannel, on] : getUpdatedPhantomPowerStates (phantomPowerBits, newBits))
            notifyListeners (&DeviceListener::onPhantomPowerChanged, changedChannel, on);
        phantomPowerBits = newBits;
    }
    else if (member.name == appSpaceMember::bluetoothVolume)
    {
        // Reported as the level of mix 0 channel 4, then copied into mixerLevels 4 and 5.
        notifyListeners (&DeviceListener::onMixerLevelChanged, MixId { 0 }, ChannelId (firstBluetoothChannel),
                         levelFromStoredDecibels (integer));
        syncBluetoothAppSpaceLevels (space);
    }
}

} // namespace ada
