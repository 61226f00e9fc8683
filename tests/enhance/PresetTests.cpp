/*
 * Tests the built-in enhance presets and the value types around them. They check the preset table
 * and lookup both by index and by value, and the fallback used for a device's preset index. They
 * also check the default band filters, the mapping of a compression amount to compressor settings
 * for each auto-gain target, and how an amount and a rumble-reduction option are stored as a tree
 * value. The helpers at the top turn a compact row of decibels and shapes into the exact gains and
 * filter variants the presets must hold.
 */
#include <enhance/Preset.h>

#include <utils/Decibels.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <variant>

namespace
{

using namespace kalmora::enhance;
using kalmora::autoGain::Target;

enum class Shape
{
    peaking,
    highShelf
};

struct BandRow
{
    Shape shape;
    float frequency;
    float q;
    double decibels;
};

struct PresetRow
{
    int index;
    const char* name;
    float highPass;
    float compression;
    BandRow bands[3];
};

// The result is rounded to float exactly as a stored gain would be, so it can be compared with
// EXPECT_EQ. For example, 2.5 dB gives 10^0.125, about 1.334.
float gainOf (double decibels)
{
    return static_cast<float> (std::pow (10.0, decibels / 20.0));
}

// value() throws if create refuses the percent (create(100.5) gives no value), so every table here
// must keep to amounts create accepts.
CompressionAmount amount (float percent)
{
    return CompressionAmount::create (percent).value();
}

// The ASSERT_TRUE calls leave only this helper when the filter kind is wrong. The calling loop
// then goes on to check the next band and preset.
void expectBand (const ada::FilterParameters& band, const BandRow& row)
{
    if (row.shape == Shape::peaking)
    {
        ASSERT_TRUE (std::holds_alternative<ada::filters::Peaking> (band));
        const auto& peaking = std::get<ada::filters::Peaking> (band);
        EXPECT_EQ (peaking.frequency, row.frequency);
        EXPECT_EQ (peaking.q, row.q);
        // The gain is compared exactly, so the preset must hold the same float that gainOf
        // produces from the decibels in the row.
        EXPECT_EQ (peaking.gain.toGain(), gainOf (row.decibels));
    }
    else
    {
        ASSERT_TRUE (std::holds_alternative<ada::filters::HighShelf> (band));
        const auto& shelf = std::get<ada::filters::HighShelf> (band);
        EXPECT_EQ (shelf.frequency, row.frequency);
        EXPECT_EQ (shelf.q, row.q);
        EXPECT_EQ (shelf.gain.toGain(), gainOf (row.decibels));
    }
}

TEST (EnhancePresets, TheFourBuiltInPresetsInTableOrder)
{
    const PresetRow rows[] {
        { 0,
          "Radio",
          60.0f,
          75.0f,
          { { Shape::peaking, 100.0f, 1.0f, 2.5 },
            { Shape::peaking, 1000.0f, 1.5f, -1.5 },
            { Shape::highShelf, 6000.0f, 1.15f, 1.5 } } },
        { 1,
          "Clean",
          80.0f,
          75.0f,
          { { Shape::peaking, 135.0f, 0.6f, -2.0 },
            { Shape::peaking, 2000.0f, 0.6f, 2.0 },
            { Shape::peaking, 7000.0f, 1.2f, 2.0 } } },
        { 2,
          "Warm",
          80.0f,
          75.0f,
          { { Shape::peaking, 135.0f, 0.8f, -1.0 },
            { Shape::peaking, 450.0f, 0.7f, 2.5 },
            { Shape::peaking, 2500.0f, 0.5f, -1.0 } } },
        { 3,
          "Bright",
          80.0f,
          75.0f,
          { { Shape::peaking, 500.0f, 0.6f, -2.0 },
            { Shape::peaking, 2000.0f, 0.6f, 3.0 },
            { Shape::peaking, 11000.0f, 1.0f, 3.0 } } },
    };

    // Both sizes must match, so no preset in the table escapes the loop below.
    ASSERT_EQ (getPresets().size(), std::size (rows));
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto preset = findPresetAt (row.index);
        ASSERT_TRUE (preset.has_value());
        EXPECT_EQ (preset->name, juce::String (row.name));
        EXPECT_EQ (preset->highPassFrequency, row.highPass);
        EXPECT_EQ (preset->compressionAmount.getPercent(), row.compression);
        for (std::size_t band = 0; band < 3; ++band)
            expectBand (preset->bands[band], row.bands[band]);

        // indexOf finds a preset by its whole value, so each built-in preset must map back to its
        // own index.
        EXPECT_EQ (indexOf (*preset), row.index);
    }
}

