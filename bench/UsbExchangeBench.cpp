// One command exchange over USB: request, acknowledgement on the interrupt endpoint, response, through
// the libusb shim and an emulated Kalmora that answers at once. Its time is the software overhead of an
// exchange.

#include <kalmora-emulator/UsbTestBench.h>
#include <pal/Log.h>
#include <pal/System.h>
#include <pal/USBDevice.h>

#include <benchmark/benchmark.h>

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace
{

class Delegate : public Pal::SystemDelegate
{
public:
    void deviceAdded (std::shared_ptr<Pal::Device> d) override
    {
        std::lock_guard lock (mutex);
        device = std::move (d);
    }

    std::shared_ptr<Pal::Device> device;
    std::mutex mutex;
};

void usbCommandExchange (benchmark::State& state)
{
    Pal::log::setThreshold (Pal::log::Level::error);
    kalmora::emulator::UsbTestBench bench;
    bench.plug (kalmora::emulator::Model::One);
    Delegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    auto device = delegate.device;
    if (device == nullptr)
    {
        state.SkipWithError ("no device");
        return;
    }

    std::array<std::uint8_t, 88> info {};
    for (auto _ : state)
    {
        std::size_t length = info.size();
        const auto result = device->vendorDcpCommand (0, 2, nullptr, 0, info.data(), &length);
        benchmark::DoNotOptimize (result);
        if (result != 0)
            state.SkipWithError ("command failed");
    }

    device.reset();
    delegate.device.reset();
    system.reset();
}

BENCHMARK (usbCommandExchange)->Unit (benchmark::kMicrosecond);

} // namespace
