/*
 * Checks the mixer solver's free functions. It covers the stereo coefficients each input gets from
 * its level and pan, the rules by which mute and solo calls on a mix set each input's effective
 * mute, and the conversion of a channel to and from a var with pan stored as a device byte. Worked
 * tables pin exact values. A seeded random test then drives long mute/solo sequences and checks
 * the rules, and the pan law's power, symmetry, monotonicity and clamping, without using fixed
 * answers. The helpers build inputs with only level and pan set, and flatten effective mutes into
 * 0/1 lists for comparison.
 */
#include <ada/other-family/MixerSolver.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{

using a4gmixer::ChannelParams;
using a4gmixer::Mute;
using a4gmixer::Solo;
using Mix = std::vector<ChannelParams>;

// Every other field keeps its ChannelParams default. The first mute/solo expectations show that
// these defaults leave an input unmuted and unsoloed.
ChannelParams input (float levelDb = 0.0f, float pan = 0.0f)
{
    ChannelParams params;
    params.levelDb = levelDb;
    params.pan = pan;
    return params;
}

// Maps each input's effective mute to 1 when on and 0 otherwise, in mix order, so the state of a
// whole mix compares as one vector.
std::vector<int> effectiveMutes (const Mix& mix)
{
    std::vector<int> mutes;
    for (const auto& params : mix)
        mutes.push_back (params.effectiveMute == Mute::on ? 1 : 0);
    return mutes;
}

// One row of the pan-law table: a pan position and the left and right coefficients expected at 0
// dB, where the gain is 1.
struct PanCase
{
    float pan;
    float left;
    float right;
};

TEST (MixerSolverTest, TheSinePanLawGivesTheTablesCoefficientsAndHoldsBeyondTheEnds)
{
    // The rows follow left = cos((pan + 1)·π/4) and right = sin((pan + 1)·π/4). At pan −0.5 the
    // angle is π/8, giving 0.9238795 and 0.38268346, and at centre both are √½. Pans −3 and 2 must
    // give the same pair as −1 and 1, so positions past the ends are clamped.
    const PanCase cases[] = {
        { -3.0f, 1.0f, 0.0f },         { -1.0f, 1.0f, 0.0f },        { -0.5f, 0.9238795f, 0.38268346f },
        { 0.0f, 0.70710677f, 0.70710677f }, { 0.5f, 0.38268346f, 0.9238795f }, { 1.0f, 0.0f, 1.0f },
        { 2.0f, 0.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pan);
        const auto coefficients = a4gmixer::solveChannelCoefficients (input (0.0f, c.pan));
        // A tolerance of 1e-7 is about one float step near 1, so the solver must match the table
        // almost exactly.
        EXPECT_NEAR (coefficients.left, c.left, 1e-7f);
        EXPECT_NEAR (coefficients.right, c.right, 1e-7f);
    }
}

TEST (MixerSolverTest, SilenceIsAnEffectiveMuteOrALevelBelowMinus128)
{
    // The level and the off-centre pan would both be audible, so only the effective mute can
    // explain the all-zero result.
    auto muted = input (12.0f, 0.3f);
    muted.effectiveMute = Mute::on;
    EXPECT_EQ (a4gmixer::solveChannelCoefficients (muted), a4gmixer::StereoChannelCoefficients {});

    // -128 dB is the floor the device shows as silence, but it still solves to a tiny gain.
    const auto floor = a4gmixer::solveChannelCoefficients (input (-128.0f, -1.0f));
    // 10^(−128/20) = 10^−6.4 ≈ 3.98e−7, and pan −1 puts all of it on the left.
    EXPECT_NEAR (floor.left, 3.98e-7f, 0.01e-7f);
    EXPECT_EQ (floor.right, 0.0f);

    // Half a decibel under the floor gives zero coefficients, and so does a NaN level.
    EXPECT_EQ (a4gmixer::solveChannelCoefficients (input (-128.5f)), a4gmixer::StereoChannelCoefficients {});
    EXPECT_EQ (a4gmixer::solveChannelCoefficients (input (std::numeric_limits<float>::quiet_NaN())),
               a4gmixer::StereoChannelCoefficients {});
}

