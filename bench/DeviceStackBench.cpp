// The whole device stack in software: discovery, device handle, device task thread, Kalmora strategy,
// app space, USB transport, libusb shim and an emulated Kalmora Two (which answers at once).
#include <ada/Ada.h>
#include <ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <stdexcept>

namespace
{

namespace emu = kalmora::emulator;

// Limits the device support to the Kalmora One and Two product IDs, so only those are announced to
// listeners.
class KalmoraOnly : public ada::DeviceSupport
{
public:
    bool supportsDeviceWithProductId (unsigned int productId) const override
    {
        return productId == ada::kalmoraOneProductId || productId == ada::kalmoraTwoProductId;
    }
};

class Counter : public ada::Ada::Listener
{
public:
    void onAdaDeviceConnected (const ada::Device&) override { bump (connected); }
    void onAdaDeviceDisconnected (const ada::Device&) override { bump (disconnected); }

    // Blocks for up to ten seconds until the given counter, which must be one of this object's two
    // counts, reaches the value, and throws if it does not. The predicate also covers bumps that
    // happened before the wait began.
    void waitFor (const int& counter, int value)
    {
        std::unique_lock lock (mutex);
        if (! changed.wait_for (lock, std::chrono::seconds (10), [&] { return counter >= value; }))
            throw std::runtime_error ("the device was not announced");
    }

    int connected = 0, disconnected = 0;

private:
    void bump (int& counter)
    {
        std::lock_guard lock (mutex);
        ++counter;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
};

// Member order matters: the unit, firmware and behaviour are built on the bench declared before
// them, and ada is declared after counter so it is destroyed before it.
struct Stack
{
    Stack()
        : unit (bench.add ({ .model = emu::Model::Two }))
        , firmware (unit.emulator())
        , behaviour (unit.emulator(), firmware, { std::make_shared<emu::behaviour::ManualScheduler>() })
    {
        ada.addListener (counter);
    }

    ~Stack() { ada.removeListener (counter); }

    ada::Device plugAndWait()
    {
        unit.plug();
        // The connected count only grows, so the n-th plug waits for n announcements; for example,
        // the third plug waits until connected reaches 3.
        counter.waitFor (counter.connected, ++plugs);
        // Takes the first connected device; at throws if the list is empty.
        return ada.getConnectedDevices().at (0);
    }

    void unplugAndWait()
    {
        unit.unplug();
        // Each plug must be matched by a disconnect, so the disconnected count has to reach the
        // number of plugs.
        counter.waitFor (counter.disconnected, plugs);
    }

    emu::UsbTestBench bench;
    emu::UsbKalmora& unit;
    emu::appspace::AppSpace firmware;
    emu::behaviour::DeviceBehaviour behaviour;
    Counter counter;
    ada::Ada ada { std::make_unique<KalmoraOnly>() };
    int plugs = 0;
};

// From the plug to the connected announcement: enumeration, initialise, metadata, the whole app space.
void mountKalmoraTwo (benchmark::State& state)
{
    Stack stack;
    std::size_t commands = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (stack.plugAndWait());
        // The unplug and the command log reset are kept out of the time; the log is cleared each
        // round, so the size read holds one mount's commands only.
        state.PauseTiming();
        commands = stack.unit.emulator().commands().size();
        stack.unplugAndWait();
        stack.unit.emulator().clearCommands();
        state.ResumeTiming();
    }
    state.counters["commandsPerMount"] = static_cast<double> (commands);
}
BENCHMARK (mountKalmoraTwo)->Unit (benchmark::kMicrosecond);

void gainWrite (benchmark::State& state)
{
    Stack stack;
    auto device = stack.plugAndWait();
    int gain = 0;
    for (auto _ : state)
    {
        // A copy: get() answers a reference into the future, which ends with this statement.
        const auto result =
            device.setPreampGainForChannel (0, utils::Level::fromDecibels (float (gain), -128.0f)).get();
        if (! result)
            throw std::runtime_error ("gain write failed");
        // Cycles through 0 to 69 dB, so each write differs from the last; after 69 it wraps to 0.
        gain = (gain + 1) % 70;
    }
}
BENCHMARK (gainWrite)->Unit (benchmark::kMicrosecond);

void meterRead (benchmark::State& state)
{
    Stack stack;
    const auto device = stack.plugAndWait();
    for (auto _ : state)
    {
        // Held as a copy, for the same reason as the result in gainWrite.
        const auto levels = device.getMeterLevels().get();
        if (! levels)
            throw std::runtime_error ("meter read failed");
        benchmark::DoNotOptimize (levels->size());
    }
}
BENCHMARK (meterRead)->Unit (benchmark::kMicrosecond);

} // namespace
