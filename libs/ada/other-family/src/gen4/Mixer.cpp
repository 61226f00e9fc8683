/*
 * Maps input channels to mixer inputs and applies mix edits to both the device and the app space.
 * A channel's mixer input is the index of the mixer-type output it is routed to, minus the first
 * mixer output's index. Each setter follows the same steps: check the arguments, read the mix's
 * row from the two-dimensional "mixerState" member, edit every input the channel feeds (both
 * inputs for a linked pair), and pass the whole mix to setDeviceMixerParams. That method forces
 * the direct mix's pans, turns linked-pair pans into balance levels, solves the coefficients,
 * sends them to the outputs in the mix index map, and stores the unbalanced state. The getters
 * read the channel's own stored element. The notifier translates changes reported by the device
 * into listener calls.
 */
#include "ada/other-family/Ardentis4thGenApxDeviceStrategy.h"

#include "gen4/Gen4Errors.h"
#include "gen4/Gen4Names.h"

#include <ada/apx-device/StrategyHelpers.h>
#include <utils/Containers.h>
#include <utils/Decibels.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace ada
{

namespace
{
    namespace mixName
    {
        // Mixes are found by these exact names in the device description.
        inline const std::string directMonitor { "Direct Monitor" };
        inline const std::string loopback { "Loopback" };
    } // namespace mixName

    constexpr float halfPi = 1.5707964f;
    constexpr float fixedPointUnity = 8192.0f;
    // The largest value a 16-bit unsigned coefficient can hold. Larger gains are clamped to it.
    constexpr float largestFixedPointCoefficient = 65535.0f;

    /** The metadata, the router and "mixerState" name different inputs or mixes. Refused before
        anything is written, so the device keeps a consistent mix. */
    const std::string mixerDisagreement { "Mixer state does not match the device's router and mixes" };

    utils::Level decibelsToLevel (double levelDb)
    {
        // Converts decibels to a linear gain. For example, -6 dB gives about 0.501. Any value at
        // or below the silence threshold becomes 0.
        if (levelDb > static_cast<double> (utils::silenceDecibels))
            return utils::Level (static_cast<float> (std::pow (10.0, levelDb * 0.05)));
        return utils::Level (0.0f);
    }

    bool fitsIn (const MixState& state, int index)
    {
        // Rejects negative indices before the size comparison, so the unsigned cast cannot wrap.
        return index >= 0 && static_cast<std::size_t> (index) < state.size();
    }

    bool allFitIn (const MixState& state, const std::vector<int>& indices)
    {
        return std::all_of (indices.begin(), indices.end(), [&] (int index) { return fitsIn (state, index); });
    }

    /** Truncated toward zero; gains beyond the 16 bits saturate instead of wrapping to near silence. */
    int toFixedPoint (float coefficient)
    {
        // For example, a coefficient of 0.5 gives 4096, and 8.5 gives 69632, which is clamped to
        // 65535.
        const auto scaled = std::trunc (coefficient * fixedPointUnity);
        // Zero, negative and NaN results all fail this test and give 0.
        if (! (scaled > 0.0f))
            return 0;
        return static_cast<int> (std::min (scaled, largestFixedPointCoefficient));
    }

    bool isValidDirectMonitor (int value)
    {
        // Accepts every integer from off's value to stereo's value inclusive.
        return value >= static_cast<int> (DirectMonitor::off) && value <= static_cast<int> (DirectMonitor::stereo);
    }

    bool isValidDirectMonitorMode (int value)
    {
        return value == static_cast<int> (DirectMonitorMode::mono) ||
               value == static_cast<int> (DirectMonitorMode::stereo);
    }
} // namespace

//==============================================================================
// Free functions

std::vector<Channel> getMixerDestinations (const std::vector<Channel>& channels)
{
    // Keeps only outputs of mixer type, in their original order.
    std::vector<Channel> mixerChannels;
    std::copy_if (channels.begin(), channels.end(), std::back_inserter (mixerChannels),
                  [] (const Channel& channel) { return channel.type == Channel::Type::mixer; });
    return mixerChannels;
}

bool isRoutedToMixer (const Routing& routing, const std::vector<Channel>& mixerChannels)
{
    return std::any_of (mixerChannels.begin(), mixerChannels.end(),
                        [&] (const Channel& channel) { return routing.destination == channel.id; });
}

std::vector<Routing> getRoutingsToMixer (const std::vector<Routing>& routings, const std::vector<Channel>& outputs)
{
    // A routing counts as feeding the mixer when its destination is one of the mixer-type outputs.
    const auto mixerChannels = getMixerDestinations (outputs);
    std::vector<Routing> toMixer;
    std::copy_if (routings.begin(), routings.end(), std::back_inserter (toMixer),
                  [&] (const Routing& routing) { return isRoutedToMixer (routing, mixerChannels); });
    return toMixer;
}

std::optional<Mix> findMixByName (const std::vector<Mix>& mixes, const std::string& name)
{
    // Returns a copy of the first mix with exactly this name.
    const auto found = std::find_if (mixes.begin(), mixes.end(), [&] (const Mix& mix) { return mix.name == name; });
    if (found == mixes.end())
        return std::nullopt;
    return *found;
}

std::optional<Mix> findDirectMix (const std::vector<Mix>& mixes)
{
    return findMixByName (mixes, mixName::directMonitor);
}

std::optional<Mix> findLoopbackMix (const std::vector<Mix>& mixes)
{
    return findMixByName (mixes, mixName::loopback);
}

Result<int> getNumberOfChannelsInMix (const apx::AppSpace& appSpace)
{
    if (! appSpace.hasMember (appSpaceMember::mixerState))
        return result::error ("No mixer state in App Space");

    // The member is expected to have shape [mix, input]. For example, shape {2, 16} gives 16
    // inputs per mix.
    const auto shape = appSpace.getMemberArrayShape (appSpaceMember::mixerState);
    if (! shape || shape->size() != 2)
        return result::error ("Mixer state should be a 2D array");
    return (*shape)[1];
}

Result<void> saveMixInAppSpace (apx::AppSpace& appSpace, MixId mix, const MixState& state)
{
    if (! appSpace.hasMember (appSpaceMember::mixerState))
        return result::error ("No mixer state in App Space");

    const auto count = getNumberOfChannelsInMix (appSpace);
    if (! count)
        return std::unexpected (count.error());
    // A state of the wrong length is refused before anything is written.
    if (state.size() != static_cast<std::size_t> (*count))
        return result::error ("Mix size does not match App Space");

    // Each input is written at the element (mix.index, input). The first refused write is
    // returned, and inputs already written stay written.
    for (int input = 0; input < *count; ++input)
    {
        const auto written = appSpace.set<a4gmixer::ChannelParams> (
            appSpaceMember::mixerState, state[static_cast<std::size_t> (input)], { mix.index, input });
        if (! written)
            return written;
    }

    // A refused flash save is only logged, so the call can succeed with the data only in the app
    // space.
    logRefusal (appSpace.saveToFlashDeferred(), "Fourth-generation strategy", "saving to flash after writing",
                appSpaceMember::mixerState.toStdString());
    return {};
}

std::optional<ChannelLink> findChannelLink (const ChannelId& channel, const std::vector<ChannelLink>& links)
{
    // Finds the first link with the channel on either side.
    const auto found =
        std::find_if (links.begin(), links.end(),
                      [&] (const ChannelLink& link) { return link.left == channel || link.right == channel; });
    if (found == links.end())
        return std::nullopt;
    return *found;
}

std::optional<int> getMixerIndexOffset (const std::vector<Channel>& mixerChannels)
{
    if (mixerChannels.empty())
        return std::nullopt;
    // For example, if the mixer outputs start at index 10, a routing to index 13 means mixer input
    // 3.
    return static_cast<int> (mixerChannels.front().id.index());
}

void setMixerCoefficients (Pal::Device& device, const apx::StereoMixIndex& outputs, int input,
                           const a4gmixer::StereoChannelCoefficients& coefficients)
{
    const auto mixerInput = static_cast<std::uint32_t> (input);
    // The left coefficient goes to the first output of the pair and the right coefficient to the
    // second, one value per call.
    device.setMixerCoeffs (mixerInput, outputs.first, &coefficients.left, 1);
    device.setMixerCoeffs (mixerInput, outputs.second, &coefficients.right, 1);
}

void setMixCoefficients (Pal::Device& device, const apx::StereoMixIndex& outputs,
                         const std::vector<a4gmixer::StereoChannelCoefficients>& coefficients)
{
    // The position in the vector is the mixer input number.
    for (std::size_t input = 0; input < coefficients.size(); ++input)
        setMixerCoefficients (device, outputs, static_cast<int> (input), coefficients[input]);
}

float computeBalancedLevel (float levelDb, float factor)
{
    // Scales in linear gain, then converts back to decibels. For example, -6 dB with factor 0.707
    // gives a gain of about 0.354, which is about -9 dB. A level below silence becomes gain 0
    // before scaling.
    const auto gain = levelDb >= utils::silenceDecibels ? std::pow (10.0f, levelDb * 0.05f) : 0.0f;
    return utils::gainToDecibels (gain * factor);
}

Result<void> setFixedPointMixerCoefficients (apx::AppSpace& appSpace, const juce::String& member,
                                             const std::vector<a4gmixer::StereoChannelCoefficients>& coefficients)
{
    for (std::size_t i = 0; i < coefficients.size(); ++i)
    {
        const auto input = static_cast<int> (i);
        // Row 0 holds left coefficients and row 1 holds right coefficients, with one column per
        // input. The first refused write stops the loop and leaves earlier elements written.
        if (auto left = appSpace.set<int> (member, toFixedPoint (coefficients[i].left), { 0, input }); ! left)
            return left;
        if (auto right = appSpace.set<int> (member, toFixedPoint (coefficients[i].right), { 1, input }); ! right)
            return right;
    }
    return {};
}

//==============================================================================
// Mapping channels to mixer inputs

std::optional<int> Ardentis4thGenApxDeviceStrategy::toMixerInputIndex (ChannelId channel) const
{
    const auto outputs = deviceDescription.getOutputChannels();
    const auto offset = getMixerIndexOffset (getMixerDestinations (outputs));
    if (! offset)
        return std::nullopt;

    // If the routings cannot be read, the list is treated as empty and the result is nothing. The
    // first routing from the channel to a mixer output wins, and the result can be negative if its
    // destination lies below the offset.
    for (const auto& routing : getRoutingsToMixer (getRoutings().value_or (std::vector<Routing> {}), outputs))
        if (routing.source == channel)
            return static_cast<int> (routing.destination.index()) - *offset;
    return std::nullopt;
}

std::vector<int> Ardentis4thGenApxDeviceStrategy::toMixerInputIndices (ChannelId channel) const
{
    // An unlinked channel maps to at most one input. A linked channel maps to both sides of its
    // pair, so a setter edits both.
    const auto link = findChannelLink (channel, getInputLinks().value_or (std::vector<ChannelLink> {}));
    if (! link)
    {
        if (const auto index = toMixerInputIndex (channel))
            return { *index };
        return {};
    }

    std::vector<int> indices;
    if (const auto index = toMixerInputIndex (link->left))
        indices.push_back (*index);
    if (const auto index = toMixerInputIndex (link->right))
        indices.push_back (*index);
    return indices;
}

std::optional<ChannelId> Ardentis4thGenApxDeviceStrategy::fromMixerInputIndex (int index) const
{
    const auto outputs = deviceDescription.getOutputChannels();
    const auto offset = getMixerIndexOffset (getMixerDestinations (outputs));
    if (! offset)
        return std::nullopt;

    // The reverse of toMixerInputIndex: mixer input 3 with offset 10 matches a routing whose
    // destination index is 13. Destinations that are not present are skipped.
    for (const auto& routing : getRoutingsToMixer (getRoutings().value_or (std::vector<Routing> {}), outputs))
        if (routing.destination.isPresent() && static_cast<int> (routing.destination.index()) == *offset + index)
            return routing.source;
    return std::nullopt;
}

Result<void> Ardentis4thGenApxDeviceStrategy::validateMixerArguments (MixId mix, ChannelId channel) const
{
    const auto mixes = deviceDescription.getMixes();
    // The mix must be one the description lists, and the channel must reach at least one mixer
    // input.
    if (std::none_of (mixes.begin(), mixes.end(), [&] (const Mix& candidate) { return candidate.id == mix; }))
        return result::error ("Invalid MixId");
    if (toMixerInputIndices (channel).empty())
        return result::error ("Source not routed to mixer");
    return {};
}

//==============================================================================
// Pans of the direct monitor mix and balance of linked pairs

std::vector<Channel> Ardentis4thGenApxDeviceStrategy::getMonoSources() const
{
    // If the links cannot be read, every input counts as mono.
    const auto links = getInputLinks().value_or (std::vector<ChannelLink> {});
    std::vector<Channel> mono;
    // Sources keep the description's order, which decides how they are paired below.
    for (const auto& channel : deviceDescription.getInputChannels())
        if (! findChannelLink (channel.id, links))
            mono.push_back (channel);
    return mono;
}

PanPosition Ardentis4thGenApxDeviceStrategy::getDirectMixPanPosition (ChannelId channel, DirectMonitorMode mode) const
{
    // Mono mode leaves every source centred. In stereo, each pair the helper hands over gets -1
    // for the first channel and +1 for the second, and channels in no pair stay at 0.
    const auto stereo = mode == DirectMonitorMode::stereo;
    auto pan = 0.0f;
    auto sources = getMonoSources();
    utils::vector::iteratePairwise (sources,
                                    [&] (const Channel& left, const Channel& right)
                                    {
                                        if (left.id == channel)
                                            pan = stereo ? -1.0f : 0.0f;
                                        else if (right.id == channel)
                                            pan = stereo ? 1.0f : 0.0f;
                                    });
    return pan;
}

MixState Ardentis4thGenApxDeviceStrategy::withMonoChannelPairsPanned (MonoChannelPairPanning panning,
                                                                      const MixState& state) const
{
    const auto hard = panning == MonoChannelPairPanning::hardLeftAndRight;
    auto panned = state;
    auto sources = getMonoSources();
    utils::vector::iteratePairwise (sources,
                                    [&] (const Channel& left, const Channel& right)
                                    {
                                        const auto leftIndices = toMixerInputIndices (left.id);
                                        // If the first channel does not map to exactly one input,
                                        // the whole pair is skipped, including its second channel.
                                        if (leftIndices.size() != 1)
                                            return;
                                        // The router may name inputs the stored mix does not have.
                                        if (fitsIn (panned, leftIndices.front()))
                                            panned[static_cast<std::size_t> (leftIndices.front())].pan =
                                                hard ? -1.0f : 0.0f;

                                        const auto rightIndices = toMixerInputIndices (right.id);
                                        if (rightIndices.size() == 1 && fitsIn (panned, rightIndices.front()))
                                            panned[static_cast<std::size_t> (rightIndices.front())].pan =
                                                hard ? 1.0f : 0.0f;
                                    });
    return panned;
}

MixState Ardentis4thGenApxDeviceStrategy::updatePansForDirect (const MixState& state, MixId mix) const
{
    // Any mix other than the direct monitor mix is returned unchanged.
    if (! isDirectMonitorMix (mix))
        return state;

    const auto mode = getDirectMonitorMode();
    // A mode that cannot be read counts as mono, so pairs are centred.
    const auto stereo = mode && *mode == DirectMonitorMode::stereo;
    return withMonoChannelPairsPanned (
        stereo ? MonoChannelPairPanning::hardLeftAndRight : MonoChannelPairPanning::centred, state);
}

Result<MixState> Ardentis4thGenApxDeviceStrategy::updateBalanceCoefficients (const MixState& state) const
{
    auto balanced = state;
    for (const auto& link : getInputLinks().value_or (std::vector<ChannelLink> {}))
    {
        // Because link.left is linked, this returns the mixer inputs of both sides. A pair with
        // only one routed side is skipped.
        const auto indices = toMixerInputIndices (link.left);
        if (indices.size() != 2)
            continue;
        // A pair outside the stored mix fails the whole call, so nothing partly balanced reaches
        // the device.
        if (! allFitIn (balanced, indices))
            return result::error (mixerDisagreement);

        auto& a = balanced[static_cast<std::size_t> (indices[0])];
        auto& b = balanced[static_cast<std::size_t> (indices[1])];

        // The first input's pan acts as the balance of the whole pair, and it is moved to x from 0
        // to 1. For example, p = 0.5 gives x = 0.75, so the left factor is sin(pi/8), about 0.38,
        // and the right factor is 1. A pan below -1 counts as fully left.
        const auto p = a.pan;
        const auto x = p < -1.0f ? 0.0f : (std::min (p, 1.0f) + 1.0f) * 0.5f;
        // Off centre one side drops by about 3 dB at once: the law the device's own panel uses.
        const auto leftFactor = p > 0.0f ? std::sin ((1.0f - x) * halfPi) : 1.0f;
        const auto rightFactor = p < 0.0f ? std::sin (x * halfPi) : 1.0f;

        // After balancing, the pair is always panned hard left and hard right, and the balance
        // lives only in the two levels.
        a.pan = -1.0f;
        a.levelDb = computeBalancedLevel (a.levelDb, leftFactor);
        b.pan = 1.0f;
        b.levelDb = computeBalancedLevel (b.levelDb, rightFactor);
    }
    return balanced;
}

//==============================================================================
// Reading and applying a mix

Result<MixState> Ardentis4thGenApxDeviceStrategy::getMixState (MixId mix) const
{
    if (! space.hasMember (appSpaceMember::mixerState))
        return result::error ("No mixer state in App Space");

    const auto count = getNumberOfChannelsInMix (space);
    if (! count)
        return std::unexpected (count.error());

    MixState state;
    // Any missing element fails the whole read, so a partial mix is never returned.
    for (int input = 0; input < *count; ++input)
    {
        const auto params = space.get<a4gmixer::ChannelParams> (appSpaceMember::mixerState, { mix.index, input });
        if (! params)
            return result::error ("Channel params not found in App Space");
        state.push_back (*params);
    }
    // A direct mix comes back with its mode's pans already forced, whatever pans were stored.
    return updatePansForDirect (state, mix);
}

bool Ardentis4thGenApxDeviceStrategy::isDirectMonitorMix (MixId mix) const
{
    const auto direct = findDirectMix (deviceDescription.getMixes());
    // On a device without the live direct-monitor member, the direct mix is treated like any other
    // mix.
    return direct && space.hasMember (appSpaceMember::directMonitor) && direct->id == mix;
}

bool Ardentis4thGenApxDeviceStrategy::isLoopbackMix (MixId mix) const
{
    const auto loopback = findLoopbackMix (deviceDescription.getMixes());
    return loopback && loopback->id == mix;
}

Result<void> Ardentis4thGenApxDeviceStrategy::setDeviceMixerParams (Pal::Device& platformDevice, const MixState& state,
                                                                    MixId mix)
{
    const auto loopback = findLoopbackMix (deviceDescription.getMixes());
    // The direct mix's pans are forced first and then turned into balance levels. Only this
    // balanced copy is solved and sent to the device.
    const auto balanced = updateBalanceCoefficients (updatePansForDirect (state, mix));
    if (! balanced)
        return std::unexpected (balanced.error());
    const auto coefficients = a4gmixer::solveMixCoefficients (*balanced);

    // Every mix written must have its outputs before the first coefficient goes out.
    const auto indexMap = deviceDescription.getMixIndexMap();
    // Looks up a mix's stereo output pair in the description's index map.
    const auto outputsOf = [&] (MixId id) -> std::optional<apx::StereoMixIndex>
    {
        const auto found = indexMap.find (id);
        if (found == indexMap.end())
            return std::nullopt;
        return found->second;
    };

    if (isDirectMonitorMix (mix))
    {
        // A failed read of the mirror flag, or of the enabled state, counts as false.
        const auto mirrors =
            loopback &&
            space.get<bool> (appSpaceMember::loopbackMirrorsDirectMonitorMix, firstElement).value_or (false);
        const auto enabled = getDirectMonitorEnabled().value_or (false);
        const auto loopbackOutputs = mirrors ? outputsOf (loopback->id) : std::nullopt;
        const auto directOutputs = enabled ? outputsOf (mix) : std::nullopt;
        // Every needed output pair is checked before the first coefficient is sent, so either all
        // the targets are written or none are.
        if ((mirrors && ! loopbackOutputs) || (enabled && ! directOutputs))
            return result::error (mixerDisagreement);

        if (mirrors)
        {
            setMixCoefficients (platformDevice, *loopbackOutputs, coefficients);
            // The loopback row gets the same unbalanced state as the direct row. A refused store
            // is only logged.
            logRefusal (saveMixInAppSpace (space, loopback->id, state), "Fourth-generation strategy",
                        "storing the mirrored loopback mix in", appSpaceMember::mixerState.toStdString());
        }

        // Both mode variants of the direct mix are stored even while monitoring is off. Failures
        // are logged and do not stop the device write.
        logRefusal (saveDirectMonitorMixerCoefficientsInAppSpace (state), "Fourth-generation strategy", "writing",
                    "the direct-monitor coefficients");

        // While direct monitoring is off, its coefficients are stored but not sent to the device.
        if (enabled)
            setMixCoefficients (platformDevice, *directOutputs, coefficients);
    }
    else
    {
        const auto outputs = outputsOf (mix);
        if (! outputs)
            return result::error (mixerDisagreement);
        setMixCoefficients (platformDevice, *outputs, coefficients);
    }

    // The state is stored as the caller passed it, with user pans and without balancing, so later
    // reads and edits start from it. The result of this store is the call's result.
    return saveMixInAppSpace (space, mix, state);
}

Result<void> Ardentis4thGenApxDeviceStrategy::saveDirectMonitorMixerCoefficientsInAppSpace (const MixState& state)
{
    // Solves the mix as it would sound with pairs centred or hard-panned, balancing linked pairs
    // the same way setDeviceMixerParams does.
    const auto solveFor =
        [&] (MonoChannelPairPanning panning) -> Result<std::vector<a4gmixer::StereoChannelCoefficients>>
    {
        const auto balanced = updateBalanceCoefficients (withMonoChannelPairsPanned (panning, state));
        if (! balanced)
            return std::unexpected (balanced.error());
        return a4gmixer::solveMixCoefficients (*balanced);
    };

    const std::pair<juce::String, MonoChannelPairPanning> arrays[] {
        { appSpaceMember::monoDirectMonitorMixCoeffs, MonoChannelPairPanning::centred },
        { appSpaceMember::stereoDirectMonitorMixCoeffs, MonoChannelPairPanning::hardLeftAndRight },
    };

    for (const auto& [member, panning] : arrays)
    {
        // A device without one of the arrays skips that variant. The first failure in solving or
        // writing is returned, and an array written before it stays written.
        if (! space.hasMember (member))
            continue;
        const auto coefficients = solveFor (panning);
        if (! coefficients)
            return std::unexpected (coefficients.error());
        if (auto written = setFixedPointMixerCoefficients (space, member, *coefficients); ! written)
            return written;
    }
    return {};
}

//==============================================================================
// Mixer operations

namespace
{
    /** Reads the mix, lets the change edit every input the channel feeds, then applies the whole mix. */
    template <typename Edit>
    Result<void> changeMix (const MixState& state, const std::vector<int>& indices, Edit&& edit,
                            const std::function<Result<void> (const MixState&)>& apply)
    {
        // Every index is checked before any edit, so a change either reaches every input of a
        // linked pair or reaches none.
        if (! allFitIn (state, indices))
            return result::error (mixerDisagreement);

        auto changed = state;
        for (const auto index : indices)
            edit (changed, index);
        // The apply step gets the whole mix, which setDeviceMixerParams then balances, writes and
        // stores.
        return apply (changed);
    }
} // namespace

Result<void> Ardentis4thGenApxDeviceStrategy::setMixerLevel (MixId mix, ChannelId channel, const utils::Level& level)
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return valid;
    // Infinite and NaN gains are refused before the level is converted to decibels.
    if (! std::isfinite (level.toGain()))
        return result::error ("Mixer level is not a finite number");

    const auto state = getMixState (mix);
    if (! state)
        return std::unexpected (state.error());

    // Both sides of a linked pair get the same level.
    const auto levelDb = utils::gainToDecibels (level.toGain());
    return changeMix (
        *state, toMixerInputIndices (channel),
        [&] (MixState& changed, int index) { changed[static_cast<std::size_t> (index)].levelDb = levelDb; },
        [&] (const MixState& changed) { return setDeviceMixerParams (device, changed, mix); });
}

