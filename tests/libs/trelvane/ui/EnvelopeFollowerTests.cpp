/*
 * Checks the level follower the meters use. It attacks at once and releases in a straight line in
 * decibels down to the bottom of the level range over the release time. The tests also cover a
 * wrapping millisecond counter and how a level is normalised into a range. The follower reads time
 * through a clock function it is given, so the tests set a counter and then call setLevel and
 * getEnvelope.
 */
#include <trelvane/EnvelopeFollower.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

float decibelsOf (utils::Level level)
{
    return 20.0f * std::log10 (level.toGain());
}

utils::Level levelOf (float decibels)
{
    return utils::Level (std::pow (10.0f, decibels / 20.0f));
}

/** A follower as the meter bars use it (release 1500 ms, -60 to 0 dB) on a counter the test moves. */
struct MeterFollower
{
    explicit MeterFollower (std::uint32_t startMs = 50'000)
        : now (startMs)
    {
        follower.setReleaseTime (1500);
        follower.setLevelRange ({ -60.0f, 0.0f });
    }

    std::uint32_t now;
    // The clock reads the now member through this, so moving now moves the follower's time.
    trelvane::EnvelopeFollower follower { [this] { return now; } };
};

TEST (EnvelopeFollower, AttacksAtOnceAndFallsLinearlyInDecibelsOverTheRelease)
{
    struct Step
    {
        std::uint32_t atMs;
        float pushedDecibels; // NAN: nothing pushed
        float envelopeDecibels;
    };

    // The fall always spans the release time, from wherever it starts down to -60 dB, so its rate
    // depends on the start. From 0 dB it is 60 dB over 1.5 s, or 40 dB/s. After the -10 dB push it
    // is 50 dB over 1.5 s, so 750 ms later the envelope is 25 dB lower, at -35.
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] {
        { "from 0 dB at 40 dB/s",
          { { 0, 0.0f, 0.0f },
            { 500, NAN, -20.0f },
            { 750, NAN, -30.0f },
            { 1500, NAN, -60.0f },
            { 4000, NAN, -60.0f } } },
        { "from -30 dB at 20 dB/s", { { 0, -30.0f, -30.0f }, { 750, NAN, -45.0f }, { 1500, NAN, -60.0f } } },
        { "a louder level restarts the fall",
          { { 0, 0.0f, 0.0f }, { 500, -10.0f, -10.0f }, { 1250, NAN, -35.0f }, { 2000, NAN, -60.0f } } },
        { "a quieter level leaves the fall alone",
          { { 0, 0.0f, 0.0f }, { 500, -30.0f, -20.0f }, { 750, NAN, -30.0f } } },
        { "silence never attacks", { { 0, -200.0f, -60.0f }, { 10, NAN, -60.0f } } },
        { "louder than the range holds the range end", { { 0, 6.0f, 0.0f }, { 750, NAN, -30.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MeterFollower meter;
        const auto start = meter.now;

        for (const auto& step : c.steps)
        {
            meter.now = start + step.atMs;
            if (! std::isnan (step.pushedDecibels))
                meter.follower.setLevel (step.pushedDecibels < -128.0f ? utils::Level (0.0f)
                                                                       : levelOf (step.pushedDecibels));

            EXPECT_NEAR (decibelsOf (meter.follower.getEnvelope()), step.envelopeDecibels, 1e-3f)
                << "at " << step.atMs << " ms";
        }
    }
}

TEST (EnvelopeFollower, TheFallSurvivesACounterWrap)
{
    MeterFollower meter (0xFFFFFF00u);
    meter.follower.setLevel (utils::Level (1.0f));

    // The sum wraps to 494, yet the expected -30 dB is what 750 ms of fall gives from an unwrapped
    // start.
    meter.now = 0xFFFFFF00u + 750u; // past 2^32
    EXPECT_NEAR (decibelsOf (meter.follower.getEnvelope()), -30.0f, 1e-3f);
}

TEST (EnvelopeFollower, AReleaseOfZeroFallsAtTheNextMillisecondWithoutGoingUndefined)
{
    std::uint32_t now = 1000;
    trelvane::EnvelopeFollower follower ([&] { return now; });
    follower.setLevelRange ({ -60.0f, 0.0f });

    // A follower straight from construction (release 0, range 0 to 1 dB) answers a number too.
    EXPECT_FALSE (std::isnan (trelvane::EnvelopeFollower ([&] { return now; }).getEnvelope().toGain()));

    follower.setLevel (utils::Level (0.5f));
    EXPECT_NEAR (follower.getEnvelope().toGain(), 0.5f, 1e-6f);

    // With a release of 0, the envelope reaches the bottom of the range one millisecond later: -60
    // dB is a gain of 0.001.
    now += 1;
    EXPECT_NEAR (follower.getEnvelope().toGain(), 0.001f, 1e-7f);
}

TEST (EnvelopeFollower, NormalisesLevelsTheRangesWay)
{
    const juce::NormalisableRange<float> meterRange (-60.0f, 0.0f);
    const juce::NormalisableRange<float> steppedRange (-60.0f, 0.0f, 10.0f);
    const juce::NormalisableRange<float> skewedRange (-60.0f, 0.0f, 0.0f, 2.0f);

    // Gains at or below the range bottom, including zero and negative gains, normalise to 0, and
    // gains above the range clamp to 1. The stepped range snaps -34 dB to the 10 dB step at -30,
    // giving 0.5. The skew of 2 squares the proportion, turning 0.5 into 0.25.
    const struct
    {
        float gain;
        const juce::NormalisableRange<float>& range;
        float expected;
    } cases[] {
        { 1.0f, meterRange, 1.0f },
        { 2.0f, meterRange, 1.0f },
        { 0.001f, meterRange, 0.0f },
        { 0.0f, meterRange, 0.0f },
        { -1.0f, meterRange, 0.0f },
        { 1.0e-6f, meterRange, 0.0f },
        { levelOf (-30.0f).toGain(), meterRange, 0.5f },
        { levelOf (-34.0f).toGain(), steppedRange, 0.5f },
        { levelOf (-30.0f).toGain(), skewedRange, 0.25f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (trelvane::normaliseLevel (utils::Level (c.gain), c.range), c.expected, 1e-5f)
            << "gain " << c.gain << " in " << c.range.start << ".." << c.range.end << " interval " << c.range.interval;
}

} // namespace
