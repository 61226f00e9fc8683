#pragma once

#include "kalmora-emulator/behaviour/Scheduler.h"

#include <kalmora-emulator/Emulator.h>
#include <kalmora-emulator/app-space/AppSpace.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kalmora::emulator::behaviour
{

/** What an emulated Kalmora does by itself, on top of its app space:

    - Auto gain: the host's parameter-buffer write of "autogainInProgress"[c] = 1 starts a run of the
      channel (a start while it runs changes nothing); 0 cancels it. A run lasts `autoGainDuration` on
      the scheduler, then sets the gain, "autogainExitStatus" and clears "autogainInProgress" in one step
      with one notification (so the host re-reads the status in the notification that ends the run).
    - Deferred saves: the first "eMSG_FLASH_CTRL_DEFERRED" arms the save timer; when it fires, every
      request since is written to "App_Settings" at once. A reset drops a pending save, and an
      immediate save settles it (the timer then writes nothing).
    - The front panel and the phone: knob, buttons and Bluetooth volume change the app space and notify,
      as a person at the device would.
    - Meters: peaks that the next clearing read returns and zeroes.

    Attach after the app space; detach (destroy) before it. With a ManualScheduler nothing happens until
    the test advances it, so tests never sleep:

        Emulator emulator ({ Model::Two });
        appspace::AppSpace app (emulator);
        auto clock = std::make_shared<ManualScheduler>();
        DeviceBehaviour device (emulator, app, { .scheduler = clock });
        // host: startAutoGainForChannel (0)
        clock->advance (DeviceBehaviour::defaultAutoGainDuration); // the run ends and notifies */
class DeviceBehaviour
{
public:
    static constexpr Scheduler::Duration defaultAutoGainDuration = std::chrono::seconds (10);
    static constexpr Scheduler::Duration defaultDeferredSaveDelay = std::chrono::seconds (1);

    struct AutoGainOutcome
    {
        std::int64_t gainDb = 42;
        /** 0 success; 1 and 2 the device's failures. */
        std::int64_t exitStatus = 0;
    };

    struct Options
    {
        /** Empty: a RealTimeScheduler of its own. */
        std::shared_ptr<Scheduler> scheduler;
        Scheduler::Duration autoGainDuration = defaultAutoGainDuration;
        Scheduler::Duration deferredSaveDelay = defaultDeferredSaveDelay;
    };

    DeviceBehaviour (Emulator& emulator, appspace::AppSpace& appSpace);
    DeviceBehaviour (Emulator& emulator, appspace::AppSpace& appSpace, Options options);
    /** Stops observing the app space and cancels its timers, waiting for one that is running. */
    ~DeviceBehaviour();

    DeviceBehaviour (const DeviceBehaviour&) = delete;
    DeviceBehaviour& operator= (const DeviceBehaviour&) = delete;

    Scheduler& scheduler() const { return *timers; }

    // Auto gain
    /** How the channel's next runs end (the default: 42 dB, status 0). */
    void setAutoGainOutcome (std::uint32_t channel, AutoGainOutcome outcome);
    bool isAutoGainRunning (std::uint32_t channel) const;
    /** Runs the host started on the channel (restarts of a running run not counted). */
    int autoGainRunsStarted (std::uint32_t channel) const;
    /** Ends the channel's run now, as its timer would; false when none is running. */
    bool completeAutoGain (std::uint32_t channel);

    // The front panel and the phone: each change notifies the host.
    void turnGainKnob (std::uint32_t channel, std::int64_t gainDb);
    void pressInputMute (std::uint32_t channel, bool muted);
    void pressInputDsp (std::uint32_t channel, bool on);
    void pressPhantomPower (std::uint32_t channel, bool on);
    void pressSpeakerMute (bool muted);
    void pressHeadphoneMute (bool muted);
    /** Kalmora Two only: the phone changes the Bluetooth volume. */
    void setBluetoothVolume (std::int64_t volumeDb);

    // Meters
    std::size_t numberOfPeaks() const;
    /** Holds a peak of that linear level (0 to 1) until the next clearing read. */
    void setPeak (std::size_t meter, double level);
    /** The raw value of a linear level at the meters' resolution. */
    std::uint32_t rawPeak (double level) const;
    std::vector<std::uint32_t> peaks() const;

    /** Deferred saves written by the save timer. */
    int timedSaves() const;

private:
    struct Run
    {
        bool running = false;
        std::uint64_t generation = 0;
        Scheduler::TaskId task = 0;
        int started = 0;
        AutoGainOutcome outcome;
    };

    void onMessage (const appspace::AppSpace::MessageEvent& event);
    void startRun (std::uint32_t channel);
    void cancelRun (std::uint32_t channel);
    bool finishRun (std::uint32_t channel, std::optional<std::uint64_t> generation);
    void runDeferredSave();
    void setBits (const char* member, std::int64_t mask, bool on);

    Emulator& emulator;
    appspace::AppSpace& app;
    const Options options;
    std::shared_ptr<Scheduler> timers;

    mutable std::mutex mutex;
    std::map<std::uint32_t, Run> runs;
    std::optional<Scheduler::TaskId> saveTimer;
    std::vector<Scheduler::TaskId> scheduledTasks;
    int saves = 0;
};

} // namespace kalmora::emulator::behaviour
