#pragma once

#include <device/DeviceConstants.h>

#include <juce_graphics/juce_graphics.h>

namespace kalmora
{

// The product's pictures, from the framework's image cache: each is decoded once and then shared.

/** The Kalmora Two with its computer light marked, for the disconnected page. */
juce::Image getDisconnectedImage();

/** The picture of the model; an empty image for any other type. */
juce::Image getDeviceImage (deviceConstants::DeviceType type);

juce::Image getTrayIconImage();

} // namespace kalmora