TEST (EnhancePresets, LookUpByIndexAndByValue)
{
    // Only 0 to 3 name a preset; an index on either side gives no value.
    EXPECT_FALSE (findPresetAt (-1).has_value());
    EXPECT_FALSE (findPresetAt (4).has_value());

    auto warm = buildWarmPreset();
    EXPECT_EQ (indexOf (warm), 2);
    // Raising Warm's mid band from 2.5 to 2.6 dB is enough to make the value match no preset.
    std::get<ada::filters::Peaking> (warm.bands[1]).gain = utils::Level (gainOf (2.6));
    EXPECT_FALSE (indexOf (warm).has_value());

    // The band's filter kind counts, not only its numbers.
    auto radio = buildRadioPreset();
    const auto shelf = std::get<ada::filters::HighShelf> (radio.bands[2]);
    radio.bands[2] = ada::filters::Peaking { shelf.frequency, shelf.q, shelf.gain };
    EXPECT_FALSE (indexOf (radio).has_value());

    // A default-built preset has 0% compression, and each of its bands is the same peaking filter
    // at 1 Hz with unity gain.
    const Preset empty;
    EXPECT_EQ (empty.compressionAmount.getPercent(), 0.0f);
    for (const auto& band : empty.bands)
        EXPECT_EQ (band, (ada::FilterParameters { ada::filters::Peaking { 1.0f, 0.70710677f, utils::Level (1.0f) } }));
}

// The device may report any number as its DSP preset index: only 0 to 3 name a preset.
TEST (EnhancePresets, ADeviceIndexThatNamesNoPresetFallsBackToTheFirst)
{
    struct Case
    {
        std::optional<int> reported;
        int index;
        const char* name;
    };

    // No value, 4, 255 and -1 all fall back to index 0; 0 and 3 are kept as they are.
    const Case cases[] {
        { std::nullopt, 0, "Radio" }, { 0, 0, "Radio" },  { 3, 3, "Bright" }, { 4, 0, "Radio" },
        { 255, 0, "Radio" },          { -1, 0, "Radio" },
    };

    for (const auto& c : cases)
    {
        // A missing index is traced as -1000, a value no case uses.
        SCOPED_TRACE (c.reported.value_or (-1000));
        const auto chosen = presetForDeviceIndex (c.reported);
        EXPECT_EQ (chosen.index, c.index);
        EXPECT_EQ (chosen.preset.name, juce::String (c.name));
    }
}

TEST (EnhancePresets, DefaultBandFilters)
{
    struct Case
    {
        int band;
        float frequency;
        float q;
    };

    // Bands 3 and -1 name no EqBand, and they get the same 1 Hz unity-gain peaking filter as a
    // default preset.
    const Case cases[] { { 0, 130.0f, 0.5f },
                         { 1, 1500.0f, 1.0f },
                         { 2, 6000.0f, 1.0f },
                         { 3, 1.0f, 0.70710677f },
                         { -1, 1.0f, 0.70710677f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.band);
        EXPECT_EQ (getDefaultFilterParameters (static_cast<EqBand> (c.band)),
                   (ada::FilterParameters { ada::filters::Peaking { c.frequency, c.q, utils::Level (1.0f) } }));
    }

    EXPECT_EQ (getDefaultBassFilter(), getDefaultFilterParameters (EqBand::bass));
    EXPECT_EQ (getDefaultMidFilter(), getDefaultFilterParameters (EqBand::mid));
    EXPECT_EQ (getDefaultTrebleFilter(), getDefaultFilterParameters (EqBand::treble));
}

