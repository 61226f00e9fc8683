#pragma once

#include <ada/Result.h>
#include <ada/apx-device/StrategyHelpers.h>
#include <apx/appspace/Member.h>

#include <juce_core/juce_core.h>

#include <string>

/*  What the fourth generation's strategy sources share: the app-space members it reads and writes, the
    control ids of the device description's input control maps, and the warning for a refused write. */
namespace ada
{

namespace
{
    namespace appSpaceMember
    {
        // Identity and front panel.
        inline const juce::String versionStageRelease { "versionStageRelease" };
        inline const juce::String versionBuildNr { "versionBuildNr" };
        inline const juce::String bootAndJtagMode { "bootAndJTAGMode" };
        inline const juce::String espSpace { "espSpace" };
        inline const juce::String buttonPressCounters { "buttonPressCounters" };
        inline const juce::String singlePotData { "singlePotData" };
        inline const juce::String contPotData { "contPotData" };

        // Inputs and preamps.
        inline const juce::String inputAir { "inputAir" };
        inline const juce::String airPlus { "airPlus" };
        inline const juce::String previouslySelectedAirMode { "previouslySelectedAirMode" };
        inline const juce::String inputTrsPresent { "inputTRSPresent" };
        inline const juce::String clipSafeParams { "clipSafeParams" };
        inline const juce::String autoGainTarget { "meanTargetNegDBFS" };

        // Device-wide settings.
        inline const juce::String msdMode { "enableMSD" };
        inline const juce::String inLowVoltageState { "inLowVoltageState" };
        inline const juce::String selectedInput { "selectedInput" };
        inline const juce::String outputVol { "outputVol" };
        inline const juce::String standaloneMode { "enableStandalone" };
        inline const juce::String videoCallModeEnabled { "videoCallModeEnabled" };

        // Mixer and direct monitoring.
        inline const juce::String mixerState { "mixerState" };
        inline const juce::String monoDirectMonitorMixCoeffs { "monoDirectMonitorMixCoeffs" };
        inline const juce::String stereoDirectMonitorMixCoeffs { "stereoDirectMonitorMixCoeffs" };
        inline const juce::String directMonitor { "directMonitoring" };
        inline const juce::String previouslySelectedDirectMonitorMode { "previouslySelectedDirectMonitorMode" };
        inline const juce::String loopbackMirrorsDirectMonitorMix { "loopbackMirrorsDirectMonitorMix" };
    } // namespace appSpaceMember

    namespace inputControls
    {
        inline const std::string phantomPower { "phantom-power" };
        inline const std::string air { "air" };
        inline const std::string instrument { "instrument" };
        inline const std::string clipSafe { "clip-safe" };
        inline const std::string preampGain { "preamp-gain" };
        inline const std::string autoGain { "auto-gain" };
        inline const std::string autoGainExitStatus { "auto-gain-exit-status" };
        inline const std::string channelLink { "channel-link" };
    } // namespace inputControls

    /** For the writes whose outcome an operation does not answer. */
    inline void logIfWriteRefused (const Result<void>& outcome, const juce::String& memberName)
    {
        logRefusal (outcome, "Fourth-generation strategy", "writing", memberName.toStdString());
    }

    inline void logIfSaveRefused (const Result<void>& outcome, const juce::String& memberName)
    {
        logRefusal (outcome, "Fourth-generation strategy", "saving to flash after writing", memberName.toStdString());
    }

    // A scalar member's one element.
    const auto& firstElement = apx::appspace::indexOfFirstElement;

    // Below this many decibels the output is silent.
    constexpr int lowestOutputVolume = -127;
} // namespace

} // namespace ada
