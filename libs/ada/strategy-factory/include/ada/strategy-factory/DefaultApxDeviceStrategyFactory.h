#pragma once

#include <ada/apx-device/ApxDeviceStrategyFactory.h>

namespace ada
{

/** The factory a device uses unless it is given another: it chooses by the USB product id. It
    lives above every strategy library, as it knows each of them. Stateless; any thread. */
class DefaultApxDeviceStrategyFactory : public ApxDeviceStrategyFactory
{
public:
    std::unique_ptr<ApxDeviceStrategy> makeDeviceStrategy (Pal::Device& device,
                                                           const ApxDevice::ChangeBroadcaster& broadcaster) override;
};

} // namespace ada
