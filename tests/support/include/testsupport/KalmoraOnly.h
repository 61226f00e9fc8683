#pragma once

#include <ada/Ada.h>
#include <ada/KalmoraProducts.h>

namespace testsupport
{

/** The product filter of discovery tests: the two Kalmoras and nothing else. */
class KalmoraOnly : public ada::DeviceSupport
{
public:
    bool supportsDeviceWithProductId (unsigned int productId) const override
    {
        return productId == ada::kalmoraOneProductId || productId == ada::kalmoraTwoProductId;
    }
};

} // namespace testsupport
