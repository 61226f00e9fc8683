#pragma once

#include "device/MixerLayout.h"

#include <ada/KalmoraProducts.h>

#include <juce_core/juce_core.h>

#include <unordered_set>

namespace kalmora::deviceConstants
{

/** The English channel names. They are fixed when the program loads, before any translation is
    installed: enhance preset file names and role look-ups by name depend on them staying English. */
extern const juce::String hostPreampChannelName;
extern const juce::String guestPreampChannelName;
extern const juce::String hostMixerChannelName;
extern const juce::String guestMixerChannelName;
extern const juce::String loopback1ChannelName;
extern const juce::String loopback2ChannelName;
extern const juce::String auxChannelName;
extern const juce::String bluetoothChannelName;
extern const juce::String showMixChannelName;

/** The product filter: the USB product ids of the supported models. */
extern const std::unordered_set<unsigned int> supportedPids;

/** How often the meters and the screen refresh; the look and feel answers the same value. */
inline constexpr int refreshRateHz = 60;

/** Serial numbers of devices made in software (not connected over USB) start with this. */
inline constexpr const char* virtualDeviceSerialPrefix = "virtual";

enum DeviceType : int
{
    kalmoraOne = 0,
    kalmoraTwo = 1
};

/** Kalmora Two for its product id, Kalmora One for every other id. */
DeviceType getDeviceTypeForPid (unsigned int productId) noexcept;

MixerLayout getKalmoraOneMixerLayout();
MixerLayout getKalmoraTwoMixerLayout();

/** The layout of the model of that product id (see getDeviceTypeForPid). */
MixerLayout getMixerLayoutForPid (unsigned int productId);

} // namespace kalmora::deviceConstants
