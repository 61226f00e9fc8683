#pragma once

#include "ada/Ada.h"

namespace ada::detail
{

/** Makes the control-protocol device for a platform device. Defined in kalmora::apx_device, which a
    program that uses discovery's default dependencies links. */
Ada::NewDevice makeControlProtocolDevice (std::shared_ptr<Pal::Device> platformDevice);

} // namespace ada::detail
