/*
 * Defines the enhance settings and their conversions. A compression amount maps to compressor
 * parameters, and back again, through a threshold range that shifts with the auto-gain target.
 * Rumble reduction is a fixed table of high-pass frequencies. The four built-in presets sit in one
 * static list that is shared by index lookup and equality lookup. Default band filters and an EQ
 * gain range check serve the model and the file checks. The VariantConverter specialisations at
 * the end store an amount as its percent, and rumble reduction as its frequency, in value-tree
 * properties.
 */
#include "enhance/Preset.h"

#include <utils/Decibels.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace kalmora::enhance
{

namespace
{
    utils::Level levelOfDecibels (double decibels)
    {
        return utils::Level (utils::decibelsToGain (decibels));
    }

    CompressionAmount amountOf (float percent)
    {
        // value() throws if create rejects the percent, so a preset built with a bad amount fails
        // on the first call to getPresets.
        return CompressionAmount::create (percent).value();
    }

    ada::filters::Peaking peaking (float frequency, float q, double decibels)
    {
        return { frequency, q, levelOfDecibels (decibels) };
    }

    const juce::NormalisableRange<float>& getDefaultThresholdRange()
    {
        // This is a linear, unstepped range for the reference auto-gain target;
        // calculateThresholdRange shifts its start for other targets.
        static const juce::NormalisableRange<float> range (-30.0f, 0.0f, 0.0f, 1.0f, false);
        return range;
    }

    float getReferenceTargetDecibels()
    {
        // Computed once, on first use.
        static const float decibels =
            utils::gainToDecibels (autoGain::Target (autoGain::Target::defaultTarget).getLevel().toGain());
        return decibels;
    }

    const juce::NormalisableRange<float>& getMakeUpGainRange()
    {
        // Make-up gain rises linearly from 0 to 5 dB as the amount goes from 0 to 100 percent.
        static const juce::NormalisableRange<float> range (0.0f, 5.0f, 0.0f, 1.0f, false);
        return range;
    }

    float proportionOf (CompressionAmount amount)
    {
        // The clamp keeps an amount outside 0 to 100 percent inside the range.
        return std::clamp (amount.getPercent() / 100.0f, 0.0f, 1.0f);
    }
} // namespace

//==============================================================================
CompressionAmount::CompressionAmount() noexcept
    : value (*Value::create (0.0f))
{
}

std::optional<CompressionAmount> CompressionAmount::create (float percent)
{
    if (auto bounded = Value::create (percent))
        return CompressionAmount (*bounded);

    return std::nullopt;
}

ada::DynamicsParameters CompressionAmount::toDynamicsParameters (autoGain::Target target) const
{
    ada::DynamicsParameters parameters;
    parameters.role = ada::DynamicsParameters::Role::compression;
    parameters.enable = true;
    // Only the threshold and the make-up gain follow the amount; ratio, width, attack and release
    // are fixed.
    parameters.threshold = toThreshold (*this, target);
    parameters.ratio = 4.0f;
    parameters.width = levelOfDecibels (3.0);
    parameters.attack = ada::DynamicsParameters::Milliseconds (10);
    parameters.release = ada::DynamicsParameters::Milliseconds (30);
    parameters.makeUpGain = toGain (*this);
    return parameters;
}

CompressionAmount CompressionAmount::fromDynamicsParameters (const ada::DynamicsParameters& parameters,
                                                             autoGain::Target target)
{
    // Only the threshold is read back, so a round trip keeps the amount up to float rounding and
    // clamping.
    return fromThreshold (parameters.threshold, target);
}

//==============================================================================
const std::array<RumbleReduction::OptionRow, 3> RumbleReduction::options { {
    { RumbleReduction::None, 1.0f, "None", "No Rumble Reduction" },
    { RumbleReduction::Low, 60.0f, "Low", "Low Rumble Reduction" },
    { RumbleReduction::High, 80.0f, "High", "High Rumble Reduction" },
} };

namespace
{
    // This returns nullptr for an option missing from the table: getName and getTitle then give an
    // empty string, and getFrequency throws.
    const RumbleReduction::OptionRow* findRow (RumbleReduction::Option option)
    {
        const auto& rows = RumbleReduction::options;
        const auto row = std::find_if (rows.begin(), rows.end(), [option] (const auto& r) { return r.option == option; });
        return row != rows.end() ? &*row : nullptr;
    }
} // namespace

juce::String RumbleReduction::getName() const
{
    const auto* row = findRow (option);
    return row != nullptr ? juce::translate (row->name) : juce::String();
}

juce::String RumbleReduction::getTitle() const
{
    const auto* row = findRow (option);
    return row != nullptr ? juce::translate (row->title) : juce::String();
}

float RumbleReduction::getFrequency() const
{
    if (const auto* row = findRow (option))
        return row->frequency;

    throw std::out_of_range ("No rumble reduction option " + std::to_string (static_cast<int> (option)));
}

std::optional<RumbleReduction> RumbleReduction::fromFrequency (float frequency)
{
    // The match is an exact float comparison, so only 1, 60 and 80 map to an option.
    for (const auto& row : options)
        if (row.frequency == frequency)
            return RumbleReduction (row.option);

    return std::nullopt;
}

//==============================================================================
bool operator== (const Preset& first, const Preset& second)
{
    // Every field takes part, so indexOf finds a preset only if nothing in it differs from a
    // built-in one.
    return first.name == second.name && first.highPassFrequency == second.highPassFrequency &&
           first.compressionAmount == second.compressionAmount && first.bands == second.bands;
}

Preset buildRadioPreset()
{
    Preset preset;
    preset.name = "Radio";
    preset.highPassFrequency = 60.0f;
    preset.compressionAmount = amountOf (75.0f);
    preset.bands[0] = peaking (100.0f, 1.0f, 2.5);
    preset.bands[1] = peaking (1000.0f, 1.5f, -1.5);
    // Radio's top band is a high shelf, while every other built-in band is peaking.
    preset.bands[2] = ada::filters::HighShelf { 6000.0f, 1.15f, levelOfDecibels (1.5) };
    return preset;
}

Preset buildCleanPreset()
{
    Preset preset;
    preset.name = "Clean";
    preset.highPassFrequency = 80.0f;
    preset.compressionAmount = amountOf (75.0f);
    preset.bands[0] = peaking (135.0f, 0.6f, -2.0);
    preset.bands[1] = peaking (2000.0f, 0.6f, 2.0);
    preset.bands[2] = peaking (7000.0f, 1.2f, 2.0);
    return preset;
}

Preset buildWarmPreset()
{
    Preset preset;
    preset.name = "Warm";
    preset.highPassFrequency = 80.0f;
    preset.compressionAmount = amountOf (75.0f);
    preset.bands[0] = peaking (135.0f, 0.8f, -1.0);
    preset.bands[1] = peaking (450.0f, 0.7f, 2.5);
    preset.bands[2] = peaking (2500.0f, 0.5f, -1.0);
    return preset;
}

Preset buildBrightPreset()
{
    Preset preset;
    preset.name = "Bright";
    preset.highPassFrequency = 80.0f;
    preset.compressionAmount = amountOf (75.0f);
    preset.bands[0] = peaking (500.0f, 0.6f, -2.0);
    preset.bands[1] = peaking (2000.0f, 0.6f, 3.0);
    preset.bands[2] = peaking (11000.0f, 1.0f, 3.0);
    return preset;
}

const std::vector<Preset>& getPresets()
{
    // Built once, on first call. The order here defines each preset's index, which preset files
    // and devices carry.
    static const std::vector<Preset> presets { buildRadioPreset(), buildCleanPreset(), buildWarmPreset(),
                                               buildBrightPreset() };
    return presets;
}

std::optional<Preset> findPresetAt (int index)
{
    const auto& presets = getPresets();
    // Negative and past-the-end indices give none, which covers the -1 used for a missing index.
    if (index < 0 || static_cast<std::size_t> (index) >= presets.size())
        return std::nullopt;

    return presets[static_cast<std::size_t> (index)];
}

std::optional<int> indexOf (const Preset& preset)
{
    const auto& presets = getPresets();
    const auto found = std::find (presets.begin(), presets.end(), preset);
    if (found == presets.end())
        return std::nullopt;

    return static_cast<int> (std::distance (presets.begin(), found));
}

IndexedPreset presetForDeviceIndex (std::optional<int> reportedIndex)
{
    // Examples: 2 gives {2, Warm}, while 7 or no index gives {0, Radio}.
    if (reportedIndex.has_value())
        if (auto preset = findPresetAt (*reportedIndex))
            return { *reportedIndex, std::move (*preset) };

    return { 0, getPresets().front() };
}

ada::FilterParameters getDefaultFilterParameters (EqBand band)
{
    // Every default band is a peaking filter at 0 dB.
    switch (band)
    {
    case EqBand::bass:
        return peaking (130.0f, 0.5f, 0.0);
    case EqBand::mid:
        return peaking (1500.0f, 1.0f, 0.0);
    case EqBand::treble:
        return peaking (6000.0f, 1.0f, 0.0);
    }

    return ada::filters::Peaking {};
}

ada::FilterParameters getDefaultBassFilter()
{
    return getDefaultFilterParameters (EqBand::bass);
}

ada::FilterParameters getDefaultMidFilter()
{
    return getDefaultFilterParameters (EqBand::mid);
}

ada::FilterParameters getDefaultTrebleFilter()
{
    return getDefaultFilterParameters (EqBand::treble);
}

//==============================================================================
juce::NormalisableRange<float> calculateThresholdRange (autoGain::Target target)
{
    const auto& defaultRange = getDefaultThresholdRange();
    const auto targetDecibels = utils::gainToDecibels (target.getLevel().toGain());
    // Only the start moves with the target: a target 6 dB above the reference gives -24 to 0 dB,
    // and one 6 dB below gives -36 to 0 dB.
    const auto start = defaultRange.start + (targetDecibels - getReferenceTargetDecibels());
    return juce::NormalisableRange<float> (start, defaultRange.end, 0.0f, 1.0f, false);
}

utils::Level toThreshold (CompressionAmount amount, autoGain::Target target)
{
    const auto range = calculateThresholdRange (target);
    // More compression means a lower threshold. At 75 percent the proportion is 0.25, so with the
    // reference target the threshold is -30 + 0.25 × 30 = -22.5 dB.
    const auto proportion = std::clamp (1.0f - amount.getPercent() / 100.0f, 0.0f, 1.0f);
    return levelOfDecibels (range.convertFrom0to1 (proportion));
}

CompressionAmount fromThreshold (utils::Level threshold, autoGain::Target target)
{
    const auto range = calculateThresholdRange (target);
    const auto decibels = utils::gainToDecibels (threshold.toGain());
    // This inverts toThreshold: -22.5 dB on -30 to 0 gives 0.25, which is 75 percent. Thresholds
    // outside the range clamp to 0 or 100 percent.
    const auto proportion = std::clamp ((decibels - range.start) / (range.end - range.start), 0.0f, 1.0f);
    return CompressionAmount::create ((1.0f - proportion) * 100.0f).value_or (CompressionAmount {});
}

utils::Level toGain (CompressionAmount amount)
{
    // Example: 75 percent is 0.75 of the 0 to 5 dB range, a make-up gain of 3.75 dB.
    return levelOfDecibels (getMakeUpGainRange().convertFrom0to1 (proportionOf (amount)));
}

bool isEqBandGainInRange (double gain) noexcept
{
    // Far above a float's rounding of either end, far below the control's 0.1 dB step.
    constexpr double roundingDecibels = 0.001;
    // The limits are computed once: each dB bound is widened by 0.001 dB and turned into a gain
    // with 10^(dB/20).
    static const double lowest = std::pow (10.0, (minimumEqBandDecibels - roundingDecibels) / 20.0);
    static const double highest = std::pow (10.0, (maximumEqBandDecibels + roundingDecibels) / 20.0);
    return gain >= lowest && gain <= highest;
}

bool isEqBandLevelInRange (utils::Level level) noexcept
{
    return isEqBandGainInRange (static_cast<double> (level.toGain()));
}

} // namespace kalmora::enhance