TEST (MixerSolverTest, EmptyMixesHaveNoSoloAndNoCoefficients)
{
    EXPECT_FALSE (a4gmixer::isSoloActive ({}));
    EXPECT_TRUE (a4gmixer::solveMixCoefficients ({}).empty());
}

TEST (MixerSolverTest, MuteAndSoloSequencesGiveTheEffectiveMutesInOrder)
{
    // Three default inputs, all unmuted and unsoloed, so each expectation below shows only what
    // the calls before it changed.
    const Mix three (3, input());

    // A mute changes that input alone.
    const auto mutedOne = a4gmixer::withMuteApplied (three, 1, Mute::on);
    EXPECT_EQ (effectiveMutes (mutedOne), (std::vector { 0, 1, 0 }));
    // The stored mute is set as well as the effective one. Stored mute and solo stay separate from
    // the effective result, which the later steps depend on.
    EXPECT_EQ (mutedOne[1].mute, Mute::on);

    // Soloing input 0 silences every unsoloed input: 1 stays muted and 2 becomes muted. A second
    // solo on 2 makes it audible again, while 1 stays silent through its own mute. Unsoloing 0
    // leaves 2 as the only solo, so 0 is now silenced.
    auto mix = a4gmixer::withSoloApplied (three, 0, Solo::on);
    EXPECT_EQ (effectiveMutes (mix), (std::vector { 0, 1, 1 }));
    mix = a4gmixer::withSoloApplied (mix, 2, Solo::on);
    EXPECT_EQ (effectiveMutes (mix), (std::vector { 0, 1, 0 }));
    mix = a4gmixer::withSoloApplied (mix, 0, Solo::off);
    EXPECT_EQ (effectiveMutes (mix), (std::vector { 1, 1, 0 }));

    // Unmuting an input that another's solo silences leaves it silent.
    mix = a4gmixer::withMuteApplied (mix, 1, Mute::off);
    EXPECT_EQ (effectiveMutes (mix), (std::vector { 1, 1, 0 }));

    // Once 2 is unsoloed no solo is left, so only stored mutes count: 0 was muted just before, and
    // 1 was unmuted earlier.
    mix = a4gmixer::withMuteApplied (mix, 0, Mute::on);
    mix = a4gmixer::withSoloApplied (mix, 2, Solo::off);
    EXPECT_EQ (effectiveMutes (mix), (std::vector { 1, 0, 0 }));

    // Soloing a muted input makes it audible; muting it again silences it.
    mix = a4gmixer::withSoloApplied (mix, 0, Solo::on);
    // 0's solo outweighs its own mute, and inputs 1 and 2 are silenced by that solo.
    EXPECT_EQ (effectiveMutes (mix), (std::vector { 0, 1, 1 }));
    mix = a4gmixer::withMuteApplied (mix, 0, Mute::on);
    EXPECT_EQ (effectiveMutes (mix), (std::vector { 1, 1, 1 }));
}

TEST (MixerSolverTest, AnIndexOutsideTheMixThrowsAndLeavesItAsItWas)
{
    // Index −1 and index 2 (one past the end) are each tried against both functions. The final
    // comparison checks the mix against a freshly built equal one after all four throws.
    const Mix two (2, input (-6.0f));
    for (const int index : { -1, 2 })
    {
        SCOPED_TRACE (index);
        EXPECT_THROW ((void) a4gmixer::withMuteApplied (two, index, Mute::on), std::out_of_range);
        EXPECT_THROW ((void) a4gmixer::withSoloApplied (two, index, Solo::on), std::out_of_range);
    }
    EXPECT_EQ (two, Mix (2, input (-6.0f)));
}

// The stored pan expected for a pan position, held as a double so that fractional results like
// 63.25 compare exactly.
struct PanBytes
{
    float pan;
    double stored;
};

