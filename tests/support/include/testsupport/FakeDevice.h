#pragma once

#include <ada/Device.h>
#include <utils/TaskSequencer.h>

#include <any>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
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
        time-out (the plain build's, scaled for this build: Limits.h). */
    bool waitUntilOccupied (std::chrono::milliseconds timeout = std::chrono::seconds (10)) const;

private:
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool closed = false;
    int waiting = 0;
};

/** One operation as the fake received it. */
struct FakeDeviceCall
{
    std::string operation;

    /** A std::tuple of copies of the arguments, their types decayed (references and const gone). */
    std::any arguments;

    /** The arguments, read as the given types; throws std::bad_any_cast when they are others. */
    template <typename... Types>
    std::tuple<Types...> argumentsAs() const
    {
        return std::any_cast<std::tuple<Types...>> (arguments);
    }

    /** True when the arguments are of exactly these types and equal these values. */
    template <typename... Types>
    bool hasArguments (const Types&... expected) const
    {
        const auto* held = std::any_cast<std::tuple<Types...>> (&arguments);
        return held != nullptr && *held == std::tie (expected...);
    }
};

void PrintTo (const FakeDeviceCall& call, std::ostream* stream);

/** A device implementation for tests, with its own task thread. Made and destroyed on a test
    thread; its operations run on its task thread.

    - Every operation of the device table is recorded, with copies of its arguments, in call
      order (State::calls; State::operationLog has the names alone) together with the thread it
      ran on. The four operations the handle never passes on are recorded too, so a test can see
      that they never arrive.
    - Any operation can be made to answer a chosen error (failOperation), and any can be held at
      the gate (holdAtGate; blockingGate() opens and closes it). startAutoGainForChannel is held
      from the start: close the gate to keep the device's task thread busy.
    - Stores what its setters are given and answers it from the matching getters (preamp, mixer,
      dynamics, filters, routings, environment store, firmware images, sample rate, headphones,
      phantom power, firmware encryption, mass-storage mode). The other operations answer ada::NotImplemented, as the
      interface does.
    - restoreFactoryDefaults answers the error "factory defaults refused"; getDriverVersion
      throws std::runtime_error "driver version read failed".
    - raise() tells the listeners on the device's own thread, as a real device does.

    A subclass may override an operation to script it; it then bypasses the recording. */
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
        bool firmwareIsEncrypted = true;
        bool msdMode = false;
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

        std::vector<FakeDeviceCall> calls;
        std::vector<std::string> operationLog;
        std::thread::id lastOperationThread;

        /** Operations that answer the error instead of running, by name. */
        std::map<std::string, ada::Error, std::less<>> failures;

        /** Operations that pass the gate before they answer, by name. */
        std::set<std::string, std::less<>> heldOperations { "startAutoGainForChannel" };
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

    /** The calls recorded so far, after everything queued before has run. */
    std::vector<FakeDeviceCall> recordedCalls();

    /** From the next call on, the operation answers the error without running; stopFailing
        undoes it. An operation name not in the device table is a caller error
        (std::invalid_argument). These wait for the device's task thread: not to be called on it,
        nor while an operation is held at the closed gate. */
    void failOperation (std::string_view operation, ada::Error error);
    void stopFailing (std::string_view operation);

    /** From the next call on, the operation passes the gate (blockingGate) before it answers;
        release undoes it. Names as for failOperation. */
    void holdAtGate (std::string_view operation);
    void releaseFromGate (std::string_view operation);

    /** Returns once everything queued on the device so far has run. */
    void waitUntilIdle() const;

    /** Tells the listeners, on the device's own thread, after everything queued so far;
        waitUntilIdle() returns after they have been called. */
    template <typename... Parameters, typename... Arguments>
    void raise (void (ada::DeviceListener::*callback) (Parameters...), Arguments&&... arguments)
    {
        notifyListeners (callback, std::forward<Arguments> (arguments)...);
    }

    /** The gate the held operations pass. */
    Gate& blockingGate() { return gate; }

    std::thread::id getThreadId() const;

#define TESTSUPPORT_DECLARE_FAKE_OPERATION(handling, name, ValueType, qualifier, parameters, arguments)                \
    ada::Result<ValueType> name parameters qualifier override;

    ADA_DEVICE_OPERATIONS (TESTSUPPORT_DECLARE_FAKE_OPERATION)

#undef TESTSUPPORT_DECLARE_FAKE_OPERATION

private:
    class Model;

    /** Records the call, then fails, waits at the gate or lets the model answer, as the state says. */
    template <typename ValueType, typename Answer>
    ada::Result<ValueType> perform (const char* operation, std::any arguments, Answer&& answer) const;

    void changeState (std::string_view operation, std::function<void (State&)> change);

    mutable State state;
    std::unique_ptr<Model> model;
    mutable Gate gate;

    // Last, so that it is destroyed first: no queued task outlives the state it uses.
    utils::TaskSequencer sequencer;
};

} // namespace testsupport
