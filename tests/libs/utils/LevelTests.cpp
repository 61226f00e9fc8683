/*
 * Tests the decibel conversions and the Level and Decibels types. gainToDecibels is expected to
 * floor at -128 dB for zero, negative, NaN and tiny gains, and decibelsToGain to give exact
 * silence at or below that floor. Level is expected to hold its linear gain unclamped, compare and
 * scale like a float, and print its decibels followed by its gain. Decibels is expected to print
 * by way of its gain. Every printing test goes through the print helper, so each one exercises the
 * type's operator<< with the stream's own formatting.
 */
#include <utils/Decibels.h>
#include <utils/Level.h>

#include <juce_core/juce_core.h>

#include <testsupport/GainDecibels.h>

#include <gtest/gtest.h>

#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

namespace
{

// Sends any value through operator<< into a fresh stream, so the printed text uses default
// formatting and can be compared against a literal.
template <typename Value>
std::string print (const Value& value)
{
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

TEST (DecibelConversion, GainToDecibelsHasAFloorOfMinus128)
{
    struct Case
    {
        float gain;
        float decibels;
    };
    // Worked values: 20 * log10(10) = 20, 20 * log10(0.5) is about -6.0206, and 20 * log10(1e-6) =
    // -120; a gain of 1e-10 would be -200 dB.
    const Case cases[] = {
        { 1.0f, 0.0f },    { 10.0f, 20.0f },   { 0.5f, -6.0206f },    { 1.0e-6f, -120.0f },
        { 0.0f, -128.0f }, { -0.5f, -128.0f }, { 1.0e-10f, -128.0f }, // -200 dB is clamped
    };

    for (const auto& c : cases)
        EXPECT_NEAR (utils::gainToDecibels (c.gain), c.decibels, 1.0e-4f) << "gain " << c.gain;
}

TEST (DecibelConversion, GainToDecibelsIsTheFloatNearestTheTrueDecibels)
{
    // EXPECT_FLOAT_EQ allows a difference of four units in the last place, so each reference row
    // must convert almost exactly.
    for (const auto& row : testsupport::gainDecibelsTable)
        EXPECT_FLOAT_EQ (utils::gainToDecibels (row.gain), static_cast<float> (row.decibels)) << "gain " << row.gain;

    // A NaN gain must not turn into NaN decibels; it is expected to give the silence value.
    EXPECT_EQ (utils::gainToDecibels (std::numeric_limits<float>::quiet_NaN()), utils::silenceDecibels);
}

TEST (DecibelConversion, GainToDecibelsInDoublePrecisionIsTheTrueDecibels)
{
    for (const auto& row : testsupport::gainDecibelsTable)
        EXPECT_DOUBLE_EQ (utils::gainToDecibelsInDoublePrecision (row.gain), row.decibels) << "gain " << row.gain;
}

TEST (DecibelConversion, DecibelsToGainIsSilentAtAndBelowTheFloor)
{
    struct Case
    {
        double decibels;
        float gain;
    };
    // Worked values: 10^(-6/20) is about 0.501187, and 10^(-127.9/20) is about 4.0272e-7.
    const Case cases[] = {
        { 0.0, 1.0f },
        { 20.0, 10.0f },
        { -6.0, 0.501187f },
        { -127.9, 4.0272e-7f },
        { -128.0, 0.0f },
        { -200.0, 0.0f },
        // Within float rounding of the floor, so -128 once taken as a float.
        { -127.999999, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (utils::decibelsToGain (c.decibels), c.gain, c.gain * 1.0e-4f) << c.decibels << " dB";
}

TEST (Level, StoresTheGainUnclamped)
{
    EXPECT_EQ (utils::Level (2.5f).toGain(), 2.5f);
    EXPECT_EQ (utils::Level (-1.0f).toGain(), -1.0f);
}

TEST (Level, PrintsDecibelsThenGain)
{
    struct Case
    {
        float gain;
        const char* text;
    };
    // A negative gain prints the floor in decibels but keeps -0.5 in the parentheses, which shows
    // the stored gain itself is printed there.
    const Case cases[] = {
        { 0.5f, "-6.0206dB (0.5)" }, { 0.0f, "-128dB (0)" },        { -0.5f, "-128dB (-0.5)" },
        { 1.0f, "0dB (1)" },         { 1.0e-9f, "-128dB (1e-09)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (print (utils::Level (c.gain)), c.text);
}

TEST (Level, PrintUsesTheStreamsFormatting)
{
    std::ostringstream stream;
    // The fixed two-decimal format applies to both the decibels and the gain, so operator<< must
    // write through the caller's stream.
    stream << std::fixed << std::setprecision (2) << utils::Level (0.5f);
    EXPECT_EQ (stream.str(), "-6.02dB (0.50)");
}

TEST (Level, FromDecibelsAcceptsVarFloatAndDouble)
{
    // The second argument is the floor. A var holding the string "-6" must parse the same as the
    // number -6.
    EXPECT_NEAR (utils::Level::fromDecibels (juce::var (-6.0), -128.0f).toGain(), 0.501187f, 1.0e-6f);
    EXPECT_NEAR (utils::Level::fromDecibels (juce::var ("-6"), -128.0f).toGain(), 0.501187f, 1.0e-6f);
    EXPECT_NEAR (utils::Level::fromDecibels (-6.0f, -128.0f).toGain(), 0.501187f, 1.0e-6f);
    EXPECT_NEAR (utils::Level::fromDecibels (20.0, -128.0f).toGain(), 10.0f, 1.0e-5f);
}

TEST (Level, FromDecibelsGivesSilenceAtOrBelowTheFloor)
{
    EXPECT_EQ (utils::Level::fromDecibels (juce::var (-128.0), -128.0f).toGain(), 0.0f);
    EXPECT_EQ (utils::Level::fromDecibels (juce::var (-300), -128.0f).toGain(), 0.0f);
    // A value exactly at the floor gives silence even when the floor is -60 rather than -128,
    // while -59 dB stays audible.
    EXPECT_EQ (utils::Level::fromDecibels (-60.0, -60.0f).toGain(), 0.0f);
    EXPECT_GT (utils::Level::fromDecibels (-59.0, -60.0f).toGain(), 0.0f);
}

TEST (Level, ComparesAndScalesAsAGain)
{
    const utils::Level half (0.5f);
    EXPECT_TRUE (half == utils::Level (0.5f));
    EXPECT_TRUE (half != utils::Level (0.25f));
    EXPECT_TRUE (half > utils::Level (0.25f));
    EXPECT_TRUE (half >= utils::Level (0.5f));
    EXPECT_TRUE (half < utils::Level (1.0f));
    EXPECT_TRUE (half <= utils::Level (0.5f));
    EXPECT_FALSE (half < utils::Level (0.5f));

    EXPECT_EQ ((half * 4.0f).toGain(), 2.0f) << "not clamped";
    EXPECT_EQ (half.toGain(), 0.5f) << "operator* leaves the original alone";

    auto level = half;
    level *= 0.5f;
    EXPECT_EQ (level, utils::Level (0.25f));
}

TEST (Level, NaNComparesAsFloatsDo)
{
    const utils::Level nan (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FALSE (nan == nan);
    EXPECT_TRUE (nan != nan);
    EXPECT_FALSE (nan < utils::Level (1.0f));
    EXPECT_FALSE (nan >= utils::Level (1.0f));
}

TEST (Level, ApproximateEqualityComparesLinearGains)
{
    struct Case
    {
        float a;
        float b;
        bool equal;
    };
    // The 0.0001 tolerance applies to linear gains: 0.25 and 0.2502 differ by 0.0002, so they are
    // not equal, while 0 and 0.00005 are. Every pair is also checked in reverse, so the comparison
    // must be symmetric.
    const Case cases[] = {
        { 0.2511886f, 0.2511887f, true },
        { 0.25f, 0.2502f, false },
        { 0.0f, 0.00005f, true },
        { 1.0f, 1.0f, true },
        // Above 0 dB: gain 2 is 6 dB and must not match silence or any quieter level.
        { 2.0f, 0.0f, false },
        { 2.0f, 1.0f, false },
        { 2.0f, 2.00005f, true },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (utils::Level (c.a).isApproximatelyEqualTo (utils::Level (c.b), 0.0001f), c.equal)
            << c.a << " vs " << c.b;
        EXPECT_EQ (utils::Level (c.b).isApproximatelyEqualTo (utils::Level (c.a), 0.0001f), c.equal)
            << c.b << " vs " << c.a;
    }
}

TEST (Decibels, PrintsAfterARoundTripThroughTheGain)
{
    struct Case
    {
        double decibels;
        const char* text;
    };
    // -200 dB and -128 dB both come back as the floor with gain 0, while -6 dB keeps its value and
    // shows its gain at the default six significant digits.
    const Case cases[] = {
        { -200.0, "-128dB (0)" },
        { -6.0, "-6dB (0.501187)" },
        { 0.0, "0dB (1)" },
        { -128.0, "-128dB (0)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (print (utils::Decibels { c.decibels }), c.text);
}

} // namespace
