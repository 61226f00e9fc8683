// One meter poll of the product device through the whole stack: discovery, device handle, device task
// thread, Kalmora strategy, app space, USB transport, libusb shim and an emulated Kalmora Two. The poll
// is the device's meter read (the peak meters and the router) and the sorting by channel strip; it runs
// on the message thread sixty times a second, so it must stay far below one frame.
#include <device/DeviceConstants.h>
#include <device/KalmoraDevice.h>
#include <enhance/DeviceFilters.h>

#include <ada/Ada.h>

#include <kalmora-emulator/UsbTestBench.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace
{

namespace emu = kalmora::emulator;

class KalmoraOnly : public ada::DeviceSupport
{
public:
    bool supportsDeviceWithProductId (unsigned int productId) const override
    {
        return kalmora::deviceConstants::supportedPids.contains (productId);
    }
};

void meterPollKalmoraTwo (benchmark::State& state)
{
    // The product device's timer needs a message manager; this thread stands in for the message thread.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    emu::UsbTestBench bench;
    auto& unit = bench.add ({ .model = emu::Model::Two });
    emu::appspace::AppSpace firmware (unit.emulator());
    emu::behaviour::DeviceBehaviour behaviour (unit.emulator(), firmware,
                                               { std::make_shared<emu::behaviour::ManualScheduler>() });
    unit.plug();
    ada::Ada discovery (std::make_unique<KalmoraOnly>());
    const auto found =
        discovery.waitForMatchingDevice ([] (const ada::Device&) { return true; }, std::chrono::seconds (10));
    if (! found)
        throw std::runtime_error ("the emulated Kalmora Two was not announced");

    kalmora::KalmoraDevice device (*found, kalmora::enhance::filterPresetForDeviceIndex);
    // Polled here by hand; the timer's own ticks would need a running message loop.
    device.stopMetering();
    if (device.readMeterLevels().size() != 7)
        throw std::runtime_error ("the Kalmora Two's strips are missing");

    for (auto _ : state)
        benchmark::DoNotOptimize (device.readMeterLevels());
}
BENCHMARK (meterPollKalmoraTwo)->Unit (benchmark::kMicrosecond)->UseRealTime();

} // namespace

// Figure: about 65 us wall per poll (5 us CPU on the calling thread), RelWithDebInfo -O2, on a shared
// 8-core machine with a load average of about 2.4: well under the 1 ms target and the 16 ms frame.