TEST (CompressionMapping, ThresholdAndMakeUpGainForEachTarget)
{
    struct Case
    {
        float amount;
        Target::Variant target;
        float thresholdDecibels;
        float makeUpDecibels;
    };

    // The threshold runs linearly from 0 dB at 0% down to -30 dB (default), -24 dB (stream) or -21
    // dB (camera) at 100%. The make-up gain is 5 dB times the fraction whatever the target. For
    // example, 75% at camera gives 0.75 × -21 = -15.75 dB threshold and 0.75 × 5 = 3.75 dB
    // make-up.
    const Case cases[] {
        { 0.0f, Target::defaultTarget, 0.0f, 0.0f },
        { 0.0f, Target::stream, 0.0f, 0.0f },
        { 0.0f, Target::camera, 0.0f, 0.0f },
        { 50.0f, Target::defaultTarget, -15.0f, 2.5f },
        { 50.0f, Target::stream, -12.0f, 2.5f },
        { 50.0f, Target::camera, -10.5f, 2.5f },
        { 75.0f, Target::defaultTarget, -22.5f, 3.75f },
        { 75.0f, Target::stream, -18.0f, 3.75f },
        { 75.0f, Target::camera, -15.75f, 3.75f },
        { 100.0f, Target::defaultTarget, -30.0f, 5.0f },
        { 100.0f, Target::stream, -24.0f, 5.0f },
        { 100.0f, Target::camera, -21.0f, 5.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.amount << "% at target " << c.target);
        const auto parameters = amount (c.amount).toDynamicsParameters (c.target);
        EXPECT_NEAR (utils::gainToDecibels (parameters.threshold.toGain()), c.thresholdDecibels, 1.0e-4f);
        EXPECT_NEAR (utils::gainToDecibels (parameters.makeUpGain.toGain()), c.makeUpDecibels, 1.0e-4f);
        // The free functions toThreshold and toGain must give exactly the fields that
        // toDynamicsParameters builds.
        EXPECT_EQ (parameters.threshold, toThreshold (amount (c.amount), c.target));
        EXPECT_EQ (parameters.makeUpGain, toGain (amount (c.amount)));
        // Mapping the settings back must recover the percent within 0.001 for every target.
        EXPECT_NEAR (CompressionAmount::fromDynamicsParameters (parameters, c.target).getPercent(), c.amount, 1.0e-3f);

        // These fields do not depend on the amount or the target.
        EXPECT_EQ (parameters.role, ada::DynamicsParameters::Role::compression);
        EXPECT_TRUE (parameters.enable);
        EXPECT_EQ (parameters.ratio, 4.0f);
        EXPECT_EQ (parameters.width.toGain(), gainOf (3.0));
        EXPECT_EQ (parameters.attack, ada::DynamicsParameters::Milliseconds (10));
        EXPECT_EQ (parameters.release, ada::DynamicsParameters::Milliseconds (30));
    }

    // At 0% the threshold is exactly unity gain, with no rounding left over from the decibel
    // conversion.
    EXPECT_EQ (toThreshold (amount (0.0f), Target::camera).toGain(), 1.0f);

    const auto streamRange = calculateThresholdRange (Target::stream);
    EXPECT_NEAR (streamRange.start, -24.0f, 1.0e-4f);
    EXPECT_EQ (streamRange.end, 0.0f);
}

TEST (CompressionMapping, ThresholdsOutsideTheRangeClampTheAmount)
{
    // A threshold above the range top (+2 dB) clamps to 0%. A gain of 0 and -40 dB, which lies
    // below camera's -21 dB floor, both clamp to 100%.
    EXPECT_EQ (fromThreshold (utils::Level (gainOf (2.0)), Target::defaultTarget).getPercent(), 0.0f);
    EXPECT_EQ (fromThreshold (utils::Level (0.0f), Target::defaultTarget).getPercent(), 100.0f);
    EXPECT_EQ (fromThreshold (utils::Level (gainOf (-40.0)), Target::camera).getPercent(), 100.0f);
}