Result<void> Ardentis4thGenApxDeviceStrategy::setMixerPan (MixId mix, ChannelId channel, PanPosition pan)
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return valid;
    if (! std::isfinite (pan))
        return result::error ("Mixer pan is not a finite number");

    const auto state = getMixState (mix);
    if (! state)
        return std::unexpected (state.error());

    // The stored byte only carries -1..1; beyond it the solver plays fully left or right anyway.
    const auto clamped = std::clamp (pan, -1.0f, 1.0f);
    return changeMix (
        *state, toMixerInputIndices (channel),
        [&] (MixState& changed, int index) { changed[static_cast<std::size_t> (index)].pan = clamped; },
        [&] (const MixState& changed) { return setDeviceMixerParams (device, changed, mix); });
}

Result<void> Ardentis4thGenApxDeviceStrategy::setMixerMute (MixId mix, ChannelId channel, bool muted)
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return valid;

    const auto state = getMixState (mix);
    if (! state)
        return std::unexpected (state.error());

    // For each index, the whole state is replaced by the helper's result. For a linked pair, the
    // second call therefore starts from the first call's output.
    return changeMix (
        *state, toMixerInputIndices (channel),
        [&] (MixState& changed, int index)
        { changed = a4gmixer::withMuteApplied (changed, index, a4gmixer::toMute (muted)); },
        [&] (const MixState& changed) { return setDeviceMixerParams (device, changed, mix); });
}

