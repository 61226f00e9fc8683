#pragma once

#include "device/ChannelRoles.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>

namespace kalmora
{

/** Who a connected device is, as read from it; each field holds a neutral value when its read failed.
    A plain copyable record. */
struct DeviceIdentity
{
    juce::String serialNumber;
    std::uint32_t productId = 0;
    juce::String firmwareVersion { "0.0" };
    std::optional<juce::String> driverVersion;
    bool firmwareIsEncrypted = true;
    bool isInMsdMode = false;
    /** False when the firmware version or the encryption could not be read: then nobody can say
        whether the firmware is outdated. */
    bool firmwareVersionKnown = true;
    /** False when this program carries no firmware image for the device's model. */
    bool firmwareImageAvailable = true;
};

/** The identity and what the device's model offers. A plain copyable record. */
struct DeviceSpecification
{
    juce::String serialNumber;
    std::uint32_t productId = 0;
    juce::String firmwareVersion { "0.0" };
    std::optional<juce::String> driverVersion;
    bool firmwareIsEncrypted = true;
    bool isInMsdMode = false;
    bool firmwareVersionKnown = true;
    bool firmwareImageAvailable = true;

    std::set<MixerChannelRole> channelStripRoles;
    std::set<PreampRole> preampRoles;
    std::unordered_map<MixerChannelRole, int> numMetersPerRole;
};

} // namespace kalmora
