#pragma once

#include <ada/DeviceTypes.h>
#include <autogain/Target.h>
#include <utils/Bounded.h>
#include <utils/Level.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kalmora::enhance
{

/** The editable equaliser bands; band b runs in the channel's filter slot b + 2. */
enum class EqBand : int
{
    bass = 0,
    mid = 1,
    treble = 2
};

/** The user's compression setting in percent. A plain value, used on any thread. */
class CompressionAmount
{
public:
    using Value = utils::Bounded<float, utils::IsInRangeInclusive<float, 0, 100>>;

    CompressionAmount() noexcept;

    CompressionAmount (Value amount) noexcept
        : value (amount)
    {
    }

    /** Empty for a percentage outside 0 to 100. */
    static std::optional<CompressionAmount> create (float percent);

    operator Value() const noexcept { return value; }

    float getPercent() const noexcept { return value.get(); }

    bool operator== (const CompressionAmount& other) const noexcept { return value.get() == other.value.get(); }

    /** The compressor settings for this amount, whose threshold depends on the auto gain target. */
    ada::DynamicsParameters toDynamicsParameters (autoGain::Target target) const;

    /** The amount that gives the settings' threshold at the target; the other fields are not read. */
    static CompressionAmount fromDynamicsParameters (const ada::DynamicsParameters& parameters,
                                                     autoGain::Target target);

private:
    Value value;
};

/** A high-pass option against rumble. A plain value; the texts are translated, so ask for them on the
    message thread once a translation is installed. */
class RumbleReduction
{
public:
    enum Option : std::int32_t
    {
        None = 0,
        Low = 1,
        High = 2
    };

    RumbleReduction (Option chosenOption) noexcept
        : option (chosenOption)
    {
    }

    Option getOption() const noexcept { return option; }

    /** Empty for an option outside the table. */
    juce::String getName() const;
    juce::String getTitle() const;

    /** Throws std::out_of_range for an option outside the table. */
    float getFrequency() const;
    operator float() const { return getFrequency(); }

    /** The option whose frequency is exactly this one. */
    static std::optional<RumbleReduction> fromFrequency (float frequency);

    bool operator== (const RumbleReduction& other) const noexcept { return option == other.option; }

    /** An option with its high-pass frequency and its texts, untranslated. */
    struct OptionRow
    {
        Option option;
        float frequency;
        const char* name;
        const char* title;
    };

    /** Every option, in order. None is a 1 Hz high-pass, not the absence of a filter: the device runs
        lower sections flat. */
    static const std::array<OptionRow, 3> options;

private:
    Option option;
};

/** One built-in voice preset. A plain value, used on any thread. */
struct Preset
{
    juce::String name;
    float highPassFrequency = 0.0f;
    CompressionAmount compressionAmount;
    /** Bass, mid and treble, in EqBand order. */
    std::array<ada::FilterParameters, 3> bands;
};

bool operator== (const Preset& first, const Preset& second);

Preset buildRadioPreset();
Preset buildCleanPreset();
Preset buildWarmPreset();
Preset buildBrightPreset();

/** Radio, Clean, Warm and Bright; the position is the preset index everywhere. Built once. */
const std::vector<Preset>& getPresets();

std::optional<Preset> findPresetAt (int index);

/** The index of the first built-in preset equal to the given one. */
std::optional<int> indexOf (const Preset& preset);

/** A built-in preset together with its index. */
struct IndexedPreset
{
    int index;
    Preset preset;
};

/** The preset to run for a DSP preset index read from the device: the first built-in preset, index 0,
    when the read failed or the device reports an index that names no built-in preset. */
IndexedPreset presetForDeviceIndex (std::optional<int> reportedIndex);

ada::FilterParameters getDefaultFilterParameters (EqBand band);
ada::FilterParameters getDefaultBassFilter();
ada::FilterParameters getDefaultMidFilter();
ada::FilterParameters getDefaultTrebleFilter();

/** The compressor threshold range in decibels: a hotter target raises its start by as many decibels. */
juce::NormalisableRange<float> calculateThresholdRange (autoGain::Target target);

utils::Level toThreshold (CompressionAmount amount, autoGain::Target target);
CompressionAmount fromThreshold (utils::Level threshold, autoGain::Target target);

/** The compressor make-up gain, 0 to +5 dB, the same for every target. */
utils::Level toGain (CompressionAmount amount);

/** The equaliser bands' range in decibels: what the band controls offer. */
inline constexpr double minimumEqBandDecibels = -6.0;
inline constexpr double maximumEqBandDecibels = 6.0;

/** Whether a band level, as a linear gain, lies in the equaliser's range; the ends may arrive rounded
    to a float gain, so a thousandth of a decibel beyond them still counts. Not a number is outside. */
bool isEqBandGainInRange (double gain) noexcept;
bool isEqBandLevelInRange (utils::Level level) noexcept;

} // namespace kalmora::enhance

/** Stored as a double; a value outside 0 to 100 reads as 0. */
template <>
struct juce::VariantConverter<kalmora::enhance::CompressionAmount>
{
    static kalmora::enhance::CompressionAmount fromVar (const juce::var& v);
    static juce::var toVar (const kalmora::enhance::CompressionAmount& amount);
};

/** Stored as the option's frequency; any other frequency reads as None. */
template <>
struct juce::VariantConverter<kalmora::enhance::RumbleReduction>
{
    static kalmora::enhance::RumbleReduction fromVar (const juce::var& v);
    static juce::var toVar (const kalmora::enhance::RumbleReduction& rumbleReduction);
};
