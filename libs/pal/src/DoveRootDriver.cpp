#include "pal/DoveRootDriver.h"

#include "pal/Dcp.h"
#include "pal/DoveDevice.h"
#include "pal/LittleEndian.h"
#include "pal/Log.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

namespace
{
using Pal::le::get32;
using Pal::le::put32;

std::uint64_t get64 (const std::uint8_t* p) noexcept
{
    return static_cast<std::uint64_t> (get32 (p)) | (static_cast<std::uint64_t> (get32 (p + 4)) << 32);
}

void put64 (std::uint8_t* p, std::uint64_t v) noexcept
{
    put32 (p, static_cast<std::uint32_t> (v));
    put32 (p + 4, static_cast<std::uint32_t> (v >> 32));
}

namespace offset
{
    constexpr std::size_t reserved0 = 0;
    constexpr std::size_t clockSourceId = 8;
    constexpr std::size_t sampleRate = 12;
    constexpr std::size_t busState = 16;
    constexpr std::size_t bufferSize = 20;
    constexpr std::size_t minBufferSize = 24;
    constexpr std::size_t maxBufferSize = 28;
    constexpr std::size_t reserved1 = 32;
    constexpr std::size_t deviceIds = 40;
    constexpr std::size_t numDevices = 80;
    constexpr std::size_t reserved2 = 84;
} // namespace offset

constexpr std::size_t busConfigSize = 88;

// The system-information block: the product id sits at byte 52.
constexpr std::size_t systemInfoSize = 88;
constexpr std::size_t productIdOffset = 52;

// The version answer: u32 not interpreted, u32 minimum API version, u64 driver version.
constexpr std::size_t versionSize = 16;

// The registration of the notification entry: u64 entry, u64 reference, u64 0x40.
constexpr std::size_t registrationSize = 24;
constexpr std::uint64_t registrationWord = 0x40;
} // namespace

namespace tcat
{

tDcpPAL_BusConfigGet tDcpPAL_BusConfigGet::fromBytes (const std::uint8_t* bytes)
{
    tDcpPAL_BusConfigGet c;
    std::memcpy (c.reserved0, bytes + offset::reserved0, sizeof (c.reserved0));
    c.clockSourceId = get32 (bytes + offset::clockSourceId);
    c.sampleRate = get32 (bytes + offset::sampleRate);
    c.busState = get32 (bytes + offset::busState);
    c.bufferSize = get32 (bytes + offset::bufferSize);
    c.minBufferSize = get32 (bytes + offset::minBufferSize);
    c.maxBufferSize = get32 (bytes + offset::maxBufferSize);
    std::memcpy (c.reserved1, bytes + offset::reserved1, sizeof (c.reserved1));
    for (std::size_t i = 0; i < std::size (c.deviceIds); ++i)
        c.deviceIds[i] = get64 (bytes + offset::deviceIds + 8 * i);
    c.numDevices = get32 (bytes + offset::numDevices);
    c.reserved2 = get32 (bytes + offset::reserved2);
    return c;
}

std::array<std::uint8_t, 88> tDcpPAL_BusConfigGet::toBytes() const
{
    std::array<std::uint8_t, 88> b {};
    std::memcpy (b.data() + offset::reserved0, reserved0, sizeof (reserved0));
    put32 (b.data() + offset::clockSourceId, clockSourceId);
    put32 (b.data() + offset::sampleRate, sampleRate);
    put32 (b.data() + offset::busState, busState);
    put32 (b.data() + offset::bufferSize, bufferSize);
    put32 (b.data() + offset::minBufferSize, minBufferSize);
    put32 (b.data() + offset::maxBufferSize, maxBufferSize);
    std::memcpy (b.data() + offset::reserved1, reserved1, sizeof (reserved1));
    for (std::size_t i = 0; i < std::size (deviceIds); ++i)
        put64 (b.data() + offset::deviceIds + 8 * i, deviceIds[i]);
    put32 (b.data() + offset::numDevices, numDevices);
    put32 (b.data() + offset::reserved2, reserved2);
    return b;
}

} // namespace tcat