Result<void> Ardentis4thGenApxDeviceStrategy::setMixerSolo (MixId mix, ChannelId channel, bool soloed)
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return valid;

    const auto state = getMixState (mix);
    if (! state)
        return std::unexpected (state.error());

    const auto solo = soloed ? a4gmixer::Solo::on : a4gmixer::Solo::off;
    // Solo follows the same pattern as mute, one index at a time.
    return changeMix (
        *state, toMixerInputIndices (channel),
        [&] (MixState& changed, int index) { changed = a4gmixer::withSoloApplied (changed, index, solo); },
        [&] (const MixState& changed) { return setDeviceMixerParams (device, changed, mix); });
}

namespace
{
    /** The stored element of the channel's own mixer input. */
    Result<a4gmixer::ChannelParams> readOwnInput (const apx::AppSpace& space, MixId mix, std::optional<int> index)
    {
        if (! index)
            return result::error ("No mixer input index");

        const auto count = getNumberOfChannelsInMix (space);
        // An element past the stored mix would read as an empty value, not as a failure.
        if (count && (*index < 0 || *index >= *count))
            return result::error ("App Space mixer state does not exist");

        const auto params = space.get<a4gmixer::ChannelParams> (appSpaceMember::mixerState, { mix.index, *index });
        if (! params)
            return result::error ("App Space mixer state does not exist");
        return *params;
    }
} // namespace

