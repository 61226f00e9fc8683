/*
 * Finds a Kalmora through the library's default discovery, filtered by a device support that
 * accepts only the two Kalmora product ids. The first device announced within the wait is read for
 * its id and name.
 */
#include "Probe.h"

#include <ada/Ada.h>
#include <ada/apx-device/kalmora/KalmoraApxDeviceStrategy.h>

namespace probe
{

namespace
{
    class KalmoraOnly : public ada::DeviceSupport
    {
    public:
        bool supportsDeviceWithProductId (unsigned int productId) const override
        {
            return productId == ada::kalmoraOneProductId || productId == ada::kalmoraTwoProductId;
        }
    };
} // namespace

std::optional<FoundKalmora> findKalmora (std::chrono::milliseconds wait)
{
    auto discovery = ada::Ada::create (std::make_unique<KalmoraOnly>());
    auto device = discovery->waitForMatchingDevice ([] (const ada::Device&) { return true; }, wait);
    if (! device.has_value())
        return std::nullopt;

    FoundKalmora found;
    // A missing id reads as 0 and a missing name as empty, so any found device yields a result.
    found.productId = device->getProductId().get().value_or (0);
    found.productName = device->getProductName().get().value_or ("");
    return found;
}

} // namespace probe
