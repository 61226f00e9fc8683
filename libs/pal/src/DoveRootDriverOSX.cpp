// The root driver over a user-client connection to one driver service: the connection, the
// driver's notifications through a slot table, and what each notification refreshes.

#include "pal/DoveRootDriver.h"

#include "pal/DoveDevice.h"
#include "pal/Log.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>

namespace Pal
{

// Recursive lock shared by every driver instance; it guards the slot table and the generation
// counter, and driverCallback takes it before it reads a slot.
std::recursive_mutex DoveRootDriverOSX::s_notificationLock;
// Process-wide table indexed by slot number; the low 16 bits of a notification reference choose
// the entry, so notificationSlots bounds how many drivers can register at once.
std::array<DoveRootDriverOSX::Slot, DoveRootDriverOSX::notificationSlots> DoveRootDriverOSX::s_notificationRefCons;
// Bumped once per registration and wraps at 65536; it tells a slot's current owner from an earlier
// one that used the same index.
std::uint16_t DoveRootDriverOSX::s_notificationRefConGenerationCount = 0;

// Only stores its collaborators; no connection exists until initialise opens one.
DoveRootDriverOSX::DoveRootDriverOSX (SystemDelegate* d, std::shared_ptr<pcie::DriverServices> s, pcie::ServiceHandle h,
                                      std::shared_ptr<pcie::NotificationPort> port)
    : DoveRootDriver (d)
    , services (std::move (s))
    , service (h)
    , notificationPort (std::move (port))
{
}

DoveRootDriverOSX::~DoveRootDriverOSX()
{
    // The manager normally removes the devices first; whoever still holds one finds it off its bus.
    removeAllDevices (false);
    // A no-op when initialise never succeeded or shutdown already ran, because shutdown returns
    // early once no connection is held.
    shutdown();
}

// Hands out a shared copy taken under connectionMutex; it returns null once shutdown has reset the
// connection.
std::shared_ptr<pcie::Connection> DoveRootDriverOSX::openConnection() const
{
    std::lock_guard lock (connectionMutex);
    return connection;
}

bool DoveRootDriverOSX::isConnected() const
{
    return openConnection() != nullptr;
}

std::uint64_t DoveRootDriverOSX::getDriverVersion() const
{
    return driverVersion.load();
}

// Returns noSlot while no notification registration is in place, for example after the driver
// refused it.
std::uint16_t DoveRootDriverOSX::getNotificationSlot() const
{
    return notificationSlot.load();
}

void DoveRootDriverOSX::dcpCommand (std::uint64_t deviceId, std::uint16_t category, std::uint16_t index,
                                    const void* parameters, std::size_t parameterSize, void* response,
                                    std::size_t* responseSize)
{
    // A response buffer and its size must come together or both be null, and parameter bytes need
    // a pointer.
    if (parameters == nullptr && parameterSize != 0)
        throw std::invalid_argument ("Expected " + std::to_string (parameterSize) + " bytes");
    if (response != nullptr && responseSize == nullptr)
        throw std::invalid_argument ("No response size provided");
    if (response == nullptr && responseSize != nullptr)
        throw std::invalid_argument ("No destination provided for response");

    // A copy: shutdown may close the connection meanwhile, and the call then fails instead of
    // reaching a freed one.
    const auto link = openConnection();
    if (link == nullptr)
        throw std::runtime_error ("The PCIe driver connection is closed");

    const std::uint64_t scalarsIn[3] = { deviceId, category, index };
    std::uint64_t resultCode = 1;
    std::uint32_t scalarOutCount = 1;
    // The caller's buffer size in bytes; it is zero when no response is wanted, which tells
    // callMethod to expect no output.
    const auto capacity = responseSize != nullptr ? *responseSize : 0;
    std::size_t received = capacity;

    const auto status = link->callMethod (pcie::selector::dcpCommand, scalarsIn, 3, parameters, parameterSize,
                                          &resultCode, &scalarOutCount, response, &received);

    // Not an error, but nothing was read: the answer carries no bytes.
    if (status == pcie::status::notReadable)
    {
        if (responseSize != nullptr)
            *responseSize = 0;
        return;
    }
    if (status == pcie::status::badArgument)
        throw std::invalid_argument ("IOConnectCallMethod returned kIOReturnBadArgument");
    if (status != pcie::status::success)
        throw std::runtime_error ("IOConnectCallMethod returned error: " + std::to_string (status));

    // Never reports more than the caller's buffer holds: with a capacity of 64 and a driver claim
    // of 100 bytes, it reports 64.
    if (responseSize != nullptr)
        *responseSize = std::min (received, capacity);

    // Only the low 32 bits decide success, so a result of 0x100000000 counts as 0 and nothing is
    // thrown.
    const auto code = static_cast<std::uint32_t> (resultCode);
    if (code != 0)
        throw std::runtime_error ("Device returned error code: " + std::to_string (code));
}

void DoveRootDriverOSX::initialise()
{
    std::lock_guard lock (mutex);
    // Starts from a closed state, so calling initialise twice first tears down the earlier
    // connection and slot.
    shutdown();

    pcie::Status openStatus = pcie::status::success;
    auto link = services->open (service, pcie::connectionType, openStatus);
    if (link == nullptr)
        throw std::runtime_error ("Unable to open connection to IOService");
    {
        std::lock_guard connectionLock (connectionMutex);
        // Published before the version query because dcpCommand below reaches the link only
        // through openConnection.
        connection = link;
    }

    // A root driver that fails to start keeps neither a connection nor devices: the manager drops it.
    try
    {
        std::array<std::uint8_t, doveWire::versionSize> version {};
        std::size_t versionReceived = version.size();
        if (link->callStructMethod (pcie::selector::getVersion, nullptr, 0, version.data(), &versionReceived) !=
                pcie::status::success ||
            versionReceived < version.size())
            throw std::runtime_error ("Unable to get driver version using: kIoctl_GetVersion");

        // The 64-bit version sits at byte 8 and the minimum API the driver accepts at byte 4; for
        // example, a minimum of 5 against a palApiVersion of 4 throws.
        driverVersion = doveWire::get64 (version.data() + 8);
        const auto minimum = le::get32 (version.data() + 4);
        if (minimum > palApiVersion)
            throw std::runtime_error ("PAL API version is incompatible with driver. PAL is at " +
                                      std::to_string (palApiVersion) + ", Driver minimum: " + std::to_string (minimum));

        // Opens the bus before the notification port and slot are set up.
        dcpCommand (0, busCommand::category, busCommand::open, nullptr, 0, nullptr, nullptr);

        {
            std::lock_guard slotLock (s_notificationLock);
            if (link->setNotificationPort (pcie::notificationPortType, notificationPort) != pcie::status::success)
                throw std::runtime_error ("Unable to set notification port on kext connection");

            const auto free = std::ranges::find_if (s_notificationRefCons, [] (const Slot& s) { return ! s.used; });
            if (free == s_notificationRefCons.end())
                throw std::runtime_error ("Maximum number of notification slots have been used");

            // The slot is the first free index; with slots 0 and 1 in use and 2 free, slot is 2.
            const auto slot = static_cast<std::uint16_t> (free - s_notificationRefCons.begin());
            const auto generation = s_notificationRefConGenerationCount++;
            // Held weakly: a notification racing the driver's end finds nothing to call.
            *free = Slot { true, std::static_pointer_cast<DoveRootDriverOSX> (weak_from_this().lock()), generation };
            notificationSlot = slot;

            std::array<std::uint8_t, doveWire::registrationSize> registration {};
            doveWire::put64 (registration.data(),
                             static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (&driverCallback)));
            // Packs generation above slot; generation 3 in slot 2 gives 0x30002, which
            // driverCallback splits back into slot 2 and generation 3.
            doveWire::put64 (registration.data() + 8, (static_cast<std::uint64_t> (generation) << 16) | slot);
            doveWire::put64 (registration.data() + 16, doveWire::registrationWord);
            try
            {
                dcpCommand (0, busCommand::category, busCommand::registerNotification, registration.data(),
                            registration.size(), nullptr, nullptr);
            }
            catch (const std::exception& e)
            {
                // The driver still works; it only tells us nothing on its own.
                PAL_WRN ("Driver notifications refused: %s", e.what());
                *free = Slot {};
                // Both the table entry and the slot are cleared so that shutdown does not try to
                // withdraw a registration that never took.
                notificationSlot = noSlot;
            }
        }

        DoveRootDriver::initialise();
    }
    catch (...)
    {
        removeAllDevices (true);
        shutdown();
        // Rethrows after cleanup, so the caller sees the original failure.
        throw;
    }
}