namespace Pal
{

//==============================================================================
/*  A root driver lives on the PCIe manager's loop thread: it starts there, hears the driver's notifications
    there and shuts down there; commands and getters come from any thread. The manager owns it (shared),
    removes its devices before letting it go; its devices hold it weakly. */
DoveRootDriver::DoveRootDriver (SystemDelegate* d)
    : delegate (d)
{
}

DoveRootDriver::~DoveRootDriver() = default;

void DoveRootDriver::initialise()
{
    PAL_VRB ("++ Pal::DoveRootDriver::initialise()");
    refreshBusConfig();
    refreshDevices();
    notifyDevicesofBusUpdates();
    sendDeviceNotifications();
    PAL_VRB ("-- Pal::DoveRootDriver::initialise()");
}

void DoveRootDriver::shutdown() {}

void DoveRootDriver::refreshBusConfig()
{
    std::array<std::uint8_t, busConfigSize> bytes {};
    std::size_t size = bytes.size();
    dcpCommand (0, busCommand::category, busCommand::readBusConfig, nullptr, 0, bytes.data(), &size);

    // A configuration that did not arrive whole says nothing reliable; the last one stands.
    if (size < bytes.size())
    {
        PAL_WRN ("Bus configuration answered %zu of 88 bytes; the previous one is kept", size);
        return;
    }

    const auto config = tcat::tDcpPAL_BusConfigGet::fromBytes (bytes.data());
    if (config.numDevices > maximumDevices)
        PAL_WRN ("Bus configuration lists %u devices; only the first 5 are used", unsigned (config.numDevices));

    std::lock_guard lock (configMutex);
    currentConfig = config;
}

tcat::tDcpPAL_BusConfigGet DoveRootDriver::busConfig() const
{
    std::lock_guard lock (configMutex);
    return currentConfig;
}

std::uint32_t DoveRootDriver::getSampleRate() const
{
    return busConfig().sampleRate;
}

std::uint32_t DoveRootDriver::getClockSource() const
{
    return busConfig().clockSourceId;
}

std::uint32_t DoveRootDriver::getBufferSize() const
{
    return busConfig().bufferSize;
}

std::uint32_t DoveRootDriver::getMinBufferSize() const
{
    return busConfig().minBufferSize;
}

std::uint32_t DoveRootDriver::getMaxBufferSize() const
{
    return busConfig().maxBufferSize;
}

bool DoveRootDriver::canSampleRate (std::uint32_t rate)
{
    std::array<std::uint8_t, 4> parameter {};
    put32 (parameter.data(), rate);
    std::array<std::uint8_t, 4> answer {};
    std::size_t size = answer.size();
    dcpCommand (0, busCommand::category, busCommand::canSampleRate, parameter.data(), parameter.size(), answer.data(),
                &size);
    // Nothing arrived counts as "not possible".
    return size >= answer.size() && get32 (answer.data()) != 0;
}

void DoveRootDriver::setSampleRate (std::uint32_t rate)
{
    std::array<std::uint8_t, 4> parameter {};
    put32 (parameter.data(), rate);
    dcpCommand (0, busCommand::category, busCommand::setSampleRate, parameter.data(), parameter.size(), nullptr,
                nullptr);
}

void DoveRootDriver::setClockSource (std::uint32_t clockSource)
{
    std::array<std::uint8_t, 4> parameter {};
    put32 (parameter.data(), clockSource);
    dcpCommand (0, busCommand::category, busCommand::setClockSource, parameter.data(), parameter.size(), nullptr,
                nullptr);
}

void DoveRootDriver::setBufferSize (std::uint32_t size)
{
    std::array<std::uint8_t, 4> parameter {};
    put32 (parameter.data(), size);
    dcpCommand (0, busCommand::category, busCommand::setBufferSize, parameter.data(), parameter.size(), nullptr,
                nullptr);
}

std::vector<std::uint64_t> DoveRootDriver::listedIds (const tcat::tDcpPAL_BusConfigGet& config)
{
    const auto count = std::min<std::size_t> (config.numDevices, maximumDevices);
    return { config.deviceIds, config.deviceIds + count };
}

std::vector<std::shared_ptr<DoveDevice>> DoveRootDriver::getDevices() const
{
    std::lock_guard lock (devicesMutex);
    return devices;
}

bool DoveRootDriver::deviceIsAvailable (const DoveDevice& device) const
{
    const auto ids = listedIds (busConfig());
    return std::ranges::find (ids, device.getDeviceId()) != ids.end();
}

std::vector<std::uint64_t> DoveRootDriver::getIdsOfNewDevices() const
{
    const auto listed = getDevices();
    std::vector<std::uint64_t> ids;
    for (const auto id : listedIds (busConfig()))
        if (std::ranges::none_of (listed, [id] (const auto& d) { return d->getDeviceId() == id; }))
            ids.push_back (id);
    return ids;
}

std::optional<std::uint32_t> DoveRootDriver::getProductIdForDevice (DoveDevice& device)
{
    std::array<std::uint8_t, systemInfoSize> info {};
    std::size_t size = info.size();
    const auto result = device.dcpCommand (dcp::command::systemInformation.category,
                                           dcp::command::systemInformation.index, nullptr, 0, info.data(), &size);
    if (result != 0)
        throw std::runtime_error ("Error getting system info: " + std::to_string (result));

    // An answer that stops before the product id (a not-readable one carries no bytes) names no product.
    if (size < productIdOffset + 4)
        return std::nullopt;
    return get32 (info.data() + productIdOffset);
}

bool DoveRootDriver::shouldAddDevice (std::uint32_t productId)
{
    if (productId == alwaysAdmittedPcieProductId)
        return true;
    return delegate != nullptr && delegate->supportsUsb() && delegate->supportsUsbDevice (productId);
}

bool DoveRootDriver::isUsbDevice (std::uint32_t productId)
{
    return productId != alwaysAdmittedPcieProductId;
}

bool DoveRootDriver::refreshDevices()
{
    PAL_VRB ("++ Pal::DoveRootDriver::refreshDevices()");
    bool changed = false;
    bool skipped = false;

    // Delegates are called with no lock of the list held: they may ask for the devices.
    for (const auto& device : getDevices())
    {
        if (deviceIsAvailable (*device))
            continue;

        PAL_INF ("Removing device: @%p", static_cast<const void*> (device.get()));
        takeDown (device, true);
        {
            std::lock_guard lock (devicesMutex);
            std::erase (devices, device);
        }
        changed = true;
    }

    for (const auto id : getIdsOfNewDevices())
    {
        auto device = std::make_shared<DoveDevice> (weak_from_this(), id);
        if (delegate == nullptr)
            continue;

        // A device that is not admitted is dropped; it is created and asked about again at the next refresh.
        // One that cannot even be asked takes nothing else down with it.
        std::optional<std::uint32_t> productId;
        try
        {
            productId = getProductIdForDevice (*device);
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Skipping device %llu until the next bus update: its product id could not be read: %s",
                     static_cast<unsigned long long> (id), e.what());
            skipped = true;
            continue;
        }
        if (! productId || ! shouldAddDevice (*productId))
            continue;

        try
        {
            PAL_INF ("Adding device: @%p", static_cast<const void*> (device.get()));
            delegate->deviceAdded (device);
            device->initialise();
            std::lock_guard lock (devicesMutex);
            devices.push_back (device);
            changed = true;
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Error creating device: @%p", static_cast<const void*> (device.get()));
            PAL_ERR ("Device %llu failed to start: %s", static_cast<unsigned long long> (id), e.what());
            // Unmounted before it is announced gone, as over USB: its mount may have run already.
            takeDown (device, true);
        }
    }
    devicesToRetry = skipped;
    return changed;
}

