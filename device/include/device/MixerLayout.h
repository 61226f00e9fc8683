#pragma once

#include "device/ChannelRoles.h"

#include <utils/Level.h>

#include <array>
#include <map>
#include <vector>

namespace kalmora
{

/** One crosspoint of the device mixer. */
struct MixerRoute
{
    int mixIndex = 0;
    int channelIndex = 0;

    friend bool operator== (const MixerRoute&, const MixerRoute&) = default;
};

struct MixerLevel
{
    MixerRoute route;
    utils::Level level;
};

/** Which device mixer inputs each channel strip is, and which crosspoints it feeds. A plain value:
    each layout function builds a new one. */
class MixerLayout
{
public:
    /** One strip on the device: one mono input or a stereo pair, and the crosspoints it feeds. */
    class InputChannel
    {
    public:
        explicit InputChannel (int channelIndex);
        InputChannel (int leftChannelIndex, int rightChannelIndex);

        /** Appends the left then the right crosspoint of the stereo mix {left mix, right mix}. */
        void routeToStereoMix (const std::array<int, 2>& mix);
        void routeToStereoMixes (const std::vector<std::array<int, 2>>& mixes);

        std::vector<MixerRoute> getMixerRoutes() const { return m_routes; }
        bool isMono() const noexcept { return m_channelIndices.size() == 1; }

    private:
        std::vector<int> m_channelIndices;
        std::vector<MixerRoute> m_routes;
    };

    /** Stores the channel under the role unless the role has one already; either way returns the
        stored channel, so the caller can add its routes. */
    InputChannel& addInputChannel (MixerChannelRole role, const InputChannel& channel);

    /** Both throw std::out_of_range for a role the layout lacks. */
    std::vector<MixerRoute> getRoutes (MixerChannelRole role) const;
    bool channelIsMono (MixerChannelRole role) const;

    /** The roles the layout holds, in ascending order. */
    std::vector<MixerChannelRole> getRoles() const;

private:
    std::map<MixerChannelRole, InputChannel> m_inputChannels;
};

namespace mixerUtils
{
    /** One mixer level per crosspoint of the role, all at the level after the centre pan law.
        Throws std::out_of_range for a role the layout lacks. */
    std::vector<MixerLevel> getMixerLevelsForChannelLevel (const MixerLayout& layout, MixerChannelRole role,
                                                           const utils::Level& level);

    std::vector<MixerLevel> buildMixerLevels (const std::vector<MixerRoute>& routes, const utils::Level& level);

    /** A mono input feeds both sides of a stereo mix, so it is lowered by 3 dB to keep its loudness. */
    utils::Level applyCentrePanLaw (const utils::Level& level, bool isMono);
    utils::Level removeCentrePanLaw (const utils::Level& level, bool isMono);
} // namespace mixerUtils

} // namespace kalmora