Result<utils::Level> Ardentis4thGenApxDeviceStrategy::getMixerLevel (MixId mix, ChannelId channel) const
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return std::unexpected (valid.error());
    // Getters read only the channel's own input. For a linked channel, that is its own side, not
    // the pair's.
    const auto params = readOwnInput (space, mix, toMixerInputIndex (channel));
    if (! params)
        return std::unexpected (params.error());
    return decibelsToLevel (static_cast<double> (params->levelDb));
}

Result<PanPosition> Ardentis4thGenApxDeviceStrategy::getMixerPan (MixId mix, ChannelId channel) const
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return std::unexpected (valid.error());

    // For the direct mix, or a loopback that mirrors it, the pan comes from the current mode
    // rather than the stored element. If the mode cannot be read, the stored element is used.
    if (const auto mode = getDirectMonitorMode())
    {
        const auto mirrored =
            isLoopbackMix (mix) &&
            space.get<bool> (appSpaceMember::loopbackMirrorsDirectMonitorMix, firstElement).value_or (false);
        if (isDirectMonitorMix (mix) || mirrored)
            return getDirectMixPanPosition (channel, *mode);
    }

    const auto params = readOwnInput (space, mix, toMixerInputIndex (channel));
    if (! params)
        return std::unexpected (params.error());
    // A stored pan outside -1 to 1 is reported as an error rather than returned.
    if (params->pan >= -1.0f && params->pan <= 1.0f)
        return params->pan;
    return result::error ("Device pan position out of range");
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getMixerMute (MixId mix, ChannelId channel) const
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return std::unexpected (valid.error());
    const auto params = readOwnInput (space, mix, toMixerInputIndex (channel));
    if (! params)
        return std::unexpected (params.error());
    // The effective mute below is read separately from the mute set by the user.
    return params->mute == a4gmixer::Mute::on;
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getMixerSolo (MixId mix, ChannelId channel) const
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return std::unexpected (valid.error());
    const auto params = readOwnInput (space, mix, toMixerInputIndex (channel));
    if (! params)
        return std::unexpected (params.error());
    return params->solo == a4gmixer::Solo::on;
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getMixerEffectiveMute (MixId mix, ChannelId channel) const
{
    if (auto valid = validateMixerArguments (mix, channel); ! valid)
        return std::unexpected (valid.error());
    const auto params = readOwnInput (space, mix, toMixerInputIndex (channel));
    if (! params)
        return std::unexpected (params.error());
    return params->effectiveMute == a4gmixer::Mute::on;
}