bool DoveRootDriver::notifyDevicesofBusUpdates()
{
    PAL_VRB ("++ Pal::DoveRootDriver::notifyDevicesofBusUpdates()");

    tcat::tDcpPAL_BusConfigGet now;
    tcat::tDcpPAL_BusConfigGet before;
    {
        std::lock_guard lock (configMutex);
        now = currentConfig;
        before = previousConfig;
    }
    const auto listed = getDevices();

    if (now.clockSourceId != before.clockSourceId)
    {
        PAL_INF ("Clock source ID changed from %d to %d", int (before.clockSourceId), int (now.clockSourceId));
        for (const auto& device : listed)
            device->clockSourceChanged();
    }
    if (now.sampleRate != before.sampleRate)
    {
        PAL_INF ("Sample rate changed from %d to %d", int (before.sampleRate), int (now.sampleRate));
        for (const auto& device : listed)
            device->sampleRateChanged();
    }
    if (now.bufferSize != before.bufferSize)
        for (const auto& device : listed)
            device->bufferSizeChanged();

    {
        std::lock_guard lock (configMutex);
        previousConfig = now;
    }

    PAL_VRB ("-- Pal::DoveRootDriver::notifyDevicesofBusUpdates()");
    return now.clockSourceId != before.clockSourceId || now.sampleRate != before.sampleRate ||
           now.busState != before.busState;
}

