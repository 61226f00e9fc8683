#pragma once

#include "enhance/Preset.h"

#include <device/KalmoraDevice.h>

#include <optional>

namespace kalmora::enhance
{

/** The preset's filters as the device takes them, with its index when it is a built-in preset. */
FilterPreset toFilterPreset (const Preset& preset);

/** The filters of the preset to run for a DSP preset index read from the device: Radio's when the
    read failed or the index names no built-in preset. What a KalmoraDevice is built with. */
FilterPreset filterPresetForDeviceIndex (std::optional<int> reportedIndex);

/** Writes the preset's filters, and its index when it is a built-in preset, to the preamp's channel
    without waiting. */
void loadFilterParameters (KalmoraDevice& device, const Preset& preset, PreampRole role);

} // namespace kalmora::enhance
