#pragma once

#include "device/MixerLayout.h"

#include <ada/Device.h>

#include <juce_core/juce_core.h>

namespace kalmora
{

/** Waits for the device's product id and answers its model's layout; an empty layout when the read
    fails. */
MixerLayout getMixerLayoutForDevice (const ada::Device& device);

/** The role's first crosspoint; throws std::out_of_range for a role the layout lacks. */
MixerRoute getFirstMixerRoute (MixerChannelRole role, const MixerLayout& layout);

/** True for the left input of the Kalmora Two's Bluetooth pair. */
bool isBluetoothInputIndex (int channelIndex) noexcept;

/** Diagnostic text: the gain, then the level in decibels in brackets. */
juce::String levelToString (const utils::Level& level);

/** Sets and reads one level and one mute per channel strip of a device.

    Lives on the message thread and is owned by the product device. Its layout is fixed at
    construction. Whoever already knows the device's product id passes the layout chosen from it, so
    that one read decides both the model's facts and the mixer; copies keep their source's layout and
    never ask the device again. */
class Mixer
{
public:
    /** Waits for the device's product id to choose the layout. */
    explicit Mixer (const ada::Device& device);

    /** Uses the layout given; asks the device nothing. */
    Mixer (const ada::Device& device, MixerLayout layout);

    /** Queues one write per crosspoint of the role; results are not awaited. */
    void setMixerLevel (MixerChannelRole role, const utils::Level& level);

    /** Waits for the role's first crosspoint; gain 0 when the read fails. */
    utils::Level getMixerLevel (MixerChannelRole role) const;

    void setMixerMute (MixerChannelRole role, bool muted);

    /** Waits for the role's first crosspoint; false when the read fails. */
    bool getMixerMute (MixerChannelRole role) const;

    const MixerLayout& getLayout() const noexcept { return m_layout; }

private:
    ada::Device m_device;
    MixerLayout m_layout;
};

} // namespace kalmora