void DoveRootDriverOSX::shutdown()
{
    std::lock_guard lock (mutex);
    std::lock_guard slotLock (s_notificationLock);

    const auto link = openConnection();
    // Nothing was opened, or it has already been closed, so a second shutdown stops here.
    if (link == nullptr)
        return;

    // exchange frees the slot exactly once, even when shutdown runs again.
    if (const auto slot = notificationSlot.exchange (noSlot); slot != noSlot)
    {
        // The entry is cleared before the driver is told, so a notification that arrives during
        // the withdrawal fails the used check and is dropped.
        s_notificationRefCons[slot] = Slot {};
        try
        {
            std::array<std::uint8_t, doveWire::registrationSize> withdrawal {};
            dcpCommand (0, busCommand::category, busCommand::registerNotification, withdrawal.data(), withdrawal.size(),
                        nullptr, nullptr);
        }
        catch (const std::exception& e)
        {
            // Withdrawal and close failures are only logged, so teardown always reaches the
            // connection reset.
            PAL_VRB ("Withdrawing driver notifications failed: %s", e.what());
        }
    }

    link->setNotificationPort (pcie::notificationPortType, nullptr);

    try
    {
        // Must run before the reset below, since dcpCommand finds the link through openConnection.
        dcpCommand (0, busCommand::category, busCommand::close, nullptr, 0, nullptr, nullptr);
    }
    catch (const std::exception& e)
    {
        PAL_VRB ("Closing the bus failed: %s", e.what());
    }

    {
        std::lock_guard connectionLock (connectionMutex);
        // Cleared before close: later dcpCommand calls throw on a null connection, while callers
        // that already copied the link keep it alive until they finish.
        connection.reset();
    }
    link->close();
}

