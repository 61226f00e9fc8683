/*
 * Builds preamp and mixer channel roles from indices or display names, and converts between the
 * two by copying the integer value. Both lookups are driven by each role type's m_namesMap: an
 * index is valid only below the map's size, and a name must match an entry exactly.
 */
#include "device/ChannelRoles.h"

#include <set>

namespace kalmora
{

namespace
{
    template <typename Role>
    std::optional<Role> roleFromIndex (int index)
    {
        // Assumes the variants run from 0 without gaps; for example, PreampRole's map has two
        // entries, so index 2 gives nullopt.
        if (index >= 0 && index < static_cast<int> (Role::m_namesMap.size()))
            return Role (static_cast<typename Role::RoleVariant> (index));

        return std::nullopt;
    }

    template <typename Role>
    std::optional<Role> roleFromName (const juce::String& name)
    {
        // The map is unordered, so if two variants shared a name, which one is returned is
        // unspecified.
        for (const auto& [variant, roleName] : Role::m_namesMap)
            if (roleName == name)
                return Role (variant);

        return std::nullopt;
    }
} // namespace

PreampRole::PreampRole (RoleVariant variant) noexcept
    : value (variant)
{
}

PreampRole::PreampRole (MixerChannelRole role) noexcept
    : value (static_cast<int> (role))
{
}

PreampRole& PreampRole::operator= (MixerChannelRole role) noexcept
{
    value = static_cast<int> (role);
    return *this;
}

juce::String PreampRole::getName() const
{
    // at throws std::out_of_range for a value with no entry, such as one copied from a
    // MixerChannelRole beyond the two preamp roles.
    return m_namesMap.at (static_cast<RoleVariant> (value));
}

std::optional<PreampRole> PreampRole::fromIndex (int index)
{
    return roleFromIndex<PreampRole> (index);
}

std::optional<PreampRole> PreampRole::fromName (const juce::String& name)
{
    return roleFromName<PreampRole> (name);
}

MixerChannelRole::MixerChannelRole (RoleVariant variant) noexcept
    : value (variant)
{
}

MixerChannelRole::MixerChannelRole (PreampRole role) noexcept
    : value (static_cast<int> (role))
{
}

MixerChannelRole& MixerChannelRole::operator= (PreampRole role) noexcept
{
    value = static_cast<int> (role);
    return *this;
}

juce::String MixerChannelRole::getName() const
{
    return m_namesMap.at (static_cast<RoleVariant> (value));
}

bool MixerChannelRole::canClip() const
{
    static const std::set<int> nonClippingChannels { loopback1, loopback2, bluetooth };
    return ! nonClippingChannels.contains (value);
}

std::optional<MixerChannelRole> MixerChannelRole::fromIndex (int index)
{
    return roleFromIndex<MixerChannelRole> (index);
}

std::optional<MixerChannelRole> MixerChannelRole::fromName (const juce::String& name)
{
    return roleFromName<MixerChannelRole> (name);
}

} // namespace kalmora
