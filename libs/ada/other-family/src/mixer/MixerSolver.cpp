/*
 * Keeps each input's mute and solo state and turns its settings into left and right gains.
 * withMuteApplied and withSoloApplied change a copy of the mix and keep effectiveMute consistent:
 * while any input is soloed, every unsoloed input is muted, and with no solo left each input falls
 * back to its own mute. solveMixCoefficients then maps each input, in order, through
 * solveChannelCoefficients.
 */
#include "ada/other-family/MixerSolver.h"

#include <utils/Decibels.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace a4gmixer
{

namespace
{
    ChannelParams& inputAt (std::vector<ChannelParams>& mix, int index)
    {
        // A negative index becomes a huge one, so at() refuses it too.
        return mix.at (static_cast<std::size_t> (index));
    }
} // namespace

bool isSoloActive (const std::vector<ChannelParams>& mix)
{
    return std::ranges::any_of (mix, [] (const ChannelParams& input) { return input.solo == Solo::on; });
}

Mute toMute (bool muted)
{
    return muted ? Mute::on : Mute::off;
}

bool shouldBeEffectivelyMuted (const std::vector<ChannelParams>& mix, Mute mute, Solo solo)
{
    // Example: an unmuted, unsoloed input is still muted while another input is soloed.
    return mute == Mute::on || (solo == Solo::off && isSoloActive (mix));
}

std::vector<ChannelParams> withMuteApplied (const std::vector<ChannelParams>& mix, int index, Mute mute)
{
    auto result = mix;
    auto& input = inputAt (result, index);
    input.mute = mute;
    // Only this input is recomputed, using the state after its own change.
    input.effectiveMute = toMute (shouldBeEffectivelyMuted (result, mute, input.solo));
    return result;
}

std::vector<ChannelParams> withSoloApplied (const std::vector<ChannelParams>& mix, int index, Solo solo)
{
    auto result = mix;
    auto& input = inputAt (result, index);
    input.solo = solo;
    if (solo == Solo::on)
        input.effectiveMute = Mute::off;

    // Soloing one input forces every unsoloed input to be muted; clearing the last solo brings
    // back each input's own mute.
    if (isSoloActive (result))
    {
        for (auto& other : result)
            if (other.solo == Solo::off)
                other.effectiveMute = Mute::on;
    }
    else
    {
        for (auto& other : result)
            other.effectiveMute = other.mute;
    }
    return result;
}

StereoChannelCoefficients solveChannelCoefficients (const ChannelParams& params)
{
    // A muted input gets default coefficients, whatever its level or pan.
    if (params.effectiveMute == Mute::on)
        return {};

    // Written so that a level that is not a number is silent too.
    const auto gain = params.levelDb >= utils::silenceDecibels ? std::pow (10.0f, params.levelDb * 0.05f) : 0.0f;
    // Pan from -1 to 1 maps to a position from 0 to 1; values below -1 are treated as 0, values
    // above 1 as 1.
    const auto position = params.pan < -1.0f ? 0.0f : (std::min (params.pan, 1.0f) + 1.0f) * 0.5f;
    constexpr auto halfPi = 1.5707964f;
    // Constant-power pan: at the centre (0.5) both sides get sin(π/4) ≈ 0.707 × gain; at position
    // 0 the left side gets the full gain and the right gets 0.
    return { std::sin ((1.0f - position) * halfPi) * gain, std::sin (position * halfPi) * gain };
}

std::vector<StereoChannelCoefficients> solveMixCoefficients (const std::vector<ChannelParams>& mix)
{
    std::vector<StereoChannelCoefficients> coefficients;
    coefficients.reserve (mix.size());
    for (const auto& input : mix)
        coefficients.push_back (solveChannelCoefficients (input));
    return coefficients;
}

} // namespace a4gmixer
