#pragma once

#include <ada/Result.h>

#include <juce_core/juce_core.h>

#include <string>

namespace kalmora
{

namespace firmwareConstant
{
    /** The version of the firmware images built into the application. */
    inline const juce::String embeddedFirmwareVersion { "1.1.1769.0" };
    inline constexpr bool embeddedFirmwareIsEncrypted = true;

    /** Firmware older than this is reset to factory defaults before it is updated. */
    inline const juce::String minimumSafeFirmwareVersion { "1755.0" };
} // namespace firmwareConstant

/** True for two decimal numbers without leading zeros joined by a point, and nothing else. */
bool firmwareVersionIsValid (const juce::String& version);

/** True when the number before the first point is less than the reference's; the rest is ignored. */
bool firmwareVersionIsOutdated (const juce::String& version, const juce::String& referenceVersion);

/** True only for a version read that succeeded, is valid and is older than the minimum safe version. */
bool factoryDefaultRequired (const ada::Result<juce::String>& firmwareVersion);

} // namespace kalmora
