/*
 * Checks the fixed mixer layouts of both Kalmora models, role by role, as routes of mix and input
 * channel with a mono flag, and checks that unknown roles throw. Also checks how a layout treats a
 * second channel for a role that already has one. Then checks the centre pan law: mono levels are
 * cut by 3 dB going in and raised by 3 dB coming out, with −128 dB as silence, and stereo levels
 * pass unchanged. The same pan law and the level text are checked against a table of gains and
 * decibels, and against NaN. Last, spreading one strip level across the routes of a layout applies
 * the pan law only to mono strips.
 */
#include <device/DeviceConstants.h>
#include <device/Mixer.h>
#include <device/MixerLayout.h>

#include <testsupport/GainDecibels.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

namespace
{

using kalmora::MixerChannelRole;
using kalmora::MixerLayout;
using kalmora::MixerRoute;
namespace dc = kalmora::deviceConstants;
namespace mu = kalmora::mixerUtils;

struct LayoutCase
{
    MixerChannelRole::RoleVariant role;
    bool mono;
    std::vector<MixerRoute> routes; // mix/channel, in order
};

// Checks each listed role's routes and mono flag. Then it requires that getRoles returns exactly
// the listed roles in sorted order, so any extra role in the layout fails the test.
void expectLayout (const MixerLayout& layout, const std::vector<LayoutCase>& cases)
{
    std::vector<MixerChannelRole> roles;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (MixerChannelRole (c.role).getName());
        roles.push_back (c.role);
        EXPECT_EQ (layout.getRoutes (c.role), c.routes);
        EXPECT_EQ (layout.channelIsMono (c.role), c.mono);
    }

    std::ranges::sort (roles);
    EXPECT_EQ (layout.getRoles(), roles);
}

TEST (MixerLayout, KalmoraOneRolesAndRoutes)
{
    expectLayout (
        dc::getKalmoraOneMixerLayout(),
        {
            { MixerChannelRole::host, true, { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 } } },
            { MixerChannelRole::aux, true, { { 0, 1 }, { 1, 1 }, { 4, 1 }, { 5, 1 } } },
            { MixerChannelRole::loopback1, false, { { 0, 2 }, { 1, 3 }, { 2, 2 }, { 3, 3 } } },
            { MixerChannelRole::loopback2, false, { { 0, 4 }, { 1, 5 }, { 2, 4 }, { 3, 5 }, { 4, 4 }, { 5, 5 } } },
            { MixerChannelRole::showMix, false, { { 6, 6 }, { 7, 7 } } },
        });

    const auto layout = dc::getKalmoraOneMixerLayout();
    // Roles a Kalmora One lacks throw std::out_of_range from both getRoutes and channelIsMono.
    EXPECT_THROW ((void)layout.getRoutes (MixerChannelRole::guest), std::out_of_range);
    EXPECT_THROW ((void)layout.channelIsMono (MixerChannelRole::bluetooth), std::out_of_range);
}

TEST (MixerLayout, KalmoraTwoRolesAndRoutes)
{
    expectLayout (
        dc::getKalmoraTwoMixerLayout(),
        {
            { MixerChannelRole::host,
              true,
              { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 }, { 4, 0 }, { 5, 0 }, { 6, 0 }, { 7, 0 } } },
            { MixerChannelRole::guest,
              true,
              { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 3, 1 }, { 4, 1 }, { 5, 1 }, { 6, 1 }, { 7, 1 } } },
            { MixerChannelRole::aux, false, { { 0, 2 }, { 1, 3 }, { 4, 2 }, { 5, 3 }, { 6, 2 }, { 7, 3 } } },
            { MixerChannelRole::bluetooth, false, { { 0, 4 }, { 1, 5 }, { 2, 4 }, { 3, 5 }, { 6, 4 }, { 7, 5 } } },
            { MixerChannelRole::loopback1, false, { { 0, 6 }, { 1, 7 }, { 2, 6 }, { 3, 7 }, { 4, 6 }, { 5, 7 } } },
            { MixerChannelRole::loopback2,
              false,
              { { 0, 8 }, { 1, 9 }, { 2, 8 }, { 3, 9 }, { 4, 8 }, { 5, 9 }, { 6, 8 }, { 7, 9 } } },
            { MixerChannelRole::showMix, false, { { 8, 10 }, { 9, 11 } } },
        });

    EXPECT_EQ (kalmora::getFirstMixerRoute (MixerChannelRole::showMix, dc::getKalmoraTwoMixerLayout()),
               (MixerRoute { 8, 10 }));
    // Index 4 is reported as a bluetooth input and index 5 is not, although the Kalmora Two
    // bluetooth strip uses input channels 4 and 5.
    EXPECT_TRUE (kalmora::isBluetoothInputIndex (4));
    EXPECT_FALSE (kalmora::isBluetoothInputIndex (5));
}

