// The voice-processing conversions on their own: Q8.24 compressor values, biquad designs in Q4.28 and
// the stored filter descriptions. References are computed here, in long double, from the textbook
// formulas and from the filters' frequency responses.
#include <ada/apx-device/kalmora/VoiceProcessing.h>

#include <gmock/gmock.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

using namespace ada;
using namespace ada::kalmora;
using testing::ElementsAre;

namespace
{

using Real = long double;
// A long double pi, so the reference designs carry more precision than the double-precision code
// they check.
constexpr Real pi = std::numbers::pi_v<Real>;

// Turns decibels into the linear Level that the parameters carry, rounded to float as Level holds
// it. For example, 6 dB gives about 1.995.
utils::Level gainOfDecibels (double db)
{
    return utils::Level (static_cast<float> (std::pow (10.0, db / 20.0)));
}

// Shorthand for the compressor's millisecond durations in the tables below.
DynamicsParameters::Milliseconds ms (std::int64_t count)
{
    return DynamicsParameters::Milliseconds (count);
}

//==============================================================================
// Compressor in Q8.24

TEST (CompressorFixedPoint, TheReferenceSettingIsStoredExactly)
{
    // Unity threshold, width and make-up gain are 0 dB, so each stores 0. Ratio and times are
    // scaled by 2^24: ratio 4 gives 4 × 16777216 = 67108864, attack 10 ms gives 167772160 and
    // release 100 ms gives 1677721600. The seven integers are, in order, enable, threshold, ratio,
    // width, attack, release and make-up gain.
    DynamicsParameters p;
    p.enable = true;
    p.threshold = utils::Level (1.0f);
    p.ratio = 4.0f;
    p.width = utils::Level (1.0f);
    p.attack = ms (10);
    p.release = ms (100);
    p.makeUpGain = utils::Level (1.0f);

    EXPECT_THAT (transform (p), ElementsAre (1, 0, 67108864, 0, 167772160, 1677721600, 0));
}

// One table row: a name that also becomes the generated test's name, the input parameters, and the
// seven integers expected from them.
struct ToDeviceCase
{
    const char* name;
    DynamicsParameters parameters;
    CompressorParams expected;
};

class CompressorToDevice : public testing::TestWithParam<ToDeviceCase>
{
};

// Starts from a neutral compressor with every level at unity and ratio 1, so after the change only
// the touched field differs from the baseline { 0, 0, q24 (1), 0, 0, 0, 0 }.
DynamicsParameters with (std::function<void (DynamicsParameters&)> change)
{
    DynamicsParameters p;
    p.threshold = utils::Level (1.0f);
    p.width = utils::Level (1.0f);
    p.makeUpGain = utils::Level (1.0f);
    p.ratio = 1.0f;
    change (p);
    return p;
}

// Q8.24 by truncation toward zero, constexpr so the tables can use it: q24 (1) is 16777216 and q24
// (-6.0) is -100663296.
constexpr int q24 (double value)
{
    return static_cast<int> (value * 16777216.0);
}

// Each row changes one field. A zero level has no finite decibel value and lands on INT_MIN, and a
// negative gain is treated the same way. Ratio 0.1f scales to 1677721.6 and truncates to 1677721.
// Ratio 300 and a 1000 ms release (16777216000) pass INT_MAX and saturate. A NaN ratio stores 0.
INSTANTIATE_TEST_SUITE_P (
    Cases, CompressorToDevice,
    testing::Values (ToDeviceCase { "SilentThresholdIsTheFormatsFloor",
                                    with ([] (auto& p) { p.threshold = utils::Level (0.0f); }),
                                    { 0, std::numeric_limits<int>::min(), q24 (1), 0, 0, 0, 0 } },
                     ToDeviceCase { "NegativeGainCountsAsSilence",
                                    with ([] (auto& p) { p.makeUpGain = utils::Level (-1.0f); }),
                                    { 0, 0, q24 (1), 0, 0, 0, std::numeric_limits<int>::min() } },
                     ToDeviceCase { "FractionsBelowOneStepTruncateTowardZero",
                                    with ([] (auto& p) { p.ratio = 0.1f; }),
                                    { 0, 0, 1677721, 0, 0, 0, 0 } },
                     ToDeviceCase { "RatioBeyondTheFormatSaturates",
                                    with ([] (auto& p) { p.ratio = 300.0f; }),
                                    { 0, 0, std::numeric_limits<int>::max(), 0, 0, 0, 0 } },
                     ToDeviceCase { "NaNRatioIsZero",
                                    with ([] (auto& p) { p.ratio = std::numeric_limits<float>::quiet_NaN(); }),
                                    { 0, 0, 0, 0, 0, 0, 0 } },
                     ToDeviceCase { "LongReleaseSaturates",
                                    with ([] (auto& p) { p.release = ms (1000); }),
                                    { 0, 0, q24 (1), 0, 0, std::numeric_limits<int>::max(), 0 } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Compares the whole seven-integer result, so a stray change to any other field also fails.
TEST_P (CompressorToDevice, StoresTheExpectedIntegers)
{
    EXPECT_EQ (transform (GetParam().parameters), GetParam().expected);
}

TEST (CompressorFixedPoint, DecibelValuesAreScaledFromTheirSinglePrecisionDecibels)
{
    // Spans -60 to +24 dB, below and above unity, so stored values of both signs are checked.
    for (const double db : { -60.0, -20.0, -6.0, -0.5, 3.0, 12.0, 24.0 })
    {
        const auto level = gainOfDecibels (db);
        // The reference uses the float gain that Level actually holds, not the exact decibel
        // value, so the rounding in gainOfDecibels is not counted as error.
        const Real reference = 20.0L * std::log10 (static_cast<Real> (level.toGain())) * 16777216.0L;
        // Index 1 of the stored integers is the threshold.
        const auto stored = transform (with ([&] (auto& p) { p.threshold = level; }))[1];
        // The product is formed in single precision: within a few of its 24-bit steps of the exact value.
        EXPECT_NEAR (static_cast<Real> (stored), reference, std::abs (reference) * 1.2e-7L + 1.0L) << db << " dB";
    }
}

// A read-back row: the stored integers, plus a check on the parameters they decode to, since each
// case looks at different fields.
struct FromDeviceCase
{
    const char* name;
    CompressorParams stored;
    std::function<void (const DynamicsParameters&)> check;
};

class CompressorFromDevice : public testing::TestWithParam<FromDeviceCase>
{
};

// Durations round to the nearest millisecond, with halves away from zero: 1 << 19 is 1/32 of a
// 2^24 step and reads 0 ms, while ±(1 << 23) is exactly half a millisecond and reads ±1 ms. An
// INT_MIN threshold reads back as gain 0, enable is true for any non-zero integer, and decibel
// fields come back as linear gains (-6 dB as about 0.501).
INSTANTIATE_TEST_SUITE_P (
    Cases, CompressorFromDevice,
    testing::Values (
        FromDeviceCase { "ThirtySecondOfAMillisecondRoundsToZero",
                         { 0, 0, 0, 0, 1 << 19, 0, 0 },
                         [] (const auto& p) { EXPECT_EQ (p.attack, ms (0)); } },
        FromDeviceCase { "HalfAMillisecondRoundsAwayFromZero",
                         { 0, 0, 0, 0, 1 << 23, -(1 << 23), 0 },
                         [] (const auto& p)
                         {
                             EXPECT_EQ (p.attack, ms (1));
                             EXPECT_EQ (p.release, ms (-1));
                         } },
        FromDeviceCase { "FloorOfTheFormatReadsAsSilence",
                         { 1, std::numeric_limits<int>::min(), 0, 0, 0, 0, 0 },
                         [] (const auto& p)
                         {
                             EXPECT_TRUE (p.enable);
                             EXPECT_EQ (p.threshold.toGain(), 0.0f);
                         } },
        FromDeviceCase {
            "EnableIsAnyNonZeroInteger", { 7, 0, 0, 0, 0, 0, 0 }, [] (const auto& p) { EXPECT_TRUE (p.enable); } },
        FromDeviceCase { "LevelsAndRatio",
                         { 0, q24 (-6.0), q24 (3.5), q24 (6.0), 0, 0, q24 (12.0) },
                         [] (const auto& p)
                         {
                             EXPECT_FLOAT_EQ (p.threshold.toGain(), static_cast<float> (std::pow (10.0, -6.0 / 20)));
                             EXPECT_FLOAT_EQ (p.ratio, 3.5f);
                             EXPECT_FLOAT_EQ (p.width.toGain(), static_cast<float> (std::pow (10.0, 6.0 / 20)));
                             EXPECT_FLOAT_EQ (p.makeUpGain.toGain(), static_cast<float> (std::pow (10.0, 12.0 / 20)));
                             EXPECT_EQ (p.role, DynamicsParameters::Role::compression);
                         } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_P (CompressorFromDevice, ReadsBack)
{
    // Runs the row's own checks on the parameters decoded from its integers.
    GetParam().check (transform (GetParam().stored));
}

//==============================================================================
// Biquad designs

struct Reference
{
    // Coefficients already divided by a0, so the denominator is 1 + a1 z^-1 + a2 z^-2.
    Real b0, b1, b2, a1, a2;
};

/** The textbook (cookbook) forms, with α = sin w0 / 2Q and A = sqrt of the linear gain. */
Reference textbookPeak (Real fs, Real f, Real Q, Real gain)
{
    const auto A = std::sqrt (gain);
    // The centre frequency is held at 2 Hz or above, matching the floor that the edge test below
    // shows calculatePeakCoefficients applies.
    const auto w0 = 2 * pi * std::max (f, 2.0L) / fs;
    const auto alpha = std::sin (w0) / (2 * Q);
    // The peaking form normalises by 1 + α/A, and its numerator and denominator share -2 cos w0.
    // At w0 the response is A², which is the linear gain, as the design test checks.
    const auto a0 = 1 + alpha / A;
    return { (1 + alpha * A) / a0, -2 * std::cos (w0) / a0, (1 - alpha * A) / a0, -2 * std::cos (w0) / a0,
             (1 - alpha / A) / a0 };
}

Reference textbookHighPass (Real fs, Real f, Real Q)
{
    // No 2 Hz floor here, because the edge test shows the high-pass design takes low frequencies
    // as given.
    const auto w0 = 2 * pi * f / fs;
    const auto alpha = std::sin (w0) / (2 * Q);
    const auto c = std::cos (w0);
    const auto a0 = 1 + alpha;
    // The numerator (1 + c)/2, -(1 + c), (1 + c)/2 sums to zero, so the response at DC is 0.
    return { (1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0 };
}

Reference textbookHighShelf (Real fs, Real f, Real Q, Real gain)
{
    const auto A = std::sqrt (gain);
    // Same 2 Hz floor as the peaking form.
    const auto w0 = 2 * pi * std::max (f, 2.0L) / fs;
    const auto c = std::cos (w0);
    // The cookbook's 2√A·α term, shared by b0, b2 and a0 with opposite signs in the second and
    // third.
    const auto twoRootAAlpha = 2 * std::sqrt (A) * std::sin (w0) / (2 * Q);
    // With these terms the numerator and denominator sums at DC are both 4A(1 - cos w0), so the DC
    // response is 1, and at Nyquist it is A², the linear gain.
    const auto a0 = (A + 1) - (A - 1) * c + twoRootAAlpha;
    return { A * ((A + 1) + (A - 1) * c + twoRootAAlpha) / a0, -2 * A * ((A - 1) + (A + 1) * c) / a0,
             A * ((A + 1) + (A - 1) * c - twoRootAAlpha) / a0, 2 * ((A - 1) - (A + 1) * c) / a0,
             ((A + 1) - (A - 1) * c - twoRootAAlpha) / a0 };
}

/** |H| at the angular frequency w (radians per sample). */
Real magnitude (const Biquad& c, Real w)
{
    // z1 is e^(-jw), a one-sample delay at frequency w, and z2 a two-sample delay.
    const std::complex<Real> z1 = std::polar (1.0L, -w);
    const auto z2 = z1 * z1;
    // c[0] to c[2] are b0 to b2, and c[3] and c[4] are a1 and a2 of the normalised form, so the
    // denominator's leading term is 1.
    const auto numerator = static_cast<Real> (c[0]) + static_cast<Real> (c[1]) * z1 + static_cast<Real> (c[2]) * z2;
    const auto denominator = 1.0L + static_cast<Real> (c[3]) * z1 + static_cast<Real> (c[4]) * z2;
    return std::abs (numerator / denominator);
}

// The 1e-12 absolute tolerance expects agreement near double precision. Element 5, the slot left
// after normalising, must be exactly 0.
void expectMatches (const Biquad& actual, const Reference& reference)
{
    const Real expected[] = { reference.b0, reference.b1, reference.b2, reference.a1, reference.a2 };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (static_cast<Real> (actual[i]), expected[i], 1e-12L) << "coefficient " << i;
    EXPECT_EQ (actual[5], 0.0);
}

/** What the device must be given for a reference: Q4.28 with the feedback coefficients negated. */
void expectStored (const BandCoefficients& stored, const Reference& reference)
{
    const Real expected[] = { reference.b0, reference.b1, reference.b2, -reference.a1, -reference.a2 };
    // The reference is truncated to Q4.28 as the device conversion does. The one-step tolerance
    // absorbs the double-versus-long-double difference at the cut.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR (static_cast<Real> (stored[i]), std::trunc (expected[i] * 268435456.0L), 1.0L) << "position " << i;
}

// A design case: sample rate, frequency, reciprocal quality factor and gain in decibels.
struct DesignCase
{
    double fs;
    double frequency;
    float q; // the reciprocal of the quality factor, as the device library carries it
    double gainDb;
};

class BiquadDesign : public testing::TestWithParam<DesignCase>
{
protected:
    // Takes the reciprocal in float before widening, so every use in a test sees the same rounded
    // Q: 0.70710677f gives about 1.41421.
    Real Q() const { return static_cast<Real> (1.0f / GetParam().q); }
    // Linear gain from decibels; 6 dB gives about 1.995.
    Real gain() const { return std::pow (10.0L, static_cast<Real> (GetParam().gainDb) / 20); }
    // Radians per sample: 1000 Hz at 48000 Hz gives about 0.1309.
    Real w0() const { return 2 * pi * GetParam().frequency / GetParam().fs; }
};

// Covers three sample rates, centre frequencies from 80 Hz to 15 kHz, Q from 0.5 to 4, and gains
// of both signs.
INSTANTIATE_TEST_SUITE_P (Cases, BiquadDesign,
                          testing::Values (DesignCase { 48000, 1000, 0.70710677f, 6 },
                                           DesignCase { 48000, 80, 1.4142135f, -12 },
                                           DesignCase { 44100, 8000, 0.5f, 3.5 }, DesignCase { 96000, 120, 2.0f, -3 },
                                           DesignCase { 48000, 15000, 0.25f, 9 }));

TEST_P (BiquadDesign, PeakingMatchesTheTextbookAndHasItsGainAtTheCentre)
{
    const auto& c = GetParam();
    // The double-precision design is checked against the long double formula and then against its
    // own response: the linear gain at w0 and unity at DC.
    const auto actual =
        calculatePeakCoefficients (c.fs, c.frequency, static_cast<double> (Q()), static_cast<double> (gain()));
    expectMatches (actual, textbookPeak (c.fs, c.frequency, Q(), gain()));
    EXPECT_NEAR (magnitude (actual, w0()), gain(), 1e-9L);
    EXPECT_NEAR (magnitude (actual, 0), 1.0L, 1e-9L);

    // The second half goes through the filter description and the Q4.28 path. Its reference takes
    // frequency and gain as floats, because the description is built from floats.
    const filters::Peaking filter { static_cast<float> (c.frequency), c.q, utils::Level (static_cast<float> (gain())) };
    expectStored (calculateCoefficients (FilterParameters { filter }, c.fs),
                  textbookPeak (c.fs, static_cast<float> (c.frequency), Q(), static_cast<float> (gain())));
}

TEST_P (BiquadDesign, HighPassMatchesTheCookbookFormAndPassesOnlyHighFrequencies)
{
    const auto& c = GetParam();
    const auto actual = calculateHighPassCoefficients (c.fs, c.frequency, static_cast<double> (Q()));
    expectMatches (actual, textbookHighPass (c.fs, c.frequency, Q()));
    // The cookbook high-pass gives 0 at DC, 1 at Nyquist and Q at w0.
    EXPECT_NEAR (magnitude (actual, 0), 0.0L, 1e-9L);
    EXPECT_NEAR (magnitude (actual, pi), 1.0L, 1e-9L);
    EXPECT_NEAR (magnitude (actual, w0()), Q(), 1e-6L);

    // A high-pass description has only frequency and q.
    const filters::HighPass filter { static_cast<float> (c.frequency), c.q };
    expectStored (calculateCoefficients (FilterParameters { filter }, c.fs),
                  textbookHighPass (c.fs, static_cast<float> (c.frequency), Q()));
}

TEST_P (BiquadDesign, HighShelfMatchesTheTextbookAndReachesItsGainAtNyquist)
{
    const auto& c = GetParam();
    const auto actual =
        calculateHighShelfCoefficients (c.fs, c.frequency, static_cast<double> (Q()), static_cast<double> (gain()));
    expectMatches (actual, textbookHighShelf (c.fs, c.frequency, Q(), gain()));
    EXPECT_NEAR (magnitude (actual, 0), 1.0L, 1e-9L);
    // The shelf leaves DC at unity and reaches the full linear gain at Nyquist.
    EXPECT_NEAR (magnitude (actual, pi), gain(), 1e-9L);

    const filters::HighShelf filter { static_cast<float> (c.frequency), c.q,
                                      utils::Level (static_cast<float> (gain())) };
    expectStored (calculateCoefficients (FilterParameters { filter }, c.fs),
                  textbookHighShelf (c.fs, static_cast<float> (c.frequency), Q(), static_cast<float> (gain())));
}

TEST (BiquadDesignEdges, PeakingAndShelvingStopAtTwoHertzButHighPassDoesNot)
{
    // 0.5 Hz and 2 Hz give identical peaking coefficients, and 1 Hz and 2 Hz identical shelves,
    // because both designs raise the frequency to 2 Hz. The high-pass line shows 1 Hz is taken as
    // given there.
    EXPECT_EQ (calculatePeakCoefficients (48000, 0.5, 0.7, 2.0), calculatePeakCoefficients (48000, 2.0, 0.7, 2.0));
    EXPECT_EQ (calculateHighShelfCoefficients (48000, 1.0, 0.7, 2.0),
               calculateHighShelfCoefficients (48000, 2.0, 0.7, 2.0));
    EXPECT_NE (calculateHighPassCoefficients (48000, 1.0, 0.7), calculateHighPassCoefficients (48000, 2.0, 0.7));
}

TEST (BiquadDesignEdges, TheFlatFilterPassesEverythingUnchanged)
{
    const auto stored = calculateCoefficients (FilterParameters { flatFilter() }, 48000);
    // b0 is 1.0, which is 1 << 28 in Q4.28, allowed one step for truncation.
    EXPECT_NEAR (stored[0], 1 << 28, 1);
    EXPECT_EQ (stored[1], -stored[3]) << "b1 = a1, stored as b1 and -a1";
    EXPECT_EQ (stored[2], -stored[4]) << "b2 = a2";
}

TEST (BiquadDesignEdges, NormaliseDividesByA0AndGivesZerosForAZeroA0)
{
    // With the layout b0, b1, b2, a0, a1, a2, the other five values are divided by a0 = 2 and the
    // slot after a2 becomes 0 (4/2 = 2 through 10/2 = 5). A zero a0 gives all zeros rather than
    // infinities.
    EXPECT_THAT (normalise ({ 2, 4, 6, 2, 8, 10 }), ElementsAre (1, 2, 3, 4, 5, 0));
    EXPECT_THAT (normalise ({ 2, 4, 6, 0, 8, 10 }), ElementsAre (0, 0, 0, 0, 0, 0));
}

TEST (BiquadDesignEdges, Q4_28TruncatesTowardZeroNegatesFeedbackAndSaturates)
{
    // 1.0 becomes 1 << 28 and -1.5 becomes -(3 << 27). The feedback values are negated: a1 = -1.75
    // becomes 1.75 = 7 << 26, and a2 = 0.5 becomes -(1 << 27). Only five values come out.
    EXPECT_THAT (convertToFixedPoint ({ 1.0, -1.5, 0.25, -1.75, 0.5, 0 }),
                 ElementsAre (1 << 28, -(3 << 27), 1 << 26, 7 << 26, -(1 << 27)));
    // 0.99 of a step truncates to 0 and -1.99 steps to -1, toward zero rather than down.
    EXPECT_EQ (convertCoefficientFromFloatingToFixedPoint (BiquadCoefficientId::b0, 1.0 / 268435456.0 * 0.99), 0);
    EXPECT_EQ (convertCoefficientFromFloatingToFixedPoint (BiquadCoefficientId::b1, -1.0 / 268435456.0 * 1.99), -1);
    // 9.0 is outside the Q4.28 range, so as b0 it saturates high; as a1 it is negated first and so
    // saturates low.
    EXPECT_EQ (convertCoefficientFromFloatingToFixedPoint (BiquadCoefficientId::b0, 9.0),
               std::numeric_limits<int>::max());
    EXPECT_EQ (convertCoefficientFromFloatingToFixedPoint (BiquadCoefficientId::a1, 9.0),
               std::numeric_limits<int>::min());
    // NaN stores 0 rather than either limit.
    EXPECT_EQ (convertCoefficientFromFloatingToFixedPoint (BiquadCoefficientId::b2, std::nan ("")), 0);
}

//==============================================================================
// Stored filter descriptions and structured values

TEST (FilterDescription, FieldsAreScaledBy32768)
{
    // 0.5 × 32768 = 16384. The fraction of 1000.7f × 32768 is dropped, and -0.00002 × 32768 ≈
    // -0.66 truncates to 0.
    EXPECT_EQ (toQ15 (0.5f), 16384);
    EXPECT_EQ (toQ15 (1000.7f), static_cast<int> (1000.7f * 32768.0f));
    EXPECT_EQ (toQ15 (-0.00002f), 0);
    // Gains are stored as decibels in units of 1/32768. Unity is 0; zero gain is the floor
    // -4194304 (-128 × 32768), which reads back as 0; and 6 × 32768 reads back as 10^(6/20) =
    // 10^0.3.
    EXPECT_EQ (gainToQ15 (utils::Level (1.0f)), 0);
    EXPECT_EQ (gainToQ15 (utils::Level (0.0f)), -4194304);
    EXPECT_FLOAT_EQ (fromQ15 (16384), 0.5f);
    EXPECT_EQ (gainFromQ15 (-4194304).toGain(), 0.0f);
    EXPECT_FLOAT_EQ (gainFromQ15 (6 * 32768).toGain(), static_cast<float> (std::pow (10.0, 0.3)));
}

juce::var parse (const char* json)
{
    // Parses JSON text into a var for the fromVar checks below.
    return juce::JSON::parse (json);
}

TEST (StructuredValues, CompressorObjectHasSevenKeysAndMissingOnesReadZero)
{
    const CompressorParams params { 1, 2, 3, 4, 5, 6, 7 };
    // toVar writes the seven fields under these names in struct order. fromVar reads missing keys
    // as 0 and keeps a negative value as given.
    const auto v = juce::VariantConverter<CompressorParams>::toVar (params);
    EXPECT_EQ (
        juce::JSON::toString (v, true),
        R"({"enable": 1, "threshold": 2, "ratio": 3, "width": 4, "attackMs": 5, "releaseMs": 6, "makeUpGain": 7})");
    EXPECT_EQ (juce::VariantConverter<CompressorParams>::fromVar (v), params);
    EXPECT_THAT (juce::VariantConverter<CompressorParams>::fromVar (parse (R"({"ratio": -9})")),
                 ElementsAre (0, 0, -9, 0, 0, 0, 0));
}

TEST (StructuredValues, CoefficientsAreOneFlatArrayBandByBand)
{
    // Band b, position p gets 5b + p - 7, so each value shows its place: flat index 5 is band 1,
    // position 0, and holds -2.
    FilterCoefficients<3> bands {};
    for (int i = 0; i < 15; ++i)
        bands[static_cast<std::size_t> (i / 5)][static_cast<std::size_t> (i % 5)] = i - 7;
    const auto v = juce::VariantConverter<FilterCoefficients<3>>::toVar (bands);
    // Three bands of five coefficients, 15 entries in one array.
    EXPECT_EQ (v["filterCoefficients"].size(), 15);
    EXPECT_EQ (static_cast<int> (v["filterCoefficients"][5]), -2);
    EXPECT_EQ (juce::VariantConverter<FilterCoefficients<3>>::fromVar (v), bands);

    // Six values for two bands fill band 0 and the first slot of band 1; the remaining slots read
    // 0.
    const auto partial = juce::VariantConverter<FilterCoefficients<2>>::fromVar (
        parse (R"({"filterCoefficients": [1, 2, 3, 4, 5, 6]})"));
    EXPECT_THAT (partial[0], ElementsAre (1, 2, 3, 4, 5));
    EXPECT_THAT (partial[1], ElementsAre (6, 0, 0, 0, 0));
}

TEST (StructuredValues, FiltersRoundTripThroughTheirStoredForm)
{
    // One filter of each kind, with gains above and below unity where a gain exists.
    const FilterParameters filters[] = {
        filters::Peaking { 1000.0f, 0.5f, utils::Level (2.0f) },
        filters::HighPass { 80.0f, 1.4142135f },
        filters::HighShelf { 8000.0f, 0.70710677f, utils::Level (0.5f) },
    };
    for (const auto& filter : filters)
    {
        const auto v = juce::VariantConverter<FilterParameters>::toVar (filter);
        // The "type" key holds the variant's alternative index.
        EXPECT_EQ (static_cast<int> (v["type"]), static_cast<int> (filter.index()));
        const auto back = juce::VariantConverter<FilterParameters>::fromVar (v);
        ASSERT_EQ (back.index(), filter.index());
        std::visit (
            [&] (const auto& original)
            {
                // Reads the same alternative back. Frequency and q pass through Q15, hence the
                // 1/32768 tolerances.
                const auto& read = std::get<std::decay_t<decltype (original)>> (back);
                EXPECT_NEAR (read.frequency, original.frequency, 1.0 / 32768);
                EXPECT_NEAR (read.q, original.q, 1.0 / 32768);
            },
            filter);
        if (const auto level = getLevel (filter))
        {
            // The gain passes through decibels in Q15, so it is compared with a looser tolerance.
            EXPECT_NEAR (getLevel (back)->toGain(), level->toGain(), 1e-4);
        }
    }
    // toVar writes no "gain" key for a high-pass filter.
    EXPECT_FALSE (juce::VariantConverter<FilterParameters>::toVar (filters[1]).hasProperty ("gain"))
        << "a high-pass filter leaves the stored gain alone";
}

TEST (StructuredValues, AnUnknownTypeReadsAsTheFlatFilter)
{
    // Type 7 matches no alternative, so the object reads as flatFilter(), a Peaking filter, and
    // the given frequency is ignored.
    const auto read =
        juce::VariantConverter<FilterParameters>::fromVar (parse (R"({"type": 7, "frequency": 32768000})"));
    ASSERT_TRUE (std::holds_alternative<filters::Peaking> (read));
    EXPECT_EQ (std::get<filters::Peaking> (read), flatFilter());
}

} // namespace
