#pragma once

#include <ada/Device.h>
#include <utils/TaskSequencer.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport
{

/** A gate an operation can be held at, to keep a device's task thread busy for as long as a test
    needs. Open by default. */
class Gate
{
public:
    /** From now on, pass() blocks until open(). */
    void close();
    void open();

    /** Called by the operation that is to block: waits while the gate is closed. */
    void pass();

    /** True once something waits at the closed gate; false when nothing has come within the
        time-out. */
    bool waitUntilOccupied (std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool closed = false;
    int waiting = 0;
};

/** A device implementation for tests, with its own task thread.

    - Stores what its setters are given and answers it from the matching getters (preamp, mixer,
      dynamics, filters, routings, environment store, firmware images, sample rate, headphones).
    - restoreFactoryDefaults answers the error "factory defaults refused"; getDriverVersion
      throws std::runtime_error "driver version read failed".
    - startAutoGainForChannel passes the gate (see blockingGate): close it to keep the device's
      task thread busy.
    - raise() tells the listeners on the device's own thread, as a real device does.
    - Every operation it implements appends its name to State::operationLog and records the
      thread it ran on. It also implements the four operations the handle must never pass on, so
      a test can see that they never arrive. */
class FakeDevice : public ada::Device::Implementation
{
public:
    /** Everything the fake stores. Read and change it only through withState. */
    struct State
    {
        unsigned int productId = 0x8211;
        std::string productName = "Fake Device";
        std::string serialNumber = "FAKE0001";
        std::string firmwareVersion = "1769.0";
        utils::Hertz sampleRate = 48000;
        std::map<int, bool> preampMutes;
        std::map<int, utils::Level> preampGains;
        std::map<int, bool> dspEnabled;
        std::map<int, int> dspPresetIndices;
        std::map<int, bool> phantomPower;
        std::map<std::pair<int, int>, utils::Level> mixerLevels; // (mix, channel)
        std::map<std::pair<int, int>, bool> mixerMutes;
        std::map<std::pair<int, int>, ada::DynamicsParameters> dynamics; // (channel, processor)
        std::map<std::pair<int, int>, ada::FilterParameters> filters;    // (channel, filter)
        std::vector<ada::MeterLevel> meterLevels;
        std::vector<ada::Routing> routings;
        ada::EnvironmentVariables environment;
        std::vector<std::pair<ada::FirmwareSegment, std::vector<std::byte>>> firmwareImages;
        bool headphoneMute = false;
        bool phantomPowerPersist = false;
        int resetCount = 0;

        std::vector<std::string> operationLog;
        std::thread::id lastOperationThread;
    };

    FakeDevice();
    ~FakeDevice() override;

    const utils::TaskSequencer& getTaskSequencer() const override { return sequencer; }

    /** Runs the function with the state on the device's task thread and returns its result. Not
        to be called on that thread. */
    template <typename Function>
    auto withState (Function&& function)
    {
        return sequencer.push ([this, &function] { return function (state); }).get();
    }

    /** Returns once everything queued on the device so far has run. */
    void waitUntilIdle() const;

    /** Tells the listeners, on the device's own thread, after everything queued so far;
        waitUntilIdle() returns after they have been called. */
    template <typename... Parameters, typename... Arguments>
    void raise (void (ada::DeviceListener::*callback) (Parameters...), Arguments&&... arguments)
    {
        notifyListeners (callback, std::forward<Arguments> (arguments)...);
    }

    /** The gate startAutoGainForChannel passes. */
    Gate& blockingGate() { return gate; }

    std::thread::id getThreadId() const;

    // Identity
    ada::Result<unsigned int> getProductId() const override;
    ada::Result<std::string> getProductName() const override;
    ada::Result<std::string> getSerialNumber() const override;
    ada::Result<std::string> getFirmwareVersion() const override;
    ada::Result<std::string> getDriverVersion() const override;

    // Sample rate
    ada::Result<void> setSampleRate (utils::Hertz sampleRate) override;
    ada::Result<utils::Hertz> getSampleRate() const override;

    // Dynamics and filters
    ada::Result<void> setDynamicsParametersForChannel (int channel, int processorIndex,
                                                       ada::DynamicsParameters parameters) override;
    ada::Result<ada::DynamicsParameters> getDynamicsParametersForChannel (int channel,
                                                                          int processorIndex) const override;
    ada::Result<void> setFilterParametersForChannel (int channel, int filterIndex,
                                                     ada::FilterParameters parameters) override;
    ada::Result<ada::FilterParameters> getFilterParametersForChannel (int channel, int filterIndex) const override;

    // Mixer
    ada::Result<void> setMixerLevel (ada::MixId mix, ada::ChannelId channel, const utils::Level& level) override;
    ada::Result<utils::Level> getMixerLevel (ada::MixId mix, ada::ChannelId channel) const override;
    ada::Result<void> setMixerMute (ada::MixId mix, ada::ChannelId channel, bool muted) override;
    ada::Result<bool> getMixerMute (ada::MixId mix, ada::ChannelId channel) const override;

    // Meters and auto gain
    ada::Result<std::vector<ada::MeterLevel>> getMeterLevels() const override;
    ada::Result<void> startAutoGainForChannel (int channel) override;

    // Preamp
    ada::Result<void> setPreampMuteForChannel (int channel, bool muted) override;
    ada::Result<bool> getPreampMuteForChannel (int channel) const override;
    ada::Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override;
    ada::Result<utils::Level> getPreampGainForChannel (int channel) const override;
    ada::Result<void> setDspForChannel (int channel, bool enabled) override;
    ada::Result<bool> getDspForChannel (int channel) const override;
    ada::Result<void> setDspPresetIndexForChannel (int channel, int presetIndex) override;
    ada::Result<int> getDspPresetIndexForChannel (int channel) const override;

    // Routing and firmware
    ada::Result<void> setRoutings (const std::vector<ada::Routing>& routings) override;
    ada::Result<std::vector<ada::Routing>> getRoutings() const override;
    ada::Result<void> updateFirmwareSegment (ada::FirmwareSegment segment,
                                             const std::vector<std::byte>& image) override;
    ada::Result<void> reset() override;
    ada::Result<void> restoreFactoryDefaults() override;

    // Phantom power and outputs
    ada::Result<void> setPhantomPowerForChannel (int channel, bool enabled) override;
    ada::Result<bool> getPhantomPowerForChannel (int channel) const override;
    ada::Result<void> setHeadphoneMute (bool muted) override;
    ada::Result<bool> getHeadphoneMute() const override;

    // Environment store
    ada::Result<void> setEnvironmentVariable (const std::string& name, const std::string& value) override;
    ada::Result<std::optional<std::string>> getEnvironmentVariable (const std::string& name) const override;
    ada::Result<ada::EnvironmentVariables> getEnvironmentVariables() const override;

    // The four the handle keeps to itself
    ada::Result<void> setPhantomPowerPersist (bool persist) override;
    ada::Result<bool> getPhantomPowerPersist() const override;
    ada::Result<void> setGainHaloColour (ada::GainHaloState state, ada::GainHaloColour colour) override;
    ada::Result<ada::GainHaloColour> getGainHaloColour (ada::GainHaloState state) const override;

private:
    // Operations are const where the interface says so but still log that they ran.
    State& logged (const char* operation) const;

    mutable State state;
    Gate gate;

    // Last, so that it is destroyed first: no queued task outlives the state it uses.
    utils::TaskSequencer sequencer;
};

} // namespace testsupport
