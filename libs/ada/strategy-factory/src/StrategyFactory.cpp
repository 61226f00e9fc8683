#include "ada/strategy-factory/DefaultApxDeviceStrategyFactory.h"

#include <ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h>

namespace ada
{

std::unique_ptr<ApxDeviceStrategy>
DefaultApxDeviceStrategyFactory::makeDeviceStrategy (Pal::Device& device,
                                                     const ApxDevice::ChangeBroadcaster& broadcaster)
{
    switch (device.getProductId())
    {
    case kalmoraOneProductId:
    case kalmoraTwoProductId:
        return std::make_unique<KalmoraApxDeviceStrategy> (device, broadcaster);
    default:
        return std::make_unique<ApxDeviceStrategy> (broadcaster);
    }
}

} // namespace ada
