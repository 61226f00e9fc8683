#pragma once

#include "ada/DeviceTypes.h"
#include "ada/Errors.h"

#include <vector>

namespace ada
{

/** Observer of one device. Every callback runs on the device's task thread and does nothing by
    default, so a listener overrides only what it needs. An int channel is a channel index, as in
    the matching device operation. */
class DeviceListener
{
public:
    virtual ~DeviceListener() = default;

    virtual void onSampleRateChanged (utils::Hertz) {}
    virtual void onClockSourceChanged (Clock) {}
    virtual void onPreampMuteChanged (int /*channel*/, bool) {}
    virtual void onPreampGainChanged (int /*channel*/, const utils::Level&) {}
    virtual void onPreampGainRangeChanged (int /*channel*/, const GainRange&) {}
    virtual void onDspChanged (int /*channel*/, bool) {}
    virtual void onFirmwareUpdateFailed (FirmwareSegment, Error) {}
    virtual void onFirmwareUpdateSucceeded (FirmwareSegment) {}
    virtual void onAutoGainInProgressChanged (int /*channel*/, bool) {}
    virtual void onAutoGainResult (int /*channel*/, AutoGainResult) {}
    virtual void onInputTypeChanged (int /*channel*/, InputType) {}
    virtual void onRoutingsChanged (const std::vector<Routing>&) {}
    virtual void onPhantomPowerChanged (int /*channel*/, bool) {}
    virtual void onAirChanged (int /*channel*/, bool) {}
    virtual void onAirModeChanged (int /*channel*/, AirMode) {}
    virtual void onClipSafeEnabledChanged (int /*channel*/, bool) {}
    virtual void onMixerLevelChanged (MixId, ChannelId, const utils::Level&) {}
    virtual void onMixerPanChanged (MixId, ChannelId, PanPosition) {}
    virtual void onMixerMuteChanged (MixId, ChannelId, bool) {}
    virtual void onMixerSoloChanged (MixId, ChannelId, bool) {}
    virtual void onMixerEffectiveMuteChanged (MixId, ChannelId, bool) {}
    virtual void onMeterLevelsChanged (const std::vector<MeterLevel>&) {}
    virtual void onDirectMonitorChanged (DirectMonitor) {}
    virtual void onDirectMonitorEnabledChanged (bool) {}
    virtual void onDirectMonitorModeChanged (DirectMonitorMode) {}
    virtual void onChannelLinkChanged (int /*channel*/, bool) {}
    virtual void onMainOutputLevelChanged (const utils::Level&) {}
    virtual void onVideoCallModeEnabledChanged (bool) {}
    virtual void onHardwareUserInterfaceEvent (const HardwareUserInterfaceEvent&) {}
    virtual void onPowerModeChanged (PowerMode) {}
    virtual void onSelectedInputChanged (int /*selectedInput*/) {}
    virtual void onLoopbackMirrorsDirectMonitorMixChanged (bool) {}
};

} // namespace ada
