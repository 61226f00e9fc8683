/*
 * Checks that each auto-gain Target variant has its decibel level and that a level maps back to
 * its variant. It also checks that levels matching no variant fall back to the default, and that a
 * variant outside the map throws.
 */
#include <autogain/Target.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace
{

using kalmora::autoGain::Target;

struct TargetCase
{
    Target::Variant variant;
    double decibels;
    float linear;
};

TEST (AutoGainTarget, EachVariantHasItsLevelAndMapsBackToItself)
{
    const TargetCase cases[] {
        { Target::defaultTarget, -18.0, 0.125893f },
        { Target::stream, -12.0, 0.251189f },
        { Target::camera, -9.0, 0.354813f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.variant));
        const auto level = Target (c.variant).getLevel();
        // Exact equality with 10^(dB/20) computed in double and cast to float; for example -18 dB
        // gives 0.125893. The NEAR check beneath pins that number independently.
        EXPECT_EQ (level.toGain(), static_cast<float> (std::pow (10.0, c.decibels * 0.05)));
        EXPECT_NEAR (level.toGain(), c.linear, 1.0e-6f);
        EXPECT_EQ (Target::fromLevel (level), c.variant);
    }
}

TEST (AutoGainTarget, DefaultsAndLevelsOfNoTarget)
{
    EXPECT_EQ (Target(), Target::defaultTarget);
    // A gain of 1.0 (0 dB) and silence match no variant, so both fall back to the default.
    EXPECT_EQ (Target::fromLevel (utils::Level (1.0f)), Target::defaultTarget);
    EXPECT_EQ (Target::fromLevel (utils::Level (0.0f)), Target::defaultTarget);

    try
    {
        (void)Target (static_cast<Target::Variant> (3)).getLevel();
        FAIL() << "a variant outside the map has a level";
    }
    catch (const std::out_of_range&)
    {
    }
}

} // namespace
