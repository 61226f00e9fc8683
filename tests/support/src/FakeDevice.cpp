/*
 * A fake device for tests: each operation records its name, arguments and calling thread, may be
 * held at a gate or made to fail with a set error, and otherwise answers from a Model that keeps
 * set values in the fake's State. The operation methods are generated from the
 * ADA_DEVICE_OPERATIONS list and all go through perform. Tests change State and read copies of it
 * through withState, and wait for the fake's task thread by pushing tasks onto its sequencer. Gate
 * lets a test stop an operation in the middle of its call and see that it is waiting there.
 */
#include "testsupport/FakeDevice.h"

#include "testsupport/Limits.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace testsupport
{

// No notify is needed, because no waiter's condition becomes true; only passes that begin while
// the gate is closed wait.
void Gate::close()
{
    const std::scoped_lock lock (mutex);
    closed = true;
}

// The flag is cleared under the lock and waiters are woken after it is released, so each one wakes
// to find the gate open.
void Gate::open()
{
    {
        const std::scoped_lock lock (mutex);
        closed = false;
    }
    changed.notify_all();
}

// The arrival is counted and announced before waiting, so waitUntilOccupied sees it. With the gate
// open, the wait returns without releasing the lock and the count drops back before anyone can
// look, so only a pass that really waits can be seen.
void Gate::pass()
{
    std::unique_lock lock (mutex);
    ++waiting;
    changed.notify_all();
    changed.wait (lock, [this] { return ! closed; });
    --waiting;
}

// True as soon as any thread is waiting in pass; false if none arrives within the scaled timeout.
// It shares the condition variable with pass, so each arrival wakes it.
bool Gate::waitUntilOccupied (std::chrono::milliseconds timeout) const
{
    std::unique_lock lock (mutex);
    return changed.wait_for (lock, scaled (timeout), [this] { return waiting > 0; });
}

//==============================================================================
void PrintTo (const FakeDeviceCall& call, std::ostream* stream)
{
    *stream << call.operation << " (" << call.arguments.type().name() << ")";
}

//==============================================================================
namespace
{
    // Looks the key up without inserting, so reading a never-set entry leaves the map unchanged
    // and gives fallback.
    template <typename Map, typename Key, typename Value>
    Value valueOr (const Map& map, const Key& key, Value fallback)
    {
        const auto found = map.find (key);
        return found != map.end() ? found->second : fallback;
    }

    bool isOperation (std::string_view name)
    {
// Each entry of the operation list expands to its name as a string literal, which fills an array
// of every operation name.
#define TESTSUPPORT_OPERATION_NAME(handling, name, ...) #name,
        static constexpr std::string_view names[] { ADA_DEVICE_OPERATIONS (TESTSUPPORT_OPERATION_NAME) };
#undef TESTSUPPORT_OPERATION_NAME

        // A linear search; it lets changeState reject a name that matches no operation, such as a
        // misspelt one.
        return std::ranges::find (names, name) != std::end (names);
    }
} // namespace

/** What the fake answers once a call is recorded and neither failed nor held: the stored values,
    and ada::NotImplemented for the operations it does not model. Lives inside the fake and runs
    on its task thread only. */
class FakeDevice::Model : public ada::DeviceInterface<ada::Result>
{
public:
    explicit Model (State& stateToUse)
        : state (stateToUse)
    {
    }

    ada::Result<unsigned int> getProductId() const override { return state.productId; }

    ada::Result<std::string> getProductName() const override { return state.productName; }

    ada::Result<std::string> getSerialNumber() const override { return state.serialNumber; }

    ada::Result<std::string> getFirmwareVersion() const override { return state.firmwareVersion; }

    ada::Result<bool> getFirmwareIsEncrypted() const override { return state.firmwareIsEncrypted; }

    ada::Result<void> setMsdMode (bool enabled) override
    {
        state.msdMode = enabled;
        return {};
    }

    ada::Result<bool> getMsdMode() const override { return state.msdMode; }

    // This read throws rather than returning an error, so callers meet an exception here.
    ada::Result<std::string> getDriverVersion() const override
    {
        throw std::runtime_error ("driver version read failed");
    }

    ada::Result<void> setSampleRate (utils::Hertz sampleRate) override
    {
        state.sampleRate = sampleRate;
        return {};
    }

    ada::Result<utils::Hertz> getSampleRate() const override { return state.sampleRate; }

    ada::Result<void> setDynamicsParametersForChannel (int channel, int processorIndex,
                                                       ada::DynamicsParameters parameters) override
    {
        // One value per (channel, processor) pair: a later set replaces an earlier one.
        state.dynamics.insert_or_assign ({ channel, processorIndex }, parameters);
        return {};
    }

    ada::Result<ada::DynamicsParameters> getDynamicsParametersForChannel (int channel,
                                                                          int processorIndex) const override
    {
        // Pairs never set read as default-constructed parameters.
        return valueOr (state.dynamics, std::pair { channel, processorIndex }, ada::DynamicsParameters {});
    }

    ada::Result<void> setFilterParametersForChannel (int channel, int filterIndex,
                                                     ada::FilterParameters parameters) override
    {
        state.filters.insert_or_assign ({ channel, filterIndex }, parameters);
        return {};
    }

    ada::Result<ada::FilterParameters> getFilterParametersForChannel (int channel, int filterIndex) const override
    {
        return valueOr (state.filters, std::pair { channel, filterIndex }, ada::FilterParameters {});
    }

    ada::Result<void> setMixerLevel (ada::MixId mix, ada::ChannelId channel, const utils::Level& level) override
    {
        state.mixerLevels.insert_or_assign ({ mix.index, channel.index() }, level);
        return {};
    }

    ada::Result<utils::Level> getMixerLevel (ada::MixId mix, ada::ChannelId channel) const override
    {
        // Mixer levels never set read as Level (1.0f); mutes never set read as false.
        return valueOr (state.mixerLevels, std::pair { mix.index, channel.index() }, utils::Level (1.0f));
    }

    ada::Result<void> setMixerMute (ada::MixId mix, ada::ChannelId channel, bool muted) override
    {
        state.mixerMutes.insert_or_assign ({ mix.index, channel.index() }, muted);
        return {};
    }

    ada::Result<bool> getMixerMute (ada::MixId mix, ada::ChannelId channel) const override
    {
        return valueOr (state.mixerMutes, std::pair { mix.index, channel.index() }, false);
    }

    ada::Result<std::vector<ada::MeterLevel>> getMeterLevels() const override { return state.meterLevels; }

    // Starting auto gain is accepted but stores nothing.
    ada::Result<void> startAutoGainForChannel (int) override { return {}; }

    ada::Result<void> setPreampMuteForChannel (int channel, bool muted) override
    {
        state.preampMutes.insert_or_assign (channel, muted);
        return {};
    }

    ada::Result<bool> getPreampMuteForChannel (int channel) const override
    {
        return valueOr (state.preampMutes, channel, false);
    }

    ada::Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override
    {
        state.preampGains.insert_or_assign (channel, gain);
        return {};
    }

    ada::Result<utils::Level> getPreampGainForChannel (int channel) const override
    {
        return valueOr (state.preampGains, channel, utils::Level (1.0f));
    }

    ada::Result<void> setDspForChannel (int channel, bool enabled) override
    {
        state.dspEnabled.insert_or_assign (channel, enabled);
        return {};
    }

    ada::Result<bool> getDspForChannel (int channel) const override
    {
        return valueOr (state.dspEnabled, channel, false);
    }

    ada::Result<void> setDspPresetIndexForChannel (int channel, int presetIndex) override
    {
        state.dspPresetIndices.insert_or_assign (channel, presetIndex);
        return {};
    }

    ada::Result<int> getDspPresetIndexForChannel (int channel) const override
    {
        return valueOr (state.dspPresetIndices, channel, 0);
    }

    ada::Result<void> setRoutings (const std::vector<ada::Routing>& routings) override
    {
        state.routings = routings;
        return {};
    }

    ada::Result<std::vector<ada::Routing>> getRoutings() const override { return state.routings; }

    ada::Result<void> updateFirmwareSegment (ada::FirmwareSegment segment, const std::vector<std::byte>& image) override
    {
        // Each update is appended, so repeated updates of one segment are all kept, in order.
        state.firmwareImages.emplace_back (std::move (segment), image);
        return {};
    }

    ada::Result<void> reset() override
    {
        ++state.resetCount;
        return {};
    }

    // This operation always answers with an error.
    ada::Result<void> restoreFactoryDefaults() override { return ada::result::error ("factory defaults refused"); }

    ada::Result<void> setPhantomPowerForChannel (int channel, bool enabled) override
    {
        state.phantomPower.insert_or_assign (channel, enabled);
        return {};
    }

    ada::Result<bool> getPhantomPowerForChannel (int channel) const override
    {
        return valueOr (state.phantomPower, channel, false);
    }

    ada::Result<void> setHeadphoneMute (bool muted) override
    {
        state.headphoneMute = muted;
        return {};
    }

    ada::Result<bool> getHeadphoneMute() const override { return state.headphoneMute; }

    ada::Result<void> setEnvironmentVariable (const std::string& name, const std::string& value) override
    {
        state.environment.insert_or_assign (name, value);
        return {};
    }

    ada::Result<std::optional<std::string>> getEnvironmentVariable (const std::string& name) const override
    {
        const auto& environment = state.environment;
        const auto found = environment.find (name);

        // A name that was never set gives an empty optional as a success, not an error.
        if (found == environment.end())
            return std::optional<std::string> {};

        return std::optional<std::string> { found->second };
    }

    ada::Result<ada::EnvironmentVariables> getEnvironmentVariables() const override { return state.environment; }

    ada::Result<void> setPhantomPowerPersist (bool persist) override
    {
        state.phantomPowerPersist = persist;
        return {};
    }

    ada::Result<bool> getPhantomPowerPersist() const override { return state.phantomPowerPersist; }

    // Colours are not stored: setting succeeds and reading gives a default colour.
    ada::Result<void> setGainHaloColour (ada::GainHaloState, ada::GainHaloColour) override { return {}; }

    ada::Result<ada::GainHaloColour> getGainHaloColour (ada::GainHaloState) const override
    {
        return ada::GainHaloColour {};
    }

private:
    // Refers to the State that the fake owns next to its Model.
    State& state;
};

//==============================================================================
FakeDevice::FakeDevice()
    : model (std::make_unique<Model> (state))
{
}

FakeDevice::~FakeDevice()
{
    // An operation held at the gate would keep the sequencer from joining.
    gate.open();
}

// Returns once an empty task pushed onto the sequencer has run; if the sequencer runs tasks in
// order, every call queued before it has then finished.
void FakeDevice::waitUntilIdle() const
{
    sequencer.push ([] {}).wait();
}

std::thread::id FakeDevice::getThreadId() const
{
    // Learns the id of the thread that runs the sequencer's tasks by asking from inside one of
    // them.
    return sequencer.push ([] { return std::this_thread::get_id(); }).get();
}

std::vector<FakeDeviceCall> FakeDevice::recordedCalls()
{
    // Copies the calls out through withState, so the caller gets a snapshot and not a reference
    // into State.
    return withState ([] (const State& current) { return current.calls; });
}

// The name is checked first, so a misspelt operation throws instead of changing a failure or hold
// that nothing ever consults.
void FakeDevice::changeState (std::string_view operation, std::function<void (State&)> change)
{
    if (! isOperation (operation))
        throw std::invalid_argument ("no device operation is called " + std::string (operation));

    withState (change);
}

// Failures are kept by operation name, so failing an operation again replaces its error.
void FakeDevice::failOperation (std::string_view operation, ada::Error error)
{
    changeState (operation,
                 [&] (State& current) { current.failures.insert_or_assign (std::string (operation), error); });
}

void FakeDevice::stopFailing (std::string_view operation)
{
    changeState (operation, [&] (State& current) { current.failures.erase (std::string (operation)); });
}

void FakeDevice::holdAtGate (std::string_view operation)
{
    changeState (operation, [&] (State& current) { current.heldOperations.emplace (operation); });
}

// Erasing by name clears the hold however many times it was set; a thread already waiting at the
// gate still waits until the gate opens.
void FakeDevice::releaseFromGate (std::string_view operation)
{
    changeState (operation, [&] (State& current) { current.heldOperations.erase (std::string (operation)); });
}

// Records the call first, then waits at the gate if the operation is held, then returns a set
// failure, and only otherwise asks the Model.
template <typename ValueType, typename Answer>
ada::Result<ValueType> FakeDevice::perform (const char* operation, std::any arguments, Answer&& answer) const
{
    state.calls.push_back ({ operation, std::move (arguments) });
    state.operationLog.emplace_back (operation);
    state.lastOperationThread = std::this_thread::get_id();

    // With the gate open, pass returns at once, so a hold stops a call only while the test keeps
    // the gate closed.
    if (state.heldOperations.contains (std::string_view (operation)))
        gate.pass();

    // The failure is looked up after the gate, so a failure set while a call is held applies to
    // that call.
    if (const auto failure = state.failures.find (std::string_view (operation)); failure != state.failures.end())
        return std::unexpected (failure->second);

    // The Model's answer, value or error, is returned as it is.
    return answer();
}

// For each operation it defines a method that passes perform the name as a string, the arguments
// packed with make_tuple as the recorded std::any, and a lambda calling the same method on the
// Model; setMsdMode (true), for one, records "setMsdMode" with a tuple holding true.
#define TESTSUPPORT_DEFINE_FAKE_OPERATION(handling, name, ValueType, qualifier, parameters, arguments)                 \
    ada::Result<ValueType> FakeDevice::name parameters qualifier                                                       \
    {                                                                                                                  \
        return perform<ValueType> (#name, std::make_tuple arguments, [&] { return model->name arguments; });           \
    }

// Every operation of the list is defined here, so the fake answers the same set of operations that
// the Model implements.
ADA_DEVICE_OPERATIONS (TESTSUPPORT_DEFINE_FAKE_OPERATION)

#undef TESTSUPPORT_DEFINE_FAKE_OPERATION

} // namespace testsupport