TEST (MixerLayout, ASecondChannelForARoleIsDropped)
{
    MixerLayout layout;
    // The first aux channel is mono on input 1 and is sent to mixes 0 and 1, giving routes {0,1}
    // and {1,1}.
    layout.addInputChannel (MixerChannelRole::aux, MixerLayout::InputChannel (1)).routeToStereoMix ({ 0, 1 });
    // The stereo channel on inputs 2 and 3 is not stored. The returned reference is the first,
    // mono channel, and the routes stay as they were.
    auto& stored = layout.addInputChannel (MixerChannelRole::aux, MixerLayout::InputChannel (2, 3));

    EXPECT_TRUE (stored.isMono());
    EXPECT_EQ (layout.getRoutes (MixerChannelRole::aux), (std::vector<MixerRoute> { { 0, 1 }, { 1, 1 } }));
}

struct PanLawCase
{
    float gain;
    bool mono;
    float applied;
};

TEST (MixerLayout, CentrePanLaw)
{
    // 10^−0.15 is −3 dB, about 0.70794576, as the check at the end of this test confirms.
    const auto minus3dB = static_cast<float> (std::pow (10.0, -0.15));
    const auto minus125dB = static_cast<float> (std::pow (10.0, -125.0 * 0.05));
    // Mono 0.5 becomes 0.5 × 0.70795 = 0.35397. Mono −125 dB drops to −128 dB and so reads as
    // silence. Stereo gains pass unchanged, even at −125 dB.
    const PanLawCase cases[] {
        { 1.0f, true, minus3dB },          { 0.5f, true, 0.35397288f }, { 0.0f, true, 0.0f },
        { minus125dB, true, 0.0f },        { 1.0f, false, 1.0f },       { 0.0f, false, 0.0f },
        { minus125dB, false, minus125dB },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.gain << (c.mono ? " mono" : " stereo"));
        EXPECT_FLOAT_EQ (mu::applyCentrePanLaw (utils::Level (c.gain), c.mono).toGain(), c.applied);
    }

    EXPECT_FLOAT_EQ (minus3dB, 0.70794576f);
    // Removing the pan law raises mono −3 dB back to 1.0 and leaves stereo unchanged. Silence
    // stays silent, and a level already below −128 dB (here −130 dB) is returned as it was.
    EXPECT_FLOAT_EQ (mu::removeCentrePanLaw (utils::Level (0.70794576f), true).toGain(), 1.0f);
    EXPECT_EQ (mu::removeCentrePanLaw (utils::Level (0.70794576f), false).toGain(), 0.70794576f);
    EXPECT_EQ (mu::removeCentrePanLaw (utils::Level (0.0f), true).toGain(), 0.0f);
    // The text is the gain followed by its decibels; a zero gain shows −128dB.
    EXPECT_EQ (kalmora::levelToString (utils::Level (1.0f)), "1 (0dB)");
    EXPECT_EQ (kalmora::levelToString (utils::Level (0.0f)), "0 (-128dB)");
    const auto minus130dB = static_cast<float> (std::pow (10.0, -130.0 * 0.05));
    EXPECT_EQ (mu::removeCentrePanLaw (utils::Level (minus130dB), true).toGain(), minus130dB);
}

