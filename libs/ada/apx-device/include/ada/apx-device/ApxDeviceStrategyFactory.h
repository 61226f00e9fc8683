#pragma once

#include "ada/apx-device/ApxDevice.h"

#include <pal/Device.h>

#include <memory>

namespace ada
{

class ApxDeviceStrategy;

/** Makes the strategy of a device at every mount, on the device's task thread. A strategy
    constructor that throws fails the mount. */
class ApxDeviceStrategyFactory
{
public:
    virtual ~ApxDeviceStrategyFactory();

    /** The device is the device's proxy, valid for the strategy's whole life. */
    virtual std::unique_ptr<ApxDeviceStrategy> makeDeviceStrategy (Pal::Device& device,
                                                                   const ApxDevice::ChangeBroadcaster& broadcaster) = 0;
};

} // namespace ada
