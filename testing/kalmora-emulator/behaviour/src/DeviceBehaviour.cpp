/*
 * Implements the emulated device's own behaviour on top of the app space. The constructor installs
 * a message observer, so each host write reaches onMessage, which arms the deferred-save timer or
 * starts and cancels auto-gain runs. Runs and the save timer are tasks on the scheduler, and every
 * task id goes into scheduledTasks so that the destructor can cancel and wait for each. Each start
 * bumps a run's generation, so a timer that fires after a cancel and restart can tell that it is
 * stale. The panel, phone and meter methods write the app space or the emulator's state directly.
 */
#include "kalmora-emulator/behaviour/DeviceBehaviour.h"

#include <algorithm>
#include <cmath>

namespace kalmora::emulator::behaviour
{

namespace
{
    // Gains from the knob and from finished runs are clamped to 0..70 dB; for example,
    // turnGainKnob (0, 90) stores 70.
    constexpr std::int64_t maximumGainDb = 70;
    // Masks within element 0 of directMonitorMainOffset: speaker mute is bit 0, and headphone mute
    // is bits 1 and 2 together.
    constexpr std::int64_t speakerMuteBit = 0x01;
    constexpr std::int64_t headphoneMuteBits = 0x06;

    // Returns the scheduler the caller passed, or, when none was given, a fresh RealTimeScheduler
    // that only this object holds.
    std::shared_ptr<Scheduler> schedulerOf (const DeviceBehaviour::Options& options)
    {
        if (options.scheduler)
            return options.scheduler;
        return std::make_shared<RealTimeScheduler>();
    }
} // namespace

DeviceBehaviour::DeviceBehaviour (Emulator& e, appspace::AppSpace& a)
    : DeviceBehaviour (e, a, Options {})
{
}

DeviceBehaviour::DeviceBehaviour (Emulator& e, appspace::AppSpace& a, Options o)
    : emulator (e)
    , app (a)
    , options (std::move (o))
    , timers (schedulerOf (options))
{
    // The observer captures this, so it must be cleared before the object goes away, which the
    // destructor does first.
    app.setMessageObserver ([this] (const appspace::AppSpace::MessageEvent& event) { onMessage (event); });
}

DeviceBehaviour::~DeviceBehaviour()
{
    // Cleared first, so that no new message can schedule a task while the timers below are being
    // cancelled.
    app.setMessageObserver ({});

    // Every timer this object ever scheduled: one may be running even after its run or save has
    // been marked finished, and waiting on one that has ended returns at once.
    std::vector<Scheduler::TaskId> scheduled;
    {
        std::lock_guard lock (mutex);
        // Copied so that the mutex is not held during cancelAndWait, because a running task takes
        // the same mutex.
        scheduled = scheduledTasks;
    }
    for (const auto id : scheduled)
        timers->cancelAndWait (id);
}

void DeviceBehaviour::onMessage (const appspace::AppSpace::MessageEvent& event)
{
    if (event.message == appspace::message::flashCtrlDeferred)
    {
        std::lock_guard lock (mutex);
        // Later requests while the timer is armed add no timer, because the single firing writes
        // them all.
        if (! saveTimer)
        {
            saveTimer = timers->schedule (options.deferredSaveDelay, [this] { runDeferredSave(); });
            scheduledTasks.push_back (*saveTimer);
        }
        return;
    }

    // Only element writes of this member count; the value 0 cancels a run, and any other value
    // starts one.
    if (event.member == "autogainInProgress" && event.element)
    {
        const auto channel = static_cast<std::uint32_t> (*event.element);
        if (event.value != 0)
            startRun (channel);
        else
            cancelRun (channel);
    }
}

void DeviceBehaviour::startRun (std::uint32_t channel)
{
    std::lock_guard lock (mutex);
    auto& run = runs[channel];
    // A start while the run is going changes nothing: no new timer is scheduled, and the started
    // count and generation stay as they are.
    if (run.running)
        return;
    run.running = true;
    ++run.started;
    // The task captures this generation, so a timer left over from an earlier run cannot finish a
    // later one.
    const auto generation = ++run.generation;
    run.task =
        timers->schedule (options.autoGainDuration, [this, channel, generation] { finishRun (channel, generation); });
    scheduledTasks.push_back (run.task);
}

void DeviceBehaviour::cancelRun (std::uint32_t channel)
{
    std::lock_guard lock (mutex);
    auto& run = runs[channel];
    if (! run.running)
        return;
    // Marked not running before the cancel, so a timer that has already started finds running
    // false in finishRun and does nothing. Plain cancel is used because waiting here, with the
    // lock held, could deadlock against the task.
    run.running = false;
    timers->cancel (run.task);
}

// The timer calls this with its generation; completeAutoGain calls it with none, which ends
// whichever run is current. The outcome is read under the lock, which is then released before
// calling into the app space.
bool DeviceBehaviour::finishRun (std::uint32_t channel, std::optional<std::uint64_t> generation)
{
    AutoGainOutcome outcome;
    std::uint64_t current = 0;
    {
        std::lock_guard lock (mutex);
        auto& run = runs[channel];
        // Nothing happens when no run is going, or when the timer belongs to an earlier run that a
        // newer start has replaced.
        if (! run.running || (generation && *generation != run.generation))
            return false;
        outcome = run.outcome;
        current = run.generation;
    }

    // Decided under the emulator's lock, so a cancel that arrives meanwhile wins cleanly.
    const bool finished =
        app.finishAutoGainIf (channel, std::clamp<std::int64_t> (outcome.gainDb, 0, maximumGainDb), outcome.exitStatus,
                              [&]
                              {
                                  // Rechecks the generation captured above: a cancel followed by a
                                  // restart leaves running true but with a newer generation, and
                                  // that new run must not be ended here.
                                  std::lock_guard lock (mutex);
                                  auto& run = runs[channel];
                                  if (! run.running || run.generation != current)
                                      return false;
                                  run.running = false;
                                  return true;
                              });

    std::lock_guard lock (mutex);
    auto& run = runs[channel];
    if (run.generation == current && run.running)
    {
        // The device restarted under the run: it is gone.
        run.running = false;
    }
    // When a run is ended by hand, its pending timer is dropped so it does not fire later; the
    // timer's own call needs no cancel, since its task has already been taken off the scheduler.
    if (! generation)
        timers->cancel (run.task);
    return finished;
}

void DeviceBehaviour::runDeferredSave()
{
    {
        std::lock_guard lock (mutex);
        // Cleared before saving, so a deferred request that arrives during the save arms a new
        // timer.
        saveTimer.reset();
    }
    // When nothing is pending, as after a reset or an immediate save, the firing writes nothing
    // and is not counted.
    if (! app.deferredSavePending())
        return;
    app.runDeferredSave();
    std::lock_guard lock (mutex);
    ++saves;
}

void DeviceBehaviour::setAutoGainOutcome (std::uint32_t channel, AutoGainOutcome outcome)
{
    std::lock_guard lock (mutex);
    // operator[] creates the channel's entry, so an outcome can be set before any run starts on
    // it.
    runs[channel].outcome = outcome;
}

bool DeviceBehaviour::isAutoGainRunning (std::uint32_t channel) const
{
    std::lock_guard lock (mutex);
    const auto it = runs.find (channel);
    // Uses find, so a channel that was never touched reports not running without an entry being
    // created.
    return it != runs.end() && it->second.running;
}

int DeviceBehaviour::autoGainRunsStarted (std::uint32_t channel) const
{
    std::lock_guard lock (mutex);
    const auto it = runs.find (channel);
    return it == runs.end() ? 0 : it->second.started;
}

bool DeviceBehaviour::completeAutoGain (std::uint32_t channel)
{
    return finishRun (channel, std::nullopt);
}

void DeviceBehaviour::turnGainKnob (std::uint32_t channel, std::int64_t gainDb)
{
    app.set ("preampGainStage", { channel }, std::clamp<std::int64_t> (gainDb, 0, maximumGainDb));
}

void DeviceBehaviour::pressInputMute (std::uint32_t channel, bool muted)
{
    app.set ("inputMutes", { channel }, muted ? 1 : 0);
}

void DeviceBehaviour::pressInputDsp (std::uint32_t channel, bool on)
{
    app.set ("inputDSP", { channel }, on ? 1 : 0);
}

void DeviceBehaviour::pressPhantomPower (std::uint32_t channel, bool on)
{
    // Channel n is bit n of element 0; for example, channel 2 uses mask 4.
    setBits ("enablePhantomPower", std::int64_t { 1 } << channel, on);
}

void DeviceBehaviour::pressSpeakerMute (bool muted)
{
    setBits ("directMonitorMainOffset", speakerMuteBit, muted);
}

void DeviceBehaviour::pressHeadphoneMute (bool muted)
{
    setBits ("directMonitorMainOffset", headphoneMuteBits, muted);
}

void DeviceBehaviour::setBluetoothVolume (std::int64_t volumeDb)
{
    app.set ("bluetoothVolume", { 0 }, volumeDb);
}

void DeviceBehaviour::setBits (const char* member, std::int64_t mask, bool on)
{
    // Read-modify-write of element 0: on sets the mask bits and off clears them. For example, 0x07
    // with headphone mute off becomes 0x01.
    const auto value = app.get (member, { 0 });
    app.set (member, { 0 }, on ? (value | mask) : (value & ~mask));
}

std::size_t DeviceBehaviour::numberOfPeaks() const
{
    return emulator.withState ([] (DeviceState& state) { return state.peaks.size(); });
}

std::uint32_t DeviceBehaviour::rawPeak (double level) const
{
    const auto bits = emulator.withState ([] (DeviceState& state) { return state.meterBitResolution; });
    // Full scale is 2^bits - 1, with bits capped at 32 so the shift fits in 64 bits; 16 bits gives
    // 65535.
    const auto fullScale = static_cast<double> ((std::uint64_t { 1 } << std::min<int> (bits, 32)) - 1);
    // The level is clamped to 0..1 and rounded; for example, 0.5 at 16 bits gives llround
    // (32767.5) = 32768.
    return static_cast<std::uint32_t> (std::llround (std::clamp (level, 0.0, 1.0) * fullScale));
}

void DeviceBehaviour::setPeak (std::size_t meter, double level)
{
    const auto raw = rawPeak (level);
    emulator.withState (
        [&] (DeviceState& state)
        {
            // at throws std::out_of_range for a meter past the end. max keeps the higher of the
            // held and the new peak until a clearing read zeroes it.
            auto& held = state.peaks.at (meter);
            held = std::max (held, raw);
        });
}

std::vector<std::uint32_t> DeviceBehaviour::peaks() const
{
    // Returns a copy of the held peaks; this read does not clear them.
    return emulator.withState ([] (DeviceState& state) { return state.peaks; });
}

int DeviceBehaviour::timedSaves() const
{
    std::lock_guard lock (mutex);
    return saves;
}

} // namespace kalmora::emulator::behaviour
