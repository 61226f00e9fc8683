// One command exchange over USB: request, acknowledgement on the interrupt endpoint, response, through
// the libusb shim and an emulated Kalmora that answers at once. Its time is the software overhead of an
// exchange.

#include "CommandExchange.h"

#include <kalmora-emulator/UsbTestBench.h>
#include <pal/Log.h>
#include <pal/System.h>
#include <pal/USBDevice.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

void usbCommandExchange (benchmark::State& state)
{
    Pal::log::setThreshold (Pal::log::Level::error);
    kalmora::emulator::UsbTestBench usb;
    usb.plug (kalmora::emulator::Model::One);
    bench::KeepingDelegate delegate;
    auto system = Pal::System::createSystem (&delegate);
    auto device = delegate.device;
    if (device == nullptr)
    {
        state.SkipWithError ("no device");
        return;
    }

    bench::timeCommandExchanges (state, *device);

    device.reset();
    delegate.device.reset();
    system.reset();
}

BENCHMARK (usbCommandExchange)->Unit (benchmark::kMicrosecond);

} // namespace
