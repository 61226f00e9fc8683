#include "ada/strategy-factory/DefaultApxDeviceStrategyFactory.h"

#include <ada/apx-device/ApxDevice.h>

namespace ada
{

// Apart from the rest of the device, so that a device made with its own factory does not pull in
// every product strategy.
ApxDevice::ApxDevice (std::shared_ptr<Pal::Device> device)
    : ApxDevice (std::move (device), std::make_unique<DefaultApxDeviceStrategyFactory>())
{
}

} // namespace ada
