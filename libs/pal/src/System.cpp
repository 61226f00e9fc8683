/*
 * Creates and tears down the library's single System and the transport managers behind it.
 * createSystem returns the live instance if there is one, or builds a SystemImpl. That SystemImpl
 * asks a process-wide factory table for a PCIe manager and, when the delegate allows USB, a USB
 * one, initialising each. setFactory replaces or removes table entries under the table's mutex and
 * hands back the previous factory. The instance is held only weakly, so the system ends when its
 * last shared_ptr is dropped, and its destructor shuts every manager down.
 */
#include "SystemImpl.h"

#include "pal/DoveDriverManager.h"
#include "pal/Log.h"
#include "pal/USBManager.h"
#include "pal/ProductRule.h"

#include <map>
#include <stdexcept>
#include <string>

namespace Pal
{

SystemDelegate::~SystemDelegate() = default;

void SystemDelegate::deviceAdded (std::shared_ptr<Device>) {}

void SystemDelegate::deviceRemoved (std::shared_ptr<Device>) {}

bool SystemDelegate::supportsUsb()
{
    return true;
}

// Default USB filter: the id is accepted when productIdIsSupported accepts it.
bool SystemDelegate::supportsUsbDevice (std::uint32_t productId)
{
    return productIdIsSupported (productId);
}

namespace
{
    // PCIe and USB are built into this library, so a program finds the maker's devices without
    // registering anything; registerUsbTransport only changes the USB timing.
    struct Factories
    {
        std::mutex mutex;
        // Seeded with both built-in transports; setFactory edits this map, and
        // createTransportManager finds nothing for a type whose entry was erased.
        std::map<TransportType, TransportManager::Factory> byType {
            { TransportType::Pcie, [] (SystemDelegate* delegate) -> std::shared_ptr<TransportManager>
              { return DoveDriverManager::createDoveDriverManager (delegate); } },
            { TransportType::Usb, [] (SystemDelegate* delegate) -> std::shared_ptr<TransportManager>
              { return USBManager::createUsbManager (delegate); } }
        };
    };

    // Function-local static, so the table is built on first use.
    Factories& factories()
    {
        static Factories f;
        return f;
    }
} // namespace

TransportManager::TransportManager (SystemDelegate* d)
    : delegate (d)
{
}

TransportManager::~TransportManager() = default;

void TransportManager::initialise() {}

void TransportManager::shutdown() {}

TransportManager::Factory TransportManager::setFactory (TransportType type, Factory factory)
{
    auto& f = factories();
    std::lock_guard lock (f.mutex);
    // operator[] inserts an empty factory when the type is absent, so previous is empty in that
    // case; the entry is then either overwritten or erased below.
    auto previous = f.byType[type];
    // An empty factory removes the type. For example, setFactory (Usb, {}) returns the built-in
    // USB lambda, and afterwards createTransportManager (Usb) returns null.
    if (factory)
        f.byType[type] = std::move (factory);
    else
        f.byType.erase (type);
    return previous;
}

std::shared_ptr<TransportManager> TransportManager::createTransportManager (TransportType type,
                                                                            SystemDelegate* delegate)
{
    // The factory is copied under the lock and called after it is released, so the factory runs
    // without the table mutex held.
    Factory factory;
    {
        auto& f = factories();
        std::lock_guard lock (f.mutex);
        if (auto it = f.byType.find (type); it != f.byType.end())
            factory = it->second;
    }

    if (! factory)
        return {};

    // A std::exception from the factory or from initialise is rethrown as a runtime_error with a
    // prefix; other exception types pass through unchanged.
    try
    {
        auto manager = factory (delegate);
        if (manager != nullptr)
            manager->initialise();
        return manager;
    }
    catch (const std::exception& e)
    {
        throw std::runtime_error (std::string ("Error creating transport manager: ") + e.what());
    }
}

System::~System() = default;

void System::shutdown()
{
    PAL_WRN ("Pal::System::shutdown() is deprecated and may be removed in a future version, instead the system "
             "will shutdown by itself once all references to it are dropped");
}

std::shared_ptr<System> System::createSystem (SystemDelegate* delegate)
{
    if (delegate == nullptr)
        throw std::invalid_argument ("Pal::System::createSystem needs a delegate");

    // Serialises first calls: two threads must not each make a system.
    std::lock_guard lock (SystemImpl::s_instanceMutex);

    // A second call returns the existing system, and its original delegate stays in use.
    if (auto live = SystemImpl::s_instance.lock())
        return live;

    auto system = std::make_shared<SystemImpl> (delegate);
    SystemImpl::s_instance = system;
    return system;
}

std::weak_ptr<SystemImpl> SystemImpl::s_instance;
std::mutex SystemImpl::s_instanceMutex;

SystemImpl::SystemImpl (SystemDelegate* d)
    : delegate (d)
{
    initialise();
}

void SystemImpl::initialise()
{
    PAL_VRB ("++ Pal::System::initialise()");

    // Guards against a second initialise or a null delegate; createSystem already rejects null
    // before this.
    if (status != NotInitialised || delegate == nullptr)
        throw std::logic_error ("Pal::System::initialise() called twice or without a delegate");

    try
    {
        // PCIe is tried first and kept only when its factory yields a manager.
        if (auto pcie = TransportManager::createTransportManager (TransportType::Pcie, delegate))
            transportManagers.push_back (std::move (pcie));

        if (delegate->supportsUsb())
            if (auto usb = TransportManager::createTransportManager (TransportType::Usb, delegate))
                transportManagers.push_back (std::move (usb));
    }
    catch (...)
    {
        // The destructor will not run: stop what was started.
        for (auto& manager : transportManagers)
            manager->shutdown();
        // Popping from the back releases the managers in the reverse of their creation order.
        while (! transportManagers.empty())
            transportManagers.pop_back();
        throw;
    }

    status = Initialised;
    PAL_VRB ("-- Pal::System::initialise()");
}

// Errors from each shutdown are logged and not rethrown, so one failing manager does not stop the
// others from being shut down.
SystemImpl::~SystemImpl()
{
    PAL_VRB ("++ Pal::System::~System()");

    for (auto& manager : transportManagers)
    {
        try
        {
            manager->shutdown();
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Error shutting down transport manager: %s", e.what());
        }
        catch (...)
        {
            PAL_ERR ("Unknown error shutting down transport manager");
        }
    }

    while (! transportManagers.empty())
        transportManagers.pop_back();

    status = ShutDown;
    PAL_VRB ("-- Pal::System::~System()");
}

} // namespace Pal
