// The USB device's life: initialisation, shutdown, the interrupt endpoint and the delivery of its
// notifications. The command exchange is in USBCommandExchange.cpp, the audio side in USBAudio.cpp.

#include "pal/USBDevice.h"

#include "USBDeviceWire.h"
#include "pal/LittleEndian.h"
#include "pal/Log.h"

#include <libusb.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace Pal
{

using namespace usbwire;

USBDeviceInterruptHandler::~USBDeviceInterruptHandler() = default;

/** The interrupt transfer and its buffer. libusb holds the transfer, and through its user data a
    reference to this channel, until the completion callback frees it; so a completion that races the
    device's end never reaches a destroyed device. */
struct USBDevice::InterruptChannel
{
    struct Slot
    {
        libusb_transfer* transfer = nullptr;
        /** Set at shutdown: the callback frees the transfer instead of resubmitting it. */
        bool stopping = false;
        USBDevice* owner = nullptr;

        friend bool operator== (const Slot&, const Slot&) = default;
    };

    ThreadSafeValue<Slot> slot;
    std::array<std::uint8_t, interruptBufferSize> buffer {};

    /** With the slot's lock held. */
    static void release (Slot& s, libusb_transfer* transfer)
    {
        delete static_cast<std::shared_ptr<InterruptChannel>*> (transfer->user_data);
        libusb_free_transfer (transfer);
        if (s.transfer == transfer)
            s.transfer = nullptr;
    }
};

USBDevice::USBDevice (libusb_device_handle* h, libusb_device* d, USBDeviceInterruptHandler* handler, UsbTiming t)
    : DeviceBase (t.base)
    , interruptHandler (handler)
    , timing (t)
    , handle (h)
    , device (d)
    , interrupt (std::make_shared<InterruptChannel>())
    , audioSystem (audio::getAudioSystem())
{
}

USBDevice::~USBDevice()
{
    // The manager shuts devices down first; this covers a device that was never initialised or shut down.
    interrupt->slot.update (
        [] (InterruptChannel::Slot& s)
        {
            s.owner = nullptr;
            s.stopping = true;
            if (s.transfer != nullptr)
                libusb_cancel_transfer (s.transfer);
        });
    detachFromAudioDevice();
}

std::string USBDevice::getManufacturerName() const
{
    std::lock_guard lock (namesMutex);
    return manufacturerName;
}

std::string USBDevice::getProductName() const
{
    std::lock_guard lock (namesMutex);
    return productName;
}

std::vector<std::uint32_t> USBDevice::getClockSources() const
{
    std::lock_guard lock (clockSourcesMutex);
    return clockSources;
}

std::string USBDevice::getStringFromUSBDescriptor (libusb_device_handle* h, std::uint8_t index)
{
    std::array<unsigned char, 256> text {};
    const int result = libusb_get_string_descriptor_ascii (h, index, text.data(), static_cast<int> (text.size()));
    if (result < 0)
    {
        PAL_ERR ("Error getting string from descriptor: %d", result);
        throw std::runtime_error ("Error getting string from descriptor: " + errorName (result));
    }
    const auto length = std::min<std::size_t> (static_cast<std::size_t> (result), text.size());
    return std::string (reinterpret_cast<const char*> (text.data()), length);
}

std::uint32_t USBDevice::maxTransferSize()
{
    return transferSize.load();
}

// --- initialisation --------------------------------------------------------------------------------------

void USBDevice::findControlInterface()
{
    libusb_config_descriptor* config = nullptr;
    int result = libusb_get_active_config_descriptor (device, &config);
    // Linux announces a device before its generic driver has set the configuration, and its interfaces
    // cannot be claimed before: wait for it, as long as a control transfer may take.
    const auto deadline = std::chrono::steady_clock::now() + timing.controlTimeout;
    while (result == LIBUSB_ERROR_NOT_FOUND && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        result = libusb_get_active_config_descriptor (device, &config);
    }
    if (result < 0)
    {
        PAL_ERR ("Error getting active config descriptor: %d", result);
        throw std::runtime_error ("Error getting active config descriptor: " + errorName (result));
    }
    const std::unique_ptr<libusb_config_descriptor, decltype (&libusb_free_config_descriptor)> owned (
        config, &libusb_free_config_descriptor);

    bool found = false;
    for (int i = 0; i < config->bNumInterfaces; ++i)
    {
        const auto& candidate = config->interface[i];
        if (candidate.num_altsetting < 1)
            continue;
        const auto& setting = candidate.altsetting[0];
        if (setting.bInterfaceClass != 0xFF || setting.bInterfaceSubClass != 0x01 || setting.bNumEndpoints != 1)
            continue;

        // The last qualifying interface wins.
        interfaceNumber = setting.bInterfaceNumber;
        interruptEndpoint = setting.endpoint[0].bEndpointAddress;
        PAL_INF ("Using interface index %u, endpoint %u", unsigned (interfaceNumber), unsigned (interruptEndpoint));
        found = true;
    }

    if (! found)
    {
        PAL_ERR ("Unable to find APX interface");
        throw std::runtime_error ("Unable to find APX interface");
    }
}

void USBDevice::startInterruptTransfer()
{
    auto* transfer = libusb_alloc_transfer (0);
    if (transfer == nullptr)
    {
        PAL_ERR ("Unable to issue initial interrupt transfer: %d", LIBUSB_ERROR_NO_MEM);
        throw std::runtime_error ("Unable to issue initial interrupt transfer: " + errorText (LIBUSB_ERROR_NO_MEM));
    }

    interrupt->buffer.fill (0);
    libusb_fill_interrupt_transfer (transfer, handle, interruptEndpoint, interrupt->buffer.data(), interruptBufferSize,
                                    &USBDevice::interruptComplete, new std::shared_ptr<InterruptChannel> (interrupt),
                                    0);

    // Submitted with the slot locked, so that its completion cannot run before it is stored.
    const int result = interrupt->slot.update (
        [&] (InterruptChannel::Slot& s)
        {
            s.transfer = transfer;
            s.owner = this;
            s.stopping = false;
            const int submitted = libusb_submit_transfer (transfer);
            if (submitted < 0)
                InterruptChannel::release (s, transfer);
            return submitted;
        });

    if (result < 0)
    {
        throwIfGone (result, "Unable to issue initial interrupt transfer: " + errorText (result));
        PAL_ERR ("Unable to issue initial interrupt transfer: %d", result);
        throw std::runtime_error ("Unable to issue initial interrupt transfer: " + errorText (result));
    }
}

bool USBDevice::interruptArmed() const
{
    return interrupt->slot.get().transfer != nullptr;
}

bool USBDevice::stopInterruptTransfer()
{
    const bool inFlight = interrupt->slot.update (
        [] (InterruptChannel::Slot& s)
        {
            s.stopping = true;
            if (s.transfer == nullptr)
                return false;
            // When the transfer already completed, cancelling finds nothing; its callback is on the way
            // and frees it because the slot is stopping.
            libusb_cancel_transfer (s.transfer);
            return true;
        });

    bool stopped = true;
    if (inFlight)
        stopped = interrupt->slot
                      .waitForMatchingCondition ([] (const InterruptChannel::Slot& s) { return s.transfer == nullptr; },
                                                 timing.interruptCancelTimeout)
                      .first;

    // A late completion must not reach this device any more.
    interrupt->slot.update ([] (InterruptChannel::Slot& s) { s.owner = nullptr; });
    return stopped;
}

void USBDevice::initialise()
{
    PAL_VRB ("++ Pal::USBDevice::initialise()");

    if (initialiseStarted.exchange (true))
        throw std::runtime_error ("Trying to re-initialise a device");

    libusb_device_descriptor descriptor {};
    if (const int result = libusb_get_device_descriptor (device, &descriptor); result < 0)
    {
        PAL_ERR ("Error getting device descriptor: %d", result);
        throw std::runtime_error ("Error getting active device descriptor: " + errorName (result));
    }

    auto manufacturer = getStringFromUSBDescriptor (handle, descriptor.iManufacturer);
    auto product = getStringFromUSBDescriptor (handle, descriptor.iProduct);
    {
        std::lock_guard lock (namesMutex);
        manufacturerName = std::move (manufacturer);
        productName = std::move (product);
    }

    {
        std::lock_guard lock (deviceMutex);

        findControlInterface();

        if (const int result = libusb_claim_interface (handle, interfaceNumber); result < 0)
        {
            if (result == LIBUSB_ERROR_ACCESS)
            {
                PAL_ERR ("Interface in use by another application");
                throw std::runtime_error ("Couldn't claim the device as it is in use by another application");
            }
            PAL_ERR ("Error claiming interface: %d", result);
            throw std::runtime_error ("Error claiming interface: " + errorName (result));
        }
        interfaceClaimed = true;

        std::array<std::uint8_t, globalInformationSize> information {};
        const int received =
            libusb_control_transfer (handle, requestTypeIn, globalInformationRequest, 0, interfaceNumber,
                                     information.data(), information.size(), libusbTimeout (timing.informationTimeout));
        if (received < 0)
        {
            PAL_ERR ("Error requesting global info: %d", received);
            throw std::runtime_error ("Error requesting global info: " + errorName (received));
        }
        // Every chunked transfer is sized from this block, so a short or odd one is not used.
        if (static_cast<std::size_t> (received) < information.size())
        {
            PAL_ERR ("Incomplete global info: %d bytes", received);
            throw std::runtime_error ("Incomplete global info: received " + std::to_string (received) + " of " +
                                      std::to_string (information.size()) + " bytes");
        }
        const auto size = le::get32 (information.data() + 16);
        if (size < minimumTransferSize || size > maxTransferSizeLimit)
        {
            PAL_ERR ("Invalid maximum transfer size: %u", size);
            throw std::runtime_error ("Invalid maximum transfer size: " + std::to_string (size));
        }
        globalInformation = information;
        transferSize = size;

        startInterruptTransfer();
    }

    flushDcp();

    subscribeToCoreAudioDevices();
    sampleRate = getSampleRateFromDevice();
    clockSourceId = getClockSourceIdFromDevice();

    queryClockLock();
    cacheAvailableClockSources();

    DeviceBase::initialise();
    PAL_VRB ("-- Pal::USBDevice::initialise()");
}

void USBDevice::shutdown()
{
    PAL_VRB ("++ Pal::USBDevice::shutdown()");

    bool first = false;
    {
        std::lock_guard lock (deviceMutex);
        if (! channelClosed)
        {
            channelClosed = true;
            first = true;

            const bool stopped = stopInterruptTransfer();
            if (interfaceClaimed)
            {
                if (stopped)
                {
                    const int result = libusb_release_interface (handle, interfaceNumber);
                    if (result < 0 && result != LIBUSB_ERROR_NO_DEVICE)
                        PAL_WRN ("Error releasing interface: %d", result);
                }
                else
                {
                    // Releasing it now would pull the buffer from under libusb.
                    PAL_ERR ("Interrupt transfer still in flight; interface %u left claimed",
                             unsigned (interfaceNumber));
                }
                interfaceClaimed = false;
            }
        }
    }

    // Outside the device mutex: removing a listener waits for a running notification, which may send
    // a command.
    if (first)
        detachFromAudioDevice();

    DeviceBase::shutdown();
    PAL_VRB ("-- Pal::USBDevice::shutdown()");
}

// --- interrupt endpoint ----------------------------------------------------------------------------------

void USBDevice::onInterruptWord (std::uint32_t word)
{
    PAL_VRB ("DCP interrupt received: %x", word);

    // An acknowledgement while no command waits is stale and ignored.
    if ((word & acknowledgeBit) != 0)
        status.compareExchange (Busy, Acknowledged);

    if (const auto bits = word & ~acknowledgeBit; bits != 0)
    {
        PAL_VRB ("User DCP notification received %x", bits);
        pendingNotifications.fetch_or (bits);
        if (interruptHandler != nullptr)
            interruptHandler->onDeviceSignallingInterrupt();
    }
}

void USBDevice::interruptComplete (libusb_transfer* transfer)
{
    auto* holder = static_cast<std::shared_ptr<InterruptChannel>*> (transfer->user_data);
    const auto channel = *holder; // outlives the holder, which may be freed below

    channel->slot.update (
        [&] (InterruptChannel::Slot& s)
        {
            if (transfer->status == LIBUSB_TRANSFER_CANCELLED || s.stopping)
            {
                InterruptChannel::release (s, transfer);
                channel->buffer.fill (0);
                return;
            }

            const auto status = transfer->status;
            if (status == LIBUSB_TRANSFER_COMPLETED && s.owner != nullptr)
                s.owner->onInterruptWord (le::get32 (channel->buffer.data()));

            channel->buffer.fill (0);
            const int result = libusb_submit_transfer (transfer);

            // On an unplug the transfer ends with an error and cannot be submitted again: the device
            // has gone, which is the ordinary end of a unit, not a fault.
            const bool gone = status == LIBUSB_TRANSFER_NO_DEVICE || result == LIBUSB_ERROR_NO_DEVICE;
            const auto level = gone ? Pal::log::Level::info : Pal::log::Level::error;
            if (status != LIBUSB_TRANSFER_COMPLETED)
                PAL_LOG (level, "Error issuing interrupt request: %d", int (status));
            if (result < 0)
            {
                // The endpoint is silent from now on; the transfer is not leaked.
                PAL_LOG (level, "Error submitting interrupt transfer: %d", result);
                InterruptChannel::release (s, transfer);
            }
            // A command waiting for its acknowledgement would otherwise hold the device, and its
            // removal, until its time-out.
            if (gone && s.owner != nullptr)
                s.owner->onDeviceLeft();
        });
}

// --- notifications ---------------------------------------------------------------------------------------

bool USBDevice::queryClockLock()
{
    std::array<std::uint8_t, 4> answer {};
    std::size_t length = answer.size();
    dcpCommand (dcp::command::clockLock.category, dcp::command::clockLock.index, nullptr, 0, answer.data(), &length);
    const bool locked = (answer[0] & 1) != 0;
    clockLocked = locked;
    return locked;
}

bool USBDevice::hasNotificationsPending() const
{
    return pendingNotifications.load() != 0;
}

void USBDevice::sendDeviceNotifications()
{
    const auto mask = pendingNotifications.exchange (0);

    if ((mask & clockLockChangedBit) != 0)
    {
        queryClockLock();
        if (auto* d = delegate())
            d->clockLockChanged();
    }

    if (mask >= firstUserNotification)
        if (auto* d = delegate())
            d->userDcpReceived (mask);
}

bool USBDevice::isClockLocked()
{
    return clockLocked.load();
}

std::uint32_t USBDevice::getSampleRate()
{
    return sampleRate.load();
}

std::uint32_t USBDevice::getClockSource()
{
    return clockSourceId.load();
}

} // namespace Pal
