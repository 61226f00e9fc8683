/*
 * Mirrors a PCIe bus configuration that bus-level DCP commands read and write, and keeps a list of
 * DoveDevice objects in step with the device ids that configuration lists. The configuration is
 * held as a current and a previous snapshot under configMutex; refreshBusConfig replaces the
 * current one, and notifyDevicesofBusUpdates compares the two, tells the devices, and then moves
 * previous forward. The device list sits under devicesMutex, but methods work on a copy from
 * getDevices, so devices and the delegate are called with no lock held. Each removal goes through
 * takeDown, which shuts the device down and may announce it to the delegate.
 */
#include "pal/DoveRootDriver.h"

#include "pal/Dcp.h"
#include "pal/DoveDevice.h"
#include "pal/Log.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace Pal
{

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
    // The order matters: refreshDevices matches against the configuration just read, and the
    // change pass and the flush that follow also reach the devices just added.
    refreshBusConfig();
    refreshDevices();
    notifyDevicesofBusUpdates();
    sendDeviceNotifications();
    PAL_VRB ("-- Pal::DoveRootDriver::initialise()");
}

void DoveRootDriver::shutdown() {}

void DoveRootDriver::refreshBusConfig()
{
    std::array<std::uint8_t, doveWire::busConfigSize> bytes {};
    std::size_t size = bytes.size();
    // On entry size is the buffer's capacity; after the call it holds how many bytes arrived.
    dcpCommand (0, busCommand::category, busCommand::readBusConfig, nullptr, 0, bytes.data(), &size);

    // A configuration that did not arrive whole says nothing reliable; the last one stands.
    if (size < bytes.size())
    {
        PAL_WRN ("Bus configuration answered %zu of 88 bytes; the previous one is kept", size);
        return;
    }

    // Decoding happens only once the full-size check has passed, so no field is read from a partly
    // filled buffer.
    const auto config = tcat::tDcpPAL_BusConfigGet::fromBytes (bytes.data());
    // The count is stored as read; listedIds clamps it whenever ids are taken from it.
    if (config.numDevices > maximumDevices)
        PAL_WRN ("Bus configuration lists %u devices; only the first 5 are used", unsigned (config.numDevices));

    std::lock_guard lock (configMutex);
    currentConfig = config;
}

// Each getter takes a whole copy under configMutex, so the fields a caller reads together come
// from one snapshot.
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
    // The rate goes out as a 4-byte little-endian parameter, the same form every setter below
    // uses.
    le::put32 (parameter.data(), rate);
    std::array<std::uint8_t, 4> answer {};
    std::size_t size = answer.size();
    dcpCommand (0, busCommand::category, busCommand::canSampleRate, parameter.data(), parameter.size(), answer.data(),
                &size);
    // Nothing arrived counts as "not possible".
    return size >= answer.size() && le::get32 (answer.data()) != 0;
}

void DoveRootDriver::setSampleRate (std::uint32_t rate)
{
    std::array<std::uint8_t, 4> parameter {};
    le::put32 (parameter.data(), rate);
    dcpCommand (0, busCommand::category, busCommand::setSampleRate, parameter.data(), parameter.size(), nullptr,
                nullptr);
}

void DoveRootDriver::setClockSource (std::uint32_t clockSource)
{
    std::array<std::uint8_t, 4> parameter {};
    le::put32 (parameter.data(), clockSource);
    dcpCommand (0, busCommand::category, busCommand::setClockSource, parameter.data(), parameter.size(), nullptr,
                nullptr);
}

void DoveRootDriver::setBufferSize (std::uint32_t size)
{
    std::array<std::uint8_t, 4> parameter {};
    le::put32 (parameter.data(), size);
    dcpCommand (0, busCommand::category, busCommand::setBufferSize, parameter.data(), parameter.size(), nullptr,
                nullptr);
}

std::vector<std::uint64_t> DoveRootDriver::listedIds (const tcat::tDcpPAL_BusConfigGet& config)
{
    // If numDevices exceeds maximumDevices, only the first maximumDevices entries of deviceIds are
    // used; otherwise exactly numDevices entries are used.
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
    // A device counts as available only while its id appears among the clamped listed ids.
    return std::ranges::find (ids, device.getDeviceId()) != ids.end();
}

