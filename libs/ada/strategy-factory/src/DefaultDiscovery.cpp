// Discovery's defaults live here, with the default factory of the control-protocol device they
// create, so that neither the device library nor a strategy library references the other strategies.
#include <ada/Ada.h>
#include <ada/apx-device/ApxDevice.h>
#include <pal/System.h>

namespace ada
{

Ada::Dependencies Ada::Dependencies::defaults()
{
    return { [] (Pal::SystemDelegate* delegate) { return Pal::System::createSystem (delegate); },
             [] (std::shared_ptr<Pal::Device> platformDevice) -> Ada::NewDevice
             {
                 auto device = std::make_shared<ApxDevice> (std::move (platformDevice));
                 return { device, [weakDevice = std::weak_ptr<ApxDevice> (device)] (std::function<void()> hook)
                          {
                              if (auto d = weakDevice.lock())
                                  d->setMountHandler (std::move (hook));
                          } };
             } };
}

std::shared_ptr<Ada> Ada::create (std::unique_ptr<DeviceSupport> filter)
{
    return std::make_shared<Ada> (std::move (filter));
}

} // namespace ada
