/*
 * Describes how each mixer channel role reaches the device's mixes. An input channel holds one or
 * two device channel indices and a list of routes, each pairing a mix index with a channel index.
 * Layouts are built by adding an input channel per role and routing it to stereo mix pairs.
 * mixerUtils turns a role's level into per-route levels, lowering mono channels by 3 dB on write
 * and adding that back on read.
 */
#include "device/MixerLayout.h"

#include <utils/Decibels.h>

namespace kalmora
{

MixerLayout::InputChannel::InputChannel (int channelIndex)
    : m_channelIndices { channelIndex }
{
}

MixerLayout::InputChannel::InputChannel (int leftChannelIndex, int rightChannelIndex)
    : m_channelIndices { leftChannelIndex, rightChannelIndex }
{
}

void MixerLayout::InputChannel::routeToStereoMix (const std::array<int, 2>& mix)
{
    // For a mono channel front and back are the same index, so it is sent to both sides of the
    // pair. For example, index 12 routed to the pair {0, 1} gives two routes, both of channel 12.
    const auto left = m_channelIndices.front();
    const auto right = m_channelIndices.back();
    m_routes.push_back ({ mix[0], left });
    m_routes.push_back ({ mix[1], right });
}

void MixerLayout::InputChannel::routeToStereoMixes (const std::vector<std::array<int, 2>>& mixes)
{
    for (const auto& mix : mixes)
        routeToStereoMix (mix);
}

MixerLayout::InputChannel& MixerLayout::addInputChannel (MixerChannelRole role, const InputChannel& channel)
{
    // try_emplace keeps an existing entry: adding a role twice returns the first channel
    // unchanged, and further routing goes to it.
    return m_inputChannels.try_emplace (role, channel).first->second;
}

std::vector<MixerRoute> MixerLayout::getRoutes (MixerChannelRole role) const
{
    // at throws std::out_of_range for a role the layout lacks.
    return m_inputChannels.at (role).getMixerRoutes();
}

bool MixerLayout::channelIsMono (MixerChannelRole role) const
{
    return m_inputChannels.at (role).isMono();
}

std::vector<MixerChannelRole> MixerLayout::getRoles() const
{
    std::vector<MixerChannelRole> roles;
    for (const auto& entry : m_inputChannels)
        roles.push_back (entry.first);

    return roles;
}

namespace mixerUtils
{
    namespace
    {
        constexpr float centrePanLawDecibels = 3.0f;
    } // namespace

    std::vector<MixerLevel> getMixerLevelsForChannelLevel (const MixerLayout& layout, MixerChannelRole role,
                                                           const utils::Level& level)
    {
        const auto routes = layout.getRoutes (role);
        return buildMixerLevels (routes, applyCentrePanLaw (level, layout.channelIsMono (role)));
    }

    std::vector<MixerLevel> buildMixerLevels (const std::vector<MixerRoute>& routes, const utils::Level& level)
    {
        std::vector<MixerLevel> levels;
        levels.reserve (routes.size());
        for (const auto& route : routes)
            levels.push_back ({ route, level });

        return levels;
    }

    utils::Level applyCentrePanLaw (const utils::Level& level, bool isMono)
    {
        if (! isMono)
            return level;

        const auto gain = level.toGain();
        // Zero or negative gain cannot be converted to decibels, so it becomes silence directly.
        if (gain <= 0.0f)
            return utils::Level (0.0f);

        // For example, a mono channel at -6 dB is written at -9 dB.
        return utils::Level (utils::decibelsToGain (utils::gainToDecibels (gain) - centrePanLawDecibels));
    }

    utils::Level removeCentrePanLaw (const utils::Level& level, bool isMono)
    {
        const auto gain = level.toGain();
        if (! isMono || gain <= 0.0f)
            return level;

        const auto decibels = utils::gainToDecibels (gain);
        // Levels at or below silenceDecibels are returned as read, so silence is not lifted by 3
        // dB.
        if (decibels <= utils::silenceDecibels)
            return level;

        // Undoes applyCentrePanLaw: a mono route read at -9 dB reports -6 dB.
        return utils::Level (utils::decibelsToGain (decibels + centrePanLawDecibels));
    }
} // namespace mixerUtils

} // namespace kalmora
