#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>

namespace kalmora
{

class MixerChannelRole;

/** A microphone preamp of the product, by role. A plain value, used on any thread. */
class PreampRole
{
public:
    enum RoleVariant : int
    {
        host = 0,
        guest = 1
    };

    PreampRole (RoleVariant variant) noexcept;

    /** Takes the mixer role's index unchanged: only host and guest give a named preamp role. */
    PreampRole (MixerChannelRole role) noexcept;
    PreampRole& operator= (MixerChannelRole role) noexcept;

    /** The index; equality and ordering compare it, so roles key ordered and hashed containers. */
    operator int() const noexcept { return value; }

    /** Throws std::out_of_range for a value that has no name. */
    juce::String getName() const;

    static std::optional<PreampRole> fromIndex (int index);
    static std::optional<PreampRole> fromName (const juce::String& name);

    static const std::unordered_map<RoleVariant, juce::String> m_namesMap;

private:
    explicit PreampRole (int index) noexcept
        : value (index)
    {
    }

    int value;
};

/** A channel strip of the application's mixer, by role. A plain value, used on any thread. */
class MixerChannelRole
{
public:
    enum RoleVariant : int
    {
        host = 0,
        guest = 1,
        loopback1 = 2,
        loopback2 = 3,
        aux = 4,
        bluetooth = 5,
        showMix = 6
    };

    MixerChannelRole (RoleVariant variant) noexcept;

    /** Takes the preamp role's index unchanged. */
    MixerChannelRole (PreampRole role) noexcept;
    MixerChannelRole& operator= (PreampRole role) noexcept;

    /** The index; equality and ordering compare it, so roles key ordered and hashed containers. */
    operator int() const noexcept { return value; }

    /** Throws std::out_of_range for a value that has no name. */
    juce::String getName() const;

    /** False for the strips whose level cannot clip: both loopbacks and Bluetooth. */
    bool canClip() const;

    static std::optional<MixerChannelRole> fromIndex (int index);
    static std::optional<MixerChannelRole> fromName (const juce::String& name);

    static const std::unordered_map<RoleVariant, juce::String> m_namesMap;

private:
    explicit MixerChannelRole (int index) noexcept
        : value (index)
    {
    }

    int value;
};

} // namespace kalmora

template <>
struct std::hash<kalmora::MixerChannelRole>
{
    std::size_t operator() (kalmora::MixerChannelRole role) const noexcept
    {
        return std::hash<int> {}(static_cast<int> (role));
    }
};
