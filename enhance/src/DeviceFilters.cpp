/*
 * Builds the FilterPreset a KalmoraDevice loads from an enhance preset: its high-pass frequency,
 * its bands and its position in the built-in list, which indexOf finds by whole-preset equality.
 */
#include "enhance/DeviceFilters.h"

namespace kalmora::enhance
{

FilterPreset toFilterPreset (const Preset& preset)
{
    return { .highPassFrequency = preset.highPassFrequency, .bands = preset.bands, .dspPresetIndex = indexOf (preset) };
}

// A missing or unknown device index falls back to the first built-in preset, with index 0.
FilterPreset filterPresetForDeviceIndex (std::optional<int> reportedIndex)
{
    const auto chosen = presetForDeviceIndex (reportedIndex);
    return { .highPassFrequency = chosen.preset.highPassFrequency,
             .bands = chosen.preset.bands,
             .dspPresetIndex = chosen.index };
}

void loadFilterParameters (KalmoraDevice& device, const Preset& preset, PreampRole role)
{
    device.loadFilterParameters (toFilterPreset (preset), role);
}

} // namespace kalmora::enhance
