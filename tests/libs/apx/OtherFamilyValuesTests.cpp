/*
 * Tests the juce::VariantConverter mappings for mixer channel parameters, clip-safe limits and ESP
 * firmware versions, plus firmware-version text parsing. Each test builds vars with the object
 * helper and checks the decoded value against fixed numbers, including the defaults for missing or
 * non-object input.
 */
#include <apx/OtherFamilyValues.h>

#include <ada/Errors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using Converter = juce::VariantConverter<a4gmixer::ChannelParams>;

// Builds an object var from name/value pairs, for feeding fromVar.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto o = juce::var (new juce::DynamicObject());
    for (const auto& [name, value] : properties)
        o.getDynamicObject()->setProperty (name, value);
    return o;
}

TEST (ChannelParams, PanIsStoredAsASignedBytePosition)
{
    // Pan -1 to 1 is stored on the signed-byte range -128 to 127; the fractional values pin the
    // exact scaling used.
    const std::vector<std::pair<float, double>> cases {
        { 0.0f, 0.0 }, { 1.0f, 127.0 }, { -1.0f, -128.0 }, { 0.5f, 63.25 }, { -0.5f, -64.25 }
    };
    for (const auto& [pan, stored] : cases)
    {
        a4gmixer::ChannelParams params;
        params.pan = pan;
        EXPECT_DOUBLE_EQ (static_cast<double> (Converter::toVar (params)["pan"]), stored) << pan;
    }
}

TEST (ChannelParams, PanReadsBackToTwoDecimals)
{
    // Reading back rounds to two decimals: 64 gives 0.51 and 1 gives 0.01, and -128 and 127 give
    // the ends -1 and 1.
    const std::vector<std::pair<int, float>> cases { { -128, -1.0f }, { 0, 0.0f },   { 63, 0.5f }, { 64, 0.51f },
                                                     { 127, 1.0f },   { -1, -0.0f }, { 1, 0.01f } };
    for (const auto& [stored, pan] : cases)
        EXPECT_FLOAT_EQ (Converter::fromVar (object ({ { "pan", stored } })).pan, pan) << stored;
}

TEST (ChannelParams, RoundTripAndDefaults)
{
    // Mute and solo are stored as booleans.
    a4gmixer::ChannelParams params { -6.5f, 0.0f, a4gmixer::Mute::on, a4gmixer::Solo::off, a4gmixer::Mute::on };
    const auto value = Converter::toVar (params);
    EXPECT_EQ (value["mute"], juce::var (true));
    EXPECT_EQ (value["solo"], juce::var (false));
    EXPECT_EQ (Converter::fromVar (value), params);

    // An empty object and a void var both give the default parameters.
    EXPECT_EQ (Converter::fromVar (object ({})), a4gmixer::ChannelParams {});
    EXPECT_EQ (Converter::fromVar (juce::var()), a4gmixer::ChannelParams {});
}

TEST (ClipSafeParameters, DecibelsBecomeALinearLevel)
{
    using C = juce::VariantConverter<ada::ardentis4thGen::ClipSafeParameters>;
    // The dB limit becomes a linear gain: -20 dB gives 0.1 and -127 dB gives 10^(-127/20).
    EXPECT_FLOAT_EQ (C::fromVar (object ({ { "digitalGainMaxdB", -20 } })).level.toGain(), 0.1f);
    EXPECT_FLOAT_EQ (C::fromVar (object ({ { "digitalGainMaxdB", -127 } })).level.toGain(), std::pow (10.0f, -6.35f));
    // -128 dB decodes to exactly zero gain, as does a value that is not an object.
    EXPECT_EQ (C::fromVar (object ({ { "digitalGainMaxdB", -128 } })).level.toGain(), 0.0f);
    EXPECT_EQ (C::fromVar (juce::var (5)).level.toGain(), 0.0f);
}

TEST (EspSpace, FirmwareVersionFromCharacterCodes)
{
    using C = juce::VariantConverter<ada::ardentis4thGen::EspSpace>;
    juce::Array<juce::var> codes;
    // The codes carry 256 extra, so only the low byte is read. Text after the NUL is ignored, and
    // the non-numeric "x" part counts as 0.
    for (const auto c : std::string ("v1.22.x.4") + '\0' + "9")
        codes.add (static_cast<int> (c) + 256); // only the low 8 bits count

    const auto version = C::fromVar (object ({ { "firmwareVersion", codes } })).firmwareVersion;
    EXPECT_EQ (version.segment.name, "ESP32");
    EXPECT_EQ (version.parts, (std::array<std::uint16_t, 4> { 1, 22, 0, 4 }));

    // A firmwareVersion that is not an array gives an empty segment name and all-zero parts.
    const auto empty = C::fromVar (object ({ { "firmwareVersion", 3 } })).firmwareVersion;
    EXPECT_EQ (empty.segment.name, "");
    EXPECT_EQ (empty.parts, (std::array<std::uint16_t, 4> {}));
}

TEST (EspSpace, TextWithoutTerminatorLeavesTheLastPartZeroAndAFifthPartIsRefused)
{
    // The last part is taken only when a terminator follows it, so "2.3.4" keeps 4 out. A fifth
    // part throws.
    EXPECT_EQ (juce::toAdaFirmwareVersion ("2.3.4").parts, (std::array<std::uint16_t, 4> { 2, 3, 0, 0 }));
    EXPECT_THROW (juce::toAdaFirmwareVersion ("1.2.3.4.5."), ada::Exception);
}

} // namespace
