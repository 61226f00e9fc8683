/*
 * Wraps a platform device in a shared ApxDevice and pairs it with a hook setter that holds only a
 * weak reference, so a mount handler set after the device is gone is dropped.
 */
#include <ada/apx-device/ApxDevice.h>
#include <ada/detail/ControlProtocolDevice.h>

namespace ada::detail
{

Ada::NewDevice makeControlProtocolDevice (std::shared_ptr<Pal::Device> platformDevice)
{
    auto device = std::make_shared<ApxDevice> (std::move (platformDevice));

    return { device, [weakDevice = std::weak_ptr<ApxDevice> (device)] (std::function<void()> hook)
             {
                 if (auto d = weakDevice.lock())
                     d->setMountHandler (std::move (hook));
             } };
}

} // namespace ada::detail