void DoveRootDriverOSX::setReady()
{
    {
        std::lock_guard lock (readyMutex);
        // Only the first call wakes a waiter; later calls change nothing.
        if (ready)
            return;
        ready = true;
    }
    readyCondition.notify_one();
}

bool DoveRootDriverOSX::isReady() const
{
    std::lock_guard lock (readyMutex);
    return ready;
}

void DoveRootDriverOSX::driverCallback (std::uint64_t reference, pcie::Status, const std::uint64_t* arguments,
                                        std::uint32_t argumentCount)
{
    // A notification carries flags, mask and device id; any other shape is ignored.
    if (argumentCount != 3 || arguments == nullptr)
        return;

    std::shared_ptr<DoveRootDriverOSX> driver;
    {
        std::lock_guard slotLock (s_notificationLock);
        const auto slot = reference & 0xFFFF;
        // Out-of-range slots and stale generations are dropped without touching any driver.
        if (slot >= notificationSlots)
            return;
        const auto& entry = s_notificationRefCons[slot];
        if (! entry.used || entry.generation != (reference >> 16))
            return;
        // A strong reference is taken under the lock and used after it is released, so the driver
        // outlives the handler even if shutdown clears its slot meanwhile.
        driver = entry.driver.lock();
    }
    if (driver == nullptr)
        return;

    // No exception leaves the callback; each one is reported to stderr and the log.
    try
    {
        driver->handleNotification (static_cast<std::uint32_t> (arguments[0]),
                                    static_cast<std::uint32_t> (arguments[1]), arguments[2]);
    }
    catch (const std::exception& e)
    {
        std::cerr << "Unhandled error in driver notification handler\n";
        PAL_ERR ("Driver notification 0x%x failed: %s", unsigned (arguments[0]), e.what());
    }
    catch (...)
    {
        std::cerr << "Unhandled error in driver notification handler\n";
        PAL_ERR ("Driver notification 0x%x failed with an exception that is no std::exception",
                 unsigned (arguments[0]));
    }
}

void DoveRootDriverOSX::handleNotification (std::uint32_t flags, std::uint32_t mask, std::uint64_t deviceId)
{
    std::lock_guard lock (mutex);

    if ((flags & (driverFlag::busAndDevicesOutdated | driverFlag::busAndDevicesOutdatedToo)) != 0)
    {
        busConfigOutdated = true;
        deviceListOutdated = true;
    }
    if ((flags & driverFlag::busOutdated) != 0)
        busConfigOutdated = true;

    if ((flags & driverFlag::updateComplete) != 0)
    {
        // Flags are cleared only after notifications go out, so if a refresh or a notification
        // throws, the flags stay set and the next updateComplete tries again.
        const bool busWasOutdated = busConfigOutdated;
        // A device skipped last time is asked again at any bus update, not only when the list changed.
        const bool listWasOutdated = deviceListOutdated || hasDevicesToRetry();
        if (busWasOutdated)
            refreshBusConfig();
        if (listWasOutdated)
            refreshDevices();
        // Marks ready after the refreshes and before listeners are told of bus or device changes.
        setReady();
        if (busWasOutdated)
        {
            notifyDevicesofBusUpdates();
            busConfigOutdated = false;
        }
        if (listWasOutdated)
        {
            sendDeviceNotifications();
            deviceListOutdated = false;
        }
    }

    // Handled on its own, even when the same call also carried updateComplete.
    if ((flags & driverFlag::deviceNotification) != 0)
    {
        refreshDevice (deviceId, mask);
        sendDeviceNotifications();
    }
}

} // namespace Pal
