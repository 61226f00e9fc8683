// One command exchange over PCIe: the device's command through its root driver, the driver seam, the
// fake driver and an emulated Kalmora that answers at once. The same command as the USB exchange, so the
// two figures compare the transports' software overhead.

#include "CommandExchange.h"

#include <pal/DoveDevice.h>
#include <pal/DoveRootDriver.h>
#include <pal/Log.h>
#include <pal/System.h>

#include <kalmora-emulator/Emulator.h>
#include <pcie-fake-driver/FakePcieDriver.h>
#include <pcie-fake-driver/PcieOverFakeDriver.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void pcieCommandExchange (benchmark::State& state)
{
    Pal::log::setThreshold (Pal::log::Level::error);
    auto driver = std::make_shared<kalmora::pciefake::FakePcieDriver>();
    const kalmora::pciefake::PcieOverFakeDriver transport { driver };

    const auto service = driver->publish();
    driver->bus (service).attach (std::make_shared<kalmora::emulator::Emulator> (
        kalmora::emulator::Emulator::Options { .model = kalmora::emulator::Model::One }));

    {
        bench::KeepingDelegate delegate;
        auto system = Pal::System::createSystem (&delegate); // mounts the unit on the bus before it returns
        auto device = delegate.device;

        if (std::dynamic_pointer_cast<Pal::DoveDevice> (device) == nullptr)
            state.SkipWithError ("no PCIe device");
        else
            bench::timeCommandExchanges (state, *device);

        device.reset();
        delegate.device.reset();
        system.reset();
    }
}

BENCHMARK (pcieCommandExchange)->Unit (benchmark::kMicrosecond);

} // namespace
