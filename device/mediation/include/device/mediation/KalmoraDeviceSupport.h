#pragma once

#include <ada/Ada.h>

namespace kalmora
{

/** The application's product filter: the two Kalmora models and nothing else. Stateless. */
class KalmoraDeviceSupport : public ada::DeviceSupport
{
public:
    ~KalmoraDeviceSupport() override = default;

    bool supportsDeviceWithProductId (unsigned int productId) const override;
};

} // namespace kalmora
