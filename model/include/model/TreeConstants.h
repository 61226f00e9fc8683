#pragma once

#include <enhance/TreeConstants.h>

#include <juce_data_structures/juce_data_structures.h>

// The names of the state tree, grouped by node type. Node types are UpperCamelCase, properties
// lowerCamelCase; "index" and the "EnhancePreset" names live with the enhance preset model.
namespace kalmora
{

namespace applicationTreeConstant
{
    inline const juce::Identifier applicationTreeType { "Model" };
    /** Never stored: a change message under this name tells the meters to clear their clip lights. */
    inline const juce::Identifier clearMeterClipIndicatorsEvent { "clearMeterClipIndicatorsEvent" };
    inline const juce::Identifier isDeviceUpdateInProgress { "isDeviceUpdateInProgress" };
    inline const juce::Identifier userFeedbackIsOverdue { "userFeedbackIsOverdue" };
    inline const juce::Identifier language { "language" };
    inline const juce::Identifier analyticsTreeType { "Analytics" };
} // namespace applicationTreeConstant

namespace windowTreeConstant
{
    inline const juce::Identifier windowTreeType { "Window" };
    inline const juce::Identifier settingsIsVisible { "settingsIsVisible" };
    inline const juce::Identifier colourScheme { "colourScheme" };
} // namespace windowTreeConstant

namespace preferencesTreeConstant
{
    inline const juce::Identifier preferencesTreeType { "Preferences" };
    inline const juce::Identifier userAnalyticsConsent { "userAnalyticsConsent" };
    inline const juce::Identifier userAnalyticsConsentKnown { "userAnalyticsConsentKnown" };
} // namespace preferencesTreeConstant

namespace deviceTreeConstant
{
    inline const juce::Identifier deviceTreeType { "Device" };
    inline const juce::Identifier specificationKnown { "specificationKnown" };
    inline const juce::Identifier productId { "productId" };
    inline const juce::Identifier speakersMuted { "speakersMuted" };
    inline const juce::Identifier headphonesMuted { "headphonesMuted" };
    inline const juce::Identifier driverVersion { "driverVersion" };
    inline const juce::Identifier factoryDefaultRequested { "factoryDefaultRequested" };
    inline const juce::Identifier firmwareVersion { "firmwareVersion" };
    inline const juce::Identifier firmwareIsEncrypted { "firmwareIsEncrypted" };
    inline const juce::Identifier isInMsdMode { "isInMsdMode" };
    // Present, and false, only when they do not hold: a device tree without them reads true.
    inline const juce::Identifier firmwareVersionKnown { "firmwareVersionKnown" };
    inline const juce::Identifier firmwareImageAvailable { "firmwareImageAvailable" };
    inline const juce::Identifier autoGainTarget { "autoGainTarget" };
} // namespace deviceTreeConstant

namespace multiTreeConstant
{
    inline const juce::Identifier gainDb { "gainDb" };
    inline const juce::Identifier isMuted { "isMuted" };
} // namespace multiTreeConstant

namespace preampTreeConstant
{
    inline const juce::Identifier preampTreeType { "Preamp" };
    inline const juce::Identifier isAutoGainInProgress { "isAutoGainInProgress" };
    inline const juce::Identifier isEnhanced { "isEnhanced" };
    inline const juce::Identifier isPhantomPowerEnabled { "isPhantomPowerEnabled" };
    inline const juce::Identifier enhancePresetIndex { "enhancePresetIndex" };
    inline const juce::Identifier autoGainExitStatus { "autoGainExitStatus" };
    inline const juce::Identifier enhanceEditIsVisible { "enhanceEditIsVisible" };
} // namespace preampTreeConstant

namespace mixerChannelTreeConstant
{
    inline const juce::Identifier mixerChannelTreeType { "MixerChannel" };
} // namespace mixerChannelTreeConstant

namespace meterTreeConstant
{
    inline const juce::Identifier meterTreeType { "Meter" };
    inline const juce::Identifier levels { "levels" };
} // namespace meterTreeConstant

} // namespace kalmora