std::vector<std::uint64_t> DoveRootDriver::getIdsOfNewDevices() const
{
    // Worked case: the configuration lists ids 3, 4 and 7 and devices hold 3 and 7, so the result
    // is just 4.
    const auto listed = getDevices();
    std::vector<std::uint64_t> ids;
    for (const auto id : listedIds (busConfig()))
        if (std::ranges::none_of (listed, [id] (const auto& d) { return d->getDeviceId() == id; }))
            ids.push_back (id);
    return ids;
}

std::optional<std::uint32_t> DoveRootDriver::getProductIdForDevice (DoveDevice& device)
{
    std::array<std::uint8_t, doveWire::systemInfoSize> info {};
    std::size_t size = info.size();
    // The query goes through the device's own dcpCommand, so it is sent under that device's id; a
    // nonzero result becomes an exception that refreshDevices catches.
    const auto result = device.dcpCommand (dcp::command::systemInformation.category,
                                           dcp::command::systemInformation.index, nullptr, 0, info.data(), &size);
    if (result != 0)
        throw std::runtime_error ("Error getting system info: " + std::to_string (result));

    // An answer that stops before the product id (a not-readable one carries no bytes) names no product.
    if (size < doveWire::productIdOffset + 4)
        return std::nullopt;
    // The product id is the 4-byte little-endian word at productIdOffset; the size check above
    // guarantees all four bytes arrived.
    return le::get32 (info.data() + doveWire::productIdOffset);
}

bool DoveRootDriver::shouldAddDevice (std::uint32_t productId)
{
    // The always-admitted id passes with or without a delegate; any other id needs a delegate that
    // supports USB and accepts that product.
    if (productId == alwaysAdmittedPcieProductId)
        return true;
    return delegate != nullptr && delegate->supportsUsb() && delegate->supportsUsbDevice (productId);
}

bool DoveRootDriver::isUsbDevice (std::uint32_t productId)
{
    // Every product id other than the always-admitted one is treated as USB.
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
        // The device is shut down and announced before it leaves the list; std::erase then removes
        // it by pointer identity.
        takeDown (device, true);
        {
            std::lock_guard lock (devicesMutex);
            std::erase (devices, device);
        }
        changed = true;
    }

    for (const auto id : getIdsOfNewDevices())
    {
        // The device is built before the delegate check, so with no delegate each new id is
        // created and dropped without being added.
        auto device = std::make_shared<DoveDevice> (weak_from_this(), id);
        if (delegate == nullptr)
            continue;

        // A device that is not admitted is dropped; it is created and asked about again at the next refresh.
        // One that cannot even be asked takes nothing else down with it.
        std::optional<std::uint32_t> productId;
        try
        {
            // A failed read only sets skipped; the loop goes on with the remaining ids.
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
            // The delegate hears of the device before initialise runs, and the device joins the
            // list only once initialise returns, so a device whose start throws never enters it.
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
    // This is set only when the latest pass skipped at least one device whose product id could not
    // be read; one clean pass clears it.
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
        // Both snapshots are copied under one lock, so every comparison below uses the same pair.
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
    // A buffer size change reaches the devices but does not count toward the return value, while a
    // busState change counts but notifies no device.
    if (now.bufferSize != before.bufferSize)
        for (const auto& device : listed)
            device->bufferSizeChanged();

    {
        std::lock_guard lock (configMutex);
        // This stores the copy compared above, not whatever is current now, so a configuration
        // read in the meantime is still seen as a change on the next call.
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
        // Swapping under the lock empties the list at once, so getDevices returns nothing while
        // the teardown below runs unlocked.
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

    // Each step is wrapped on its own, so a throwing shutdown still lets the removal announcement
    // run, and nothing escapes this noexcept function.
    logged ([&] { device->shutdown(); });
    if (announce && delegate != nullptr)
        logged ([&] { delegate->deviceRemoved (device); });
}

} // namespace Pal