//==============================================================================
kalmora::enhance::CompressionAmount
juce::VariantConverter<kalmora::enhance::CompressionAmount>::fromVar (const juce::var& v)
{
    // A value that create rejects falls back to the default-constructed amount.
    return kalmora::enhance::CompressionAmount::create (static_cast<float> (v))
        .value_or (kalmora::enhance::CompressionAmount {});
}

juce::var
juce::VariantConverter<kalmora::enhance::CompressionAmount>::toVar (const kalmora::enhance::CompressionAmount& amount)
{
    // Stored as the percent, so 75 percent is held as 75, which is the number checkPresetValues
    // tests against 0 to 100.
    return static_cast<double> (amount.getPercent());
}

kalmora::enhance::RumbleReduction
juce::VariantConverter<kalmora::enhance::RumbleReduction>::fromVar (const juce::var& v)
{
    using kalmora::enhance::RumbleReduction;
    // A stored frequency that is not in the table reads back as None.
    return RumbleReduction::fromFrequency (static_cast<float> (v)).value_or (RumbleReduction (RumbleReduction::None));
}

juce::var juce::VariantConverter<kalmora::enhance::RumbleReduction>::toVar (
    const kalmora::enhance::RumbleReduction& rumbleReduction)
{
    // Stored as the frequency: 1 for None, 60 for Low and 80 for High.
    return static_cast<double> (rumbleReduction.getFrequency());
}
