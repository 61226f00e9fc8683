#pragma once

#include <ada/DeviceListener.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{

/** A device listener that records every callback: its name, its arguments as text and the thread
    it ran on. Safe to read from the test's thread while the device calls it. */
class RecordingDeviceListener : public ada::DeviceListener
{
public:
    struct Event
    {
        std::string callback;
        std::string arguments; // comma-separated, e.g. "1, true" or "0.5"
        std::thread::id thread;
    };

    /** When set, every callback records itself and then throws std::runtime_error. */
    void setThrowing (bool shouldThrow);

    std::vector<Event> events() const;
    std::vector<std::string> callbackNames() const;

    /** True once at least `count` events have been recorded; false after the time-out (the plain
        build's, scaled for this build: Limits.h). */
    bool waitForEvents (std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

    void onSampleRateChanged (utils::Hertz) override;
    void onClockSourceChanged (ada::Clock) override;
    void onPreampMuteChanged (int, bool) override;
    void onPreampGainChanged (int, const utils::Level&) override;
    void onPreampGainRangeChanged (int, const ada::GainRange&) override;
    void onDspChanged (int, bool) override;
    void onFirmwareUpdateFailed (ada::FirmwareSegment, ada::Error) override;
    void onFirmwareUpdateSucceeded (ada::FirmwareSegment) override;
    void onAutoGainInProgressChanged (int, bool) override;
    void onAutoGainResult (int, ada::AutoGainResult) override;
    void onInputTypeChanged (int, ada::InputType) override;
    void onRoutingsChanged (const std::vector<ada::Routing>&) override;
    void onPhantomPowerChanged (int, bool) override;
    void onAirChanged (int, bool) override;
    void onAirModeChanged (int, ada::AirMode) override;
    void onClipSafeEnabledChanged (int, bool) override;
    void onMixerLevelChanged (ada::MixId, ada::ChannelId, const utils::Level&) override;
    void onMixerPanChanged (ada::MixId, ada::ChannelId, ada::PanPosition) override;
    void onMixerMuteChanged (ada::MixId, ada::ChannelId, bool) override;
    void onMixerSoloChanged (ada::MixId, ada::ChannelId, bool) override;
    void onMixerEffectiveMuteChanged (ada::MixId, ada::ChannelId, bool) override;
    void onMeterLevelsChanged (const std::vector<ada::MeterLevel>&) override;
    void onDirectMonitorChanged (ada::DirectMonitor) override;
    void onDirectMonitorEnabledChanged (bool) override;
    void onDirectMonitorModeChanged (ada::DirectMonitorMode) override;
    void onChannelLinkChanged (int, bool) override;
    void onMainOutputLevelChanged (const utils::Level&) override;
    void onVideoCallModeEnabledChanged (bool) override;
    void onHardwareUserInterfaceEvent (const ada::HardwareUserInterfaceEvent&) override;
    void onPowerModeChanged (ada::PowerMode) override;
    void onSelectedInputChanged (int) override;
    void onLoopbackMirrorsDirectMonitorMixChanged (bool) override;

private:
    template <typename... Arguments>
    void record (const char* callback, const Arguments&... arguments);

    mutable std::mutex mutex;
    mutable std::condition_variable recorded;
    std::vector<Event> log;
    bool throwing = false;
};

} // namespace testsupport