/** The gain of a level in decibels, as a float; silence at -128 and below. */
float gainOfDecibels (double decibels)
{
    // Exactly −128 dB counts as silence here, as do all values below it.
    return decibels > -128.0 ? static_cast<float> (std::pow (10.0, decibels / 20.0)) : 0.0f;
}

void expectGain (float actual, float expected)
{
    // Infinities and zero must match exactly, because a relative tolerance is meaningless for
    // them.
    if (std::isinf (expected) || expected == 0.0f)
        EXPECT_EQ (actual, expected);
    else // a float's decibels near 770 dB are as coarse as this
        EXPECT_NEAR (actual, expected, expected * 1.0e-5f);
}

TEST (MixerLayout, ThePanLawAndTheTextTakeEveryGainAtItsFloatDecibels)
{
    for (const auto& row : testsupport::gainDecibelsTable)
    {
        SCOPED_TRACE (row.gain);
        const auto decibels = static_cast<float> (row.decibels);

        // The expected text is built from the gain as a juce::String and from its decibels as a
        // float, not as a double.
        EXPECT_EQ (kalmora::levelToString (utils::Level (row.gain)),
                   juce::String (row.gain) + " (" + juce::String (decibels) + "dB)");

        // The mono pan law must equal the row's float decibels minus 3 dB, so rows within 3 dB of
        // −128 dB come out silent.
        expectGain (mu::applyCentrePanLaw (utils::Level (row.gain), true).toGain(), gainOfDecibels (decibels - 3.0));

        const auto removed = mu::removeCentrePanLaw (utils::Level (row.gain), true).toGain();
        // Gains at or below zero, and levels at or below −128 dB, come back unchanged from
        // removeCentrePanLaw. All other levels are raised by 3 dB.
        if (row.gain <= 0.0f || decibels <= -128.0f)
            EXPECT_EQ (removed, row.gain);
        else
            expectGain (removed, gainOfDecibels (decibels + 3.0));
    }

    const auto notANumber = std::numeric_limits<float>::quiet_NaN();
    // A NaN gain is shown with −128dB. Applying the pan law gives silence, while removing it
    // leaves NaN.
    EXPECT_EQ (kalmora::levelToString (utils::Level (notANumber)), "nan (-128dB)");
    EXPECT_EQ (mu::applyCentrePanLaw (utils::Level (notANumber), true).toGain(), 0.0f);
    EXPECT_TRUE (std::isnan (mu::removeCentrePanLaw (utils::Level (notANumber), true).toGain()));
}

TEST (MixerLayout, StripLevelsFollowTheRoutesWithThePanLawOnMonoStrips)
{
    const auto levels =
        mu::getMixerLevelsForChannelLevel (dc::getKalmoraOneMixerLayout(), MixerChannelRole::host, utils::Level (0.5f));
    ASSERT_EQ (levels.size(), 6u);
    for (std::size_t i = 0; i < levels.size(); ++i)
    {
        EXPECT_EQ (levels[i].route, (MixerRoute { static_cast<int> (i), 0 }));
        EXPECT_FLOAT_EQ (levels[i].level.toGain(), 0.35397288f);
    }

    // The Kalmora Two bluetooth strip is stereo, so each of its six routes gets exactly 0.5.
    const auto stereo = mu::getMixerLevelsForChannelLevel (dc::getKalmoraTwoMixerLayout(), MixerChannelRole::bluetooth,
                                                           utils::Level (0.5f));
    ASSERT_EQ (stereo.size(), 6u);
    for (const auto& level : stereo)
        EXPECT_EQ (level.level.toGain(), 0.5f);

    // An empty layout has no host role, so spreading a host level over it throws
    // std::out_of_range.
    EXPECT_THROW ((void)mu::getMixerLevelsForChannelLevel (MixerLayout(), MixerChannelRole::host, utils::Level (1.0f)),
                  std::out_of_range);
}

} // namespace