void DoveRootDriver::sendDeviceNotifications()
{
    PAL_VRB ("++ Pal::DoveRootDriver::sendDeviceNotifications()");
    for (const auto& device : getDevices())
        device->notifyUpdates();
    PAL_VRB ("-- Pal::DoveRootDriver::sendDeviceNotifications()");
}

void DoveRootDriver::refreshDevice (std::uint64_t deviceId, std::uint32_t mask)
{
    PAL_VRB ("++ Pal::DoveRootDriver::refreshDevice(%lld, %u)", static_cast<long long> (deviceId), unsigned (mask));
    for (const auto& device : getDevices())
        if (device->getDeviceId() == deviceId)
            device->onDcpNotification (mask);
    PAL_VRB ("-- Pal::DoveRootDriver::refreshDevice()");
}

void DoveRootDriver::removeAllDevices (bool announce)
{
    std::vector<std::shared_ptr<DoveDevice>> taken;
    {
        std::lock_guard lock (devicesMutex);
        taken.swap (devices);
    }

    for (const auto& device : taken)
    {
        PAL_INF ("Removing device: @%p", static_cast<const void*> (device.get()));
        takeDown (device, announce);
    }
}

void DoveRootDriver::takeDown (const std::shared_ptr<DoveDevice>& device, bool announce) noexcept
{
    // The announcement comes even when the unmount failed: the device is gone either way.
    const auto logged = [&device] (auto&& step)
    {
        try
        {
            step();
        }
        catch (const std::exception& e)
        {
            PAL_ERR ("Error removing device: @%p: %s", static_cast<const void*> (device.get()), e.what());
        }
        catch (...)
        {
            PAL_ERR ("Error removing device: @%p", static_cast<const void*> (device.get()));
        }
    };

    logged ([&] { device->shutdown(); });
    if (announce && delegate != nullptr)
        logged ([&] { delegate->deviceRemoved (device); });
}

//==============================================================================
std::recursive_mutex DoveRootDriverOSX::s_notificationLock;
std::array<DoveRootDriverOSX::Slot, DoveRootDriverOSX::notificationSlots> DoveRootDriverOSX::s_notificationRefCons;
std::uint16_t DoveRootDriverOSX::s_notificationRefConGenerationCount = 0;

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
    shutdown();
}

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

std::uint16_t DoveRootDriverOSX::getNotificationSlot() const
{
    return notificationSlot.load();
}

void DoveRootDriverOSX::dcpCommand (std::uint64_t deviceId, std::uint16_t category, std::uint16_t index,
                                    const void* parameters, std::size_t parameterSize, void* response,
                                    std::size_t* responseSize)
{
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

    if (responseSize != nullptr)
        *responseSize = std::min (received, capacity);

    const auto code = static_cast<std::uint32_t> (resultCode);
    if (code != 0)
        throw std::runtime_error ("Device returned error code: " + std::to_string (code));
}

