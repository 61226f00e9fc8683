/*
 * Drives a device's mixer by channel role. The layout supplies each role's routes; levels are
 * written to every route, with the centre pan law applied for mono channels, and reads take the
 * first route and undo that law. A failed read gives silence for a level and unmuted for a mute.
 */
#include "device/Mixer.h"

#include "device/DeviceConstants.h"

#include <utils/Decibels.h>

namespace kalmora
{

MixerLayout getMixerLayoutForDevice (const ada::Device& device)
{
    const auto pending = device.getProductId();
    const auto& productId = pending.get();
    // Without a readable product id the layout is empty, and every role lookup through it then
    // throws.
    if (! productId.has_value())
        return {};

    return deviceConstants::getMixerLayoutForPid (*productId);
}

MixerRoute getFirstMixerRoute (MixerChannelRole role, const MixerLayout& layout)
{
    const auto routes = layout.getRoutes (role);
    // A role with no route throws std::out_of_range with the role's number in the message.
    if (routes.empty())
        throw std::out_of_range ("mixer role " + std::to_string (static_cast<int> (role)) + " has no route");

    return routes.front();
}

bool isBluetoothInputIndex (int channelIndex) noexcept
{
    return channelIndex == 4;
}

juce::String levelToString (const utils::Level& level)
{
    const auto gain = level.toGain();
    // Formats as the gain, then its decibels in parentheses ending in "dB".
    return juce::String (gain) + " (" + juce::String (utils::gainToDecibels (gain)) + "dB)";
}

Mixer::Mixer (const ada::Device& device)
    : m_device (device)
    , m_layout (getMixerLayoutForDevice (device))
{
}

Mixer::Mixer (const ada::Device& device, MixerLayout layout)
    : m_device (device)
    , m_layout (std::move (layout))
{
}

void Mixer::setMixerLevel (MixerChannelRole role, const utils::Level& level)
{
    for (const auto& mixerLevel : mixerUtils::getMixerLevelsForChannelLevel (m_layout, role, level))
        m_device.setMixerLevel (ada::MixId { mixerLevel.route.mixIndex },
                                ada::ChannelId (mixerLevel.route.channelIndex), mixerLevel.level);
}

utils::Level Mixer::getMixerLevel (MixerChannelRole role) const
{
    // Only the first route is read; setMixerLevel writes the same level to every route, so routes
    // written only through it hold equal values.
    const auto route = getFirstMixerRoute (role, m_layout);
    const auto pending = m_device.getMixerLevel (ada::MixId { route.mixIndex }, ada::ChannelId (route.channelIndex));
    const auto& level = pending.get();
    if (! level.has_value())
        return utils::Level (0.0f);

    return mixerUtils::removeCentrePanLaw (*level, m_layout.channelIsMono (role));
}

void Mixer::setMixerMute (MixerChannelRole role, bool muted)
{
    // Mutes go to every route of the role, with no pan law involved.
    for (const auto& route : m_layout.getRoutes (role))
        m_device.setMixerMute (ada::MixId { route.mixIndex }, ada::ChannelId (route.channelIndex), muted);
}

bool Mixer::getMixerMute (MixerChannelRole role) const
{
    const auto route = getFirstMixerRoute (role, m_layout);
    const auto pending = m_device.getMixerMute (ada::MixId { route.mixIndex }, ada::ChannelId (route.channelIndex));
    return pending.get().value_or (false);
}

} // namespace kalmora
