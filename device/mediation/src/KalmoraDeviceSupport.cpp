/*
 * Lets the device library accept only the product ids listed in deviceConstants::supportedPids.
 */
#include "device/mediation/KalmoraDeviceSupport.h"

#include <device/DeviceConstants.h>

namespace kalmora
{

bool KalmoraDeviceSupport::supportsDeviceWithProductId (unsigned int productId) const
{
    return deviceConstants::supportedPids.contains (productId);
}

} // namespace kalmora
