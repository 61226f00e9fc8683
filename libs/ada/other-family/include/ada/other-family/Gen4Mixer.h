#pragma once

#include "ada/other-family/MixerSolver.h"

#include <ada/DeviceTypes.h>
#include <ada/Result.h>
#include <apx/AppSpace.h>
#include <apx/Metadata.h>
#include <pal/Device.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

/*  The steps the fourth generation's mixer is built from: which router destinations are mixer inputs,
    how a mix is stored in the app space ("mixerState" [mix][input]) and how its coefficients reach the
    device and the direct-monitor arrays. */
namespace ada
{

/** The user state of every input of one mix, the position being the mixer input. */
using MixState = std::vector<a4gmixer::ChannelParams>;

/** The channels of type mixer, in order. */
std::vector<Channel> getMixerDestinations (const std::vector<Channel>& channels);

bool isRoutedToMixer (const Routing& routing, const std::vector<Channel>& mixerChannels);

/** The routings, in order, whose destination is a mixer destination among the outputs. */
std::vector<Routing> getRoutingsToMixer (const std::vector<Routing>& routings, const std::vector<Channel>& outputs);

std::optional<Mix> findMixByName (const std::vector<Mix>& mixes, const std::string& name);
/** The mix named "Direct Monitor". */
std::optional<Mix> findDirectMix (const std::vector<Mix>& mixes);
/** The mix named "Loopback". */
std::optional<Mix> findLoopbackMix (const std::vector<Mix>& mixes);

/** Inputs per mix: the second dimension of "mixerState". */
Result<int> getNumberOfChannelsInMix (const apx::AppSpace& appSpace);

/** Writes every input of the mix, then saves to flash, deferred. A list of another length than the
    app space's mix is refused before anything is written. */
Result<void> saveMixInAppSpace (apx::AppSpace& appSpace, MixId mix, const MixState& state);

/** The first link with the channel as either member. */
std::optional<ChannelLink> findChannelLink (const ChannelId& channel, const std::vector<ChannelLink>& links);

/** The id of the first mixer channel, which is mixer input 0. */
std::optional<int> getMixerIndexOffset (const std::vector<Channel>& mixerChannels);

/** One input's two coefficients, one single-coefficient write per side. */
void setMixerCoefficients (Pal::Device& device, const apx::StereoMixIndex& outputs, int input,
                           const a4gmixer::StereoChannelCoefficients& coefficients);

void setMixCoefficients (Pal::Device& device, const apx::StereoMixIndex& outputs,
                         const std::vector<a4gmixer::StereoChannelCoefficients>& coefficients);

/** A level in dB scaled by a linear factor, floored at -128 dB. */
float computeBalancedLevel (float levelDb, float factor);

/** Every input's coefficients as fixed point, 8192 being unity: left in element {0, input}, right in
    {1, input}. */
Result<void> setFixedPointMixerCoefficients (apx::AppSpace& appSpace, const juce::String& member,
                                             const std::vector<a4gmixer::StereoChannelCoefficients>& coefficients);

/** Remembers the mode (2 stereo, 1 anything else) and saves to flash, deferred; outcomes not examined. */
void updatePreviouslySelectedDirectMonitorMode (apx::AppSpace& appSpace, DirectMonitorMode mode);

/** count inputs at -128 dB, centred, nothing muted or soloed. */
MixState createEmptyMix (int count);

/** The inputs named "USB 1" and "USB 2", when both exist. */
std::optional<std::pair<ChannelId, ChannelId>> findUsbSourceIds (const std::vector<Channel>& channels);
std::optional<std::pair<ChannelId, ChannelId>> findUsbDestinationIds (const std::vector<Channel>& channels);

/** The routings with the destinations of the pair's two channels swapped; none when either is not routed. */
std::optional<std::vector<Routing>> withDestinationsSwapped (std::vector<Routing> routings,
                                                             const std::pair<ChannelId, ChannelId>& destinations);

} // namespace ada
