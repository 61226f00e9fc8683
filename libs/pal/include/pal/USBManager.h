#pragma once

#include "pal/System.h"
#include "pal/UsbTiming.h"

#include <memory>

namespace Pal
{

/** The USB transport manager: watches the bus for the maker's devices, opens, announces and removes them. */
class USBManager : public TransportManager
{
public:
    /** Makes the manager; nothing runs until initialise. */
    static std::shared_ptr<USBManager> createUsbManager (SystemDelegate* delegate, UsbTiming timing = {});

protected:
    using TransportManager::TransportManager;
};

/** Makes the USB manager the system's USB transport (replacing any earlier registration). The program
    calls it once before creating the system; the binary links the real libusb, or the test shim. */
void registerUsbTransport (UsbTiming timing = {});

} // namespace Pal