void DoveRootDriverOSX::initialise()
{
    std::lock_guard lock (mutex);
    shutdown();

    pcie::Status openStatus = pcie::status::success;
    auto link = services->open (service, pcie::connectionType, openStatus);
    if (link == nullptr)
        throw std::runtime_error ("Unable to open connection to IOService");
    {
        std::lock_guard connectionLock (connectionMutex);
        connection = link;
    }

    // A root driver that fails to start keeps neither a connection nor devices: the manager drops it.
    try
    {
        std::array<std::uint8_t, versionSize> version {};
        std::size_t versionReceived = version.size();
        if (link->callStructMethod (pcie::selector::getVersion, nullptr, 0, version.data(), &versionReceived) !=
                pcie::status::success ||
            versionReceived < version.size())
            throw std::runtime_error ("Unable to get driver version using: kIoctl_GetVersion");

        driverVersion = get64 (version.data() + 8);
        const auto minimum = get32 (version.data() + 4);
        if (minimum > palApiVersion)
            throw std::runtime_error ("PAL API version is incompatible with driver. PAL is at " +
                                      std::to_string (palApiVersion) + ", Driver minimum: " + std::to_string (minimum));

        dcpCommand (0, busCommand::category, busCommand::open, nullptr, 0, nullptr, nullptr);

        {
            std::lock_guard slotLock (s_notificationLock);
            if (link->setNotificationPort (pcie::notificationPortType, notificationPort) != pcie::status::success)
                throw std::runtime_error ("Unable to set notification port on kext connection");

            const auto free = std::ranges::find_if (s_notificationRefCons, [] (const Slot& s) { return ! s.used; });
            if (free == s_notificationRefCons.end())
                throw std::runtime_error ("Maximum number of notification slots have been used");

            const auto slot = static_cast<std::uint16_t> (free - s_notificationRefCons.begin());
            const auto generation = s_notificationRefConGenerationCount++;
            // Held weakly: a notification racing the driver's end finds nothing to call.
            *free = Slot { true, std::static_pointer_cast<DoveRootDriverOSX> (weak_from_this().lock()), generation };
            notificationSlot = slot;

            std::array<std::uint8_t, registrationSize> registration {};
            put64 (registration.data(),
                   static_cast<std::uint64_t> (reinterpret_cast<std::uintptr_t> (&driverCallback)));
            put64 (registration.data() + 8, (static_cast<std::uint64_t> (generation) << 16) | slot);
            put64 (registration.data() + 16, registrationWord);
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
                notificationSlot = noSlot;
            }
        }

        DoveRootDriver::initialise();
    }
    catch (...)
    {
        removeAllDevices (true);
        shutdown();
        throw;
    }
}

void DoveRootDriverOSX::shutdown()
{
    std::lock_guard lock (mutex);
    std::lock_guard slotLock (s_notificationLock);

    const auto link = openConnection();
    if (link == nullptr)
        return;

    if (const auto slot = notificationSlot.exchange (noSlot); slot != noSlot)
    {
        s_notificationRefCons[slot] = Slot {};
        try
        {
            std::array<std::uint8_t, registrationSize> withdrawal {};
            dcpCommand (0, busCommand::category, busCommand::registerNotification, withdrawal.data(), withdrawal.size(),
                        nullptr, nullptr);
        }
        catch (const std::exception& e)
        {
            PAL_VRB ("Withdrawing driver notifications failed: %s", e.what());
        }
    }

    link->setNotificationPort (pcie::notificationPortType, nullptr);

    try
    {
        dcpCommand (0, busCommand::category, busCommand::close, nullptr, 0, nullptr, nullptr);
    }
    catch (const std::exception& e)
    {
        PAL_VRB ("Closing the bus failed: %s", e.what());
    }

    {
        std::lock_guard connectionLock (connectionMutex);
        connection.reset();
    }
    link->close();
}

void DoveRootDriverOSX::setReady()
{
    {
        std::lock_guard lock (readyMutex);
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
    if (argumentCount != 3 || arguments == nullptr)
        return;

    std::shared_ptr<DoveRootDriverOSX> driver;
    {
        std::lock_guard slotLock (s_notificationLock);
        const auto slot = reference & 0xFFFF;
        if (slot >= notificationSlots)
            return;
        const auto& entry = s_notificationRefCons[slot];
        if (! entry.used || entry.generation != (reference >> 16))
            return;
        driver = entry.driver.lock();
    }
    if (driver == nullptr)
        return;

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
        const bool busWasOutdated = busConfigOutdated;
        // A device skipped last time is asked again at any bus update, not only when the list changed.
        const bool listWasOutdated = deviceListOutdated || hasDevicesToRetry();
        if (busWasOutdated)
            refreshBusConfig();
        if (listWasOutdated)
            refreshDevices();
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

    if ((flags & driverFlag::deviceNotification) != 0)
    {
        refreshDevice (deviceId, mask);
        sendDeviceNotifications();
    }
}

} // namespace Pal