//==============================================================================
// Direct monitoring, read side

Result<DirectMonitor> Ardentis4thGenApxDeviceStrategy::getDirectMonitor() const
{
    if (! space.hasMember (appSpaceMember::directMonitor))
        return result::error<FeatureNotSupportedOnDevice> (appSpaceMember::directMonitor.toStdString());

    const auto value = space.get<int> (appSpaceMember::directMonitor, firstElement);
    // A value that cannot be read counts as off, not as an error.
    if (! value)
        return DirectMonitor::off;
    // Out-of-range values are reported as an invalid field rather than cast to the enum.
    if (! isValidDirectMonitor (*value))
        return result::error<InvalidValueInAppSpaceField> (appSpaceMember::directMonitor.toStdString());
    return static_cast<DirectMonitor> (*value);
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getDirectMonitorEnabled() const
{
    if (! space.hasMember (appSpaceMember::directMonitor))
        return result::error<FeatureNotSupportedOnDevice> (appSpaceMember::directMonitor.toStdString());

    const auto state = getDirectMonitor();
    // Any failure from getDirectMonitor counts as disabled rather than being passed on.
    return state && *state != DirectMonitor::off;
}

Result<DirectMonitorMode> Ardentis4thGenApxDeviceStrategy::getDirectMonitorMode() const
{
    const auto& remembered = appSpaceMember::previouslySelectedDirectMonitorMode;
    if (! space.hasMember (remembered))
        return result::error<FeatureNotSupportedOnDevice> (remembered.toStdString());

    // While monitoring is on, its own state is the mode, whatever is remembered.
    if (const auto current = space.get<int> (appSpaceMember::directMonitor, firstElement);
        current && isValidDirectMonitorMode (*current))
        return static_cast<DirectMonitorMode> (*current);

    if (const auto previous = space.get<int> (remembered, firstElement);
        previous && isValidDirectMonitorMode (*previous))
        return static_cast<DirectMonitorMode> (*previous);

    // Fails only when neither member holds a valid mode.
    return result::error<InvalidValueInAppSpaceField> (remembered.toStdString());
}

Result<bool> Ardentis4thGenApxDeviceStrategy::getLoopbackMirrorsDirectMonitorMix() const
{
    const auto& mirrors = appSpaceMember::loopbackMirrorsDirectMonitorMix;
    if (! space.hasMember (mirrors))
        return result::error<FeatureNotSupportedOnDevice> (mirrors.toStdString());
    return space.get<bool> (mirrors, firstElement);
}

//==============================================================================
// Changes the device reports

void Ardentis4thGenApxDeviceStrategy::notifyListenersOfMixerStateChanged (int mixIndex, int inputIndex,
                                                                          const a4gmixer::ChannelParams& before,
                                                                          const a4gmixer::ChannelParams& after)
{
    const auto mixes = deviceDescription.getMixes();
    // mixIndex counts positions in the description's mix list. An index outside that list is
    // ignored.
    if (mixIndex < 0 || static_cast<std::size_t> (mixIndex) >= mixes.size())
        return;
    const auto mix = mixes[static_cast<std::size_t> (mixIndex)].id;

    // If the input is not routed from any channel, there is nothing to name in a notification, so
    // the change is dropped.
    const auto channel = fromMixerInputIndex (inputIndex);
    if (! channel)
        return;

    // A level that is not a number never equals itself, so it counts as changed.
    if (! (before.levelDb == after.levelDb))
        notifyListeners (&DeviceListener::onMixerLevelChanged, mix, *channel,
                         decibelsToLevel (static_cast<double> (after.levelDb)));
    // A stored pan outside -1..1 is no position a listener could show; the getter reports it.
    if (before.pan != after.pan && after.pan >= -1.0f && after.pan <= 1.0f)
        notifyListeners (&DeviceListener::onMixerPanChanged, mix, *channel, after.pan);
    // Each field is compared separately, so one report can raise several notifications.
    if (before.mute != after.mute)
        notifyListeners (&DeviceListener::onMixerMuteChanged, mix, *channel, after.mute == a4gmixer::Mute::on);
    if (before.solo != after.solo)
        notifyListeners (&DeviceListener::onMixerSoloChanged, mix, *channel, after.solo == a4gmixer::Solo::on);
    if (before.effectiveMute != after.effectiveMute)
        notifyListeners (&DeviceListener::onMixerEffectiveMuteChanged, mix, *channel,
                         after.effectiveMute == a4gmixer::Mute::on);
}

} // namespace ada
