#pragma once

#include <apx/OtherFamilyValues.h>

#include <vector>

/*  The fourth generation's mixer knows only linear coefficients, one per mixer input and output. These
    pure functions turn the user's level, pan, mute and solo of each input of a mix into them. A mix is a
    list of inputs, the position being the mixer input; every function returns a new list. */
namespace a4gmixer
{

/** The linear gains of one input into the two sides of a stereo mix (1 is unity). */
struct StereoChannelCoefficients
{
    float left = 0.0f;
    float right = 0.0f;

    bool operator== (const StereoChannelCoefficients&) const = default;
};

/** True when any input of the mix is soloed. */
bool isSoloActive (const std::vector<ChannelParams>& mix);

Mute toMute (bool muted);

/** Silenced by its own mute, or by another input's solo while it has none. */
bool shouldBeEffectivelyMuted (const std::vector<ChannelParams>& mix, Mute mute, Solo solo);

/** One input's mute changed; only that input's effective mute follows. An index outside the mix
    throws std::out_of_range. */
std::vector<ChannelParams> withMuteApplied (const std::vector<ChannelParams>& mix, int index, Mute mute);

/** One input's solo changed and every effective mute recomputed: soloing makes an input audible even
    when muted; releasing the last solo gives every input back its own mute. An index outside the mix
    throws std::out_of_range. */
std::vector<ChannelParams> withSoloApplied (const std::vector<ChannelParams>& mix, int index, Solo solo);

/** Sine pan law on the level's gain: centred, each side carries -3 dB. Effectively muted, or below
    -128 dB, the input is silent; pans beyond -1 or 1 count as fully left or right. */
StereoChannelCoefficients solveChannelCoefficients (const ChannelParams& params);

std::vector<StereoChannelCoefficients> solveMixCoefficients (const std::vector<ChannelParams>& mix);

} // namespace a4gmixer
