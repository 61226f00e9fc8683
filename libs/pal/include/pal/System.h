#pragma once

#include "pal/Device.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Pal
{

/** System callbacks, implemented by the application. */
class SystemDelegate
{
public:
    virtual ~SystemDelegate();

    /** Called before the device is initialised; attach the device delegate here. */
    virtual void deviceAdded (std::shared_ptr<Device> device);
    /** Called after the device was shut down, or after its initialisation failed. */
    virtual void deviceRemoved (std::shared_ptr<Device> device);
    virtual bool supportsUsb();
    /** Defaults to the built-in product rule (productIdIsSupported). */
    virtual bool supportsUsbDevice (std::uint32_t productId);
};

enum class TransportType : int
{
    Pcie = 0,
    Usb = 1
};

/** One bus. The USB and PCIe managers derive from it. */
class TransportManager
{
public:
    using Factory = std::function<std::shared_ptr<TransportManager> (SystemDelegate*)>;

    virtual ~TransportManager();

    virtual void initialise();
    /** Must not throw: the system calls it from its destructor. */
    virtual void shutdown();

    /** Makes and initialises the manager of that type; an empty pointer when no manager of that type
        is available in this build. Throws "Error creating transport manager: " + reason. */
    static std::shared_ptr<TransportManager> createTransportManager (TransportType type, SystemDelegate* delegate);

    /** Registers the factory used for a transport type (an empty function removes it) and returns the
        previous one. Transport libraries register here, so the system builds with whatever exists. */
    static Factory setFactory (TransportType type, Factory factory);

protected:
    explicit TransportManager (SystemDelegate* delegate);

    SystemDelegate* const delegate;
};

/** The process-wide platform system. It shuts down when its last shared pointer is released. */
class System
{
public:
    virtual ~System();

    /** Deprecated: does nothing but log a warning. */
    virtual void shutdown();

    /** Returns the live system, or makes one for the delegate (which must not be null). Returns once
        the transports run and the devices already connected have been added. */
    static std::shared_ptr<System> createSystem (SystemDelegate* delegate);
};

} // namespace Pal