TEST (MixerSolverTest, PanPositionsBecomeTheDevicesSignedBytesAndComeBack)
{
    // Full left and right map to −128 and 127, centre to exactly 0, and ±0.5 to 63.25 and −64.25,
    // so the mapping is not symmetric about zero.
    for (const auto& c : { PanBytes { 0.0f, 0.0 }, PanBytes { 1.0f, 127.0 }, PanBytes { -1.0f, -128.0 },
                           PanBytes { 0.5f, 63.25 }, PanBytes { -0.5f, -64.25 } })
    {
        SCOPED_TRACE (c.pan);
        EXPECT_EQ (static_cast<double> (juce::VariantConverter<ChannelParams>::toVar (input (0.0f, c.pan))["pan"]),
                   c.stored);
    }

    // A stored byte and the pan it reads back as. −1 reads as centre while 1 reads as 0.01, and 63
    // and 64 read as 0.5 and 0.51, so reading is not the exact inverse of writing.
    struct Read
    {
        int stored;
        float pan;
    };
    for (const auto& c : { Read { -128, -1.0f }, Read { 0, 0.0f }, Read { 63, 0.5f }, Read { 64, 0.51f },
                           Read { 127, 1.0f }, Read { -1, 0.0f }, Read { 1, 0.01f } })
    {
        SCOPED_TRACE (c.stored);
        // The var takes ownership of the object through JUCE's reference counting, so it is not
        // deleted here.
        auto* object = new juce::DynamicObject();
        object->setProperty ("pan", c.stored);
        EXPECT_FLOAT_EQ (juce::VariantConverter<ChannelParams>::fromVar (juce::var (object)).pan, c.pan);
    }

    // An object with no pan property gives a default ChannelParams, so missing fields fall back to
    // defaults instead of failing.
    const auto empty = juce::VariantConverter<ChannelParams>::fromVar (juce::var (new juce::DynamicObject()));
    EXPECT_EQ (empty, ChannelParams {});
}