TEST (CompressionAmountInTheTree, StoredAsDoubleAndOutOfRangeReadsAsZero)
{
    using Converter = juce::VariantConverter<CompressionAmount>;
    // The tree holds the percent as a double, so 62.5 comes back exactly.
    EXPECT_TRUE (Converter::toVar (amount (62.5f)).isDouble());
    EXPECT_EQ (static_cast<double> (Converter::toVar (amount (62.5f))), 62.5);

    struct Case
    {
        juce::var stored;
        float read;
    };

    // Anything above 100, below 0 or void reads as 0%, not as a clamped value: 120 gives 0, not
    // 100.
    const Case cases[] { { 100.0, 100.0f }, { 0.0, 0.0f },  { 33.25, 33.25f },
                         { 120.0, 0.0f },   { -5.0, 0.0f }, { juce::var(), 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored.toString());
        EXPECT_EQ (Converter::fromVar (c.stored).getPercent(), c.read);
    }

    EXPECT_FALSE (CompressionAmount::create (100.5f).has_value());
}

TEST (RumbleReductionOptions, FrequenciesNamesAndTitles)
{
    struct Case
    {
        RumbleReduction::Option option;
        int value;
        float frequency;
        const char* name;
        const char* title;
    };

    // The option's value is its position (0, 1, 2), and its frequency is 1, 60 or 80 Hz. None is
    // the 1 Hz entry.
    const Case cases[] {
        { RumbleReduction::None, 0, 1.0f, "None", "No Rumble Reduction" },
        { RumbleReduction::Low, 1, 60.0f, "Low", "Low Rumble Reduction" },
        { RumbleReduction::High, 2, 80.0f, "High", "High Rumble Reduction" },
    };

    ASSERT_EQ (RumbleReduction::options.size(), std::size (cases));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const RumbleReduction option (c.option);
        EXPECT_EQ (static_cast<int> (c.option), c.value);
        EXPECT_EQ (option.getFrequency(), c.frequency);
        EXPECT_EQ (static_cast<float> (option), c.frequency);
        EXPECT_EQ (option.getName(), juce::String (c.name));
        EXPECT_EQ (option.getTitle(), juce::String (c.title));
        // fromFrequency matches only an exact option frequency, so each option round-trips through
        // its own frequency.
        EXPECT_EQ (RumbleReduction::fromFrequency (c.frequency), option);

        using Converter = juce::VariantConverter<RumbleReduction>;
        // The tree stores the option as its frequency, written as a double.
        EXPECT_EQ (static_cast<double> (Converter::toVar (option)), static_cast<double> (c.frequency));
        EXPECT_EQ (Converter::fromVar (Converter::toVar (option)), option);
    }

    // A frequency that is no option's, such as 59.9 Hz next to Low's 60 Hz, gives no option from
    // fromFrequency, yet it reads from the tree as None.
    for (const auto frequency : { 0.0f, 59.9f, 70.0f })
    {
        SCOPED_TRACE (frequency);
        EXPECT_FALSE (RumbleReduction::fromFrequency (frequency).has_value());
        EXPECT_EQ (juce::VariantConverter<RumbleReduction>::fromVar (frequency),
                   RumbleReduction (RumbleReduction::None));
    }

    // A value outside the three options has empty names, and getFrequency throws std::out_of_range
    // instead of returning a frequency.
    const RumbleReduction outside (static_cast<RumbleReduction::Option> (7));
    EXPECT_TRUE (outside.getName().isEmpty());
    EXPECT_TRUE (outside.getTitle().isEmpty());
    EXPECT_THROW (outside.getFrequency(), std::out_of_range);
}

} // namespace