// Random mixes and random sequences of mutes and solos, checked against the rules rather than against
// worked answers. The seed is printed so a failure can be replayed.
TEST (MixerSolverTest, RandomMixesKeepTheMuteSoloRulesAndThePanLaw)
{
    const auto seed = std::random_device {}();
    SCOPED_TRACE (testing::Message() << "seed " << seed);
    std::mt19937 random (seed);
    // Levels reach below the −128 dB silence floor, and pans go half a unit past each end, so both
    // the silence branch and the clamping branch are reached.
    std::uniform_real_distribution<float> levels (-130.0f, 24.0f);
    std::uniform_real_distribution<float> pans (-1.5f, 1.5f);
    std::uniform_int_distribution<int> sizes (1, 12);
    std::bernoulli_distribution coin;

    for (int round = 0; round < 300; ++round)
    {
        // Sizes start at 1, so the index distribution below always has at least one value.
        Mix mix (static_cast<std::size_t> (sizes (random)));
        for (auto& params : mix)
            params = input (levels (random), pans (random));

        std::uniform_int_distribution<int> indices (0, static_cast<int> (mix.size()) - 1);
        for (int step = 0; step < 20; ++step)
        {
            const auto index = indices (random);
            const bool isMute = coin (random);
            const bool on = coin (random);
            // A copy taken before the step, so that every input can be compared against its
            // earlier state.
            const auto before = mix;
            mix = isMute ? a4gmixer::withMuteApplied (mix, index, a4gmixer::toMute (on))
                         : a4gmixer::withSoloApplied (mix, index, on ? Solo::on : Solo::off);

            // Neither call changes level or pan. Inputs other than the target keep their stored
            // mute and solo, and a mute never changes another input's effective mute. A solo can
            // change other inputs, since it may silence or release them.
            for (std::size_t i = 0; i < mix.size(); ++i)
            {
                EXPECT_EQ (mix[i].levelDb, before[i].levelDb);
                EXPECT_EQ (mix[i].pan, before[i].pan);
                if (static_cast<int> (i) != index)
                {
                    EXPECT_EQ (mix[i].mute, before[i].mute);
                    EXPECT_EQ (mix[i].solo, before[i].solo);
                    if (isMute)
                    {
                        EXPECT_EQ (mix[i].effectiveMute, before[i].effectiveMute);
                    }
                }
            }

            const bool anySolo = a4gmixer::isSoloActive (mix);
            for (const auto& params : mix)
            {
                // For unsoloed inputs the rule is fixed: silent exactly when muted or when any
                // input is soloed. Soloed inputs are skipped because, as the sequence test shows,
                // their effective mute depends on the order of mute and solo calls.
                if (params.solo == Solo::off)
                {
                    EXPECT_EQ (params.effectiveMute == Mute::on, params.mute == Mute::on || anySolo);
                }
            }
            // Soloing an input whose stored mute is off must leave it audible.
            if (! isMute && on && mix[static_cast<std::size_t> (index)].mute == Mute::off)
            {
                EXPECT_EQ (mix[static_cast<std::size_t> (index)].effectiveMute, Mute::off);
            }
        }

        for (const auto& params : mix)
        {
            const auto c = a4gmixer::solveChannelCoefficients (params);
            // The same silence rule as the worked test: an effective mute, or a level under −128
            // dB, gives zero coefficients.
            if (params.effectiveMute == Mute::on || params.levelDb < -128.0f)
            {
                EXPECT_EQ (c, a4gmixer::StereoChannelCoefficients {});
                continue;
            }
            ASSERT_TRUE (std::isfinite (c.left) && std::isfinite (c.right));
            EXPECT_GE (c.left, 0.0f);
            EXPECT_GE (c.right, 0.0f);
            // Constant power: with a sine/cosine law, left² + right² equals gain², where gain =
            // 10^(dB/20). The tolerance is 1e-5 of gain², so it scales with levels up to 24 dB.
            const auto gain = std::pow (10.0f, params.levelDb * 0.05f);
            EXPECT_NEAR (c.left * c.left + c.right * c.right, gain * gain, gain * gain * 1e-5f);

            // Negating the pan must swap left and right, within a millionth of the gain.
            auto mirrored = params;
            mirrored.pan = -params.pan;
            const auto m = a4gmixer::solveChannelCoefficients (mirrored);
            EXPECT_NEAR (m.left, c.right, gain * 1e-6f);
            EXPECT_NEAR (m.right, c.left, gain * 1e-6f);

            // Moving the pan 0.1 to the right, capped at 1.5, must never raise the left
            // coefficient or lower the right one. Past an end both stay equal, which ≤ and ≥
            // allow.
            auto further = params;
            further.pan = std::min (params.pan + 0.1f, 1.5f);
            const auto f = a4gmixer::solveChannelCoefficients (further);
            EXPECT_LE (f.left, c.left);
            EXPECT_GE (f.right, c.right);

            // Beyond ±1 the result must be identical to the result at that end, not merely close
            // to it.
            if (std::abs (params.pan) >= 1.0f)
            {
                auto end = params;
                end.pan = params.pan > 0.0f ? 1.0f : -1.0f;
                EXPECT_EQ (a4gmixer::solveChannelCoefficients (end), c);
            }

            // Round-trips through the stored form after rounding the stored pan to a whole number,
            // as a device byte holds it. The pan read back must be within 0.01 of the original.
            // Pans past the ends are skipped because a clamped store cannot return them.
            if (std::abs (params.pan) <= 1.0f)
            {
                const auto stored = juce::VariantConverter<ChannelParams>::toVar (params);
                // Copies the stored object so that only the pan property differs.
                auto* rounded = new juce::DynamicObject (*stored.getDynamicObject());
                rounded->setProperty ("pan", static_cast<int> (std::lround (static_cast<double> (stored["pan"]))));
                EXPECT_NEAR (juce::VariantConverter<ChannelParams>::fromVar (juce::var (rounded)).pan, params.pan,
                             0.01f);
            }
        }
    }
}

} // namespace
