#pragma once

// Test control of the USB bus that stands behind the libusb functions of this library.
// Everything here is plain C++; the libusb side is the installed libusb.h.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace usbshim
{

/** Identifies one plug-in of a device function; a re-plug gets a new id. */
enum class DeviceId : std::uint64_t
{
};

struct DeviceInfo
{
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::uint16_t bcdDevice = 0x0100;
    std::uint16_t bcdUSB = 0x0200;
    std::uint8_t deviceClass = 0;
    std::uint8_t deviceSubClass = 0;
    std::uint8_t deviceProtocol = 0;
    std::uint8_t maxPacketSize0 = 64;
    std::uint8_t manufacturerIndex = 0;
    std::uint8_t productIndex = 0;
    std::uint8_t serialNumberIndex = 0;
};

struct EndpointInfo
{
    std::uint8_t address = 0x81;    // bit 7 set = IN
    std::uint8_t attributes = 0x03; // transfer type in bits 0-1; 3 = interrupt
    std::uint16_t maxPacketSize = 8;
    std::uint8_t interval = 1;
};

/** One interface descriptor. Entries sharing a number form one interface with several alternate settings,
    in the order given (as on the wire). */
struct InterfaceInfo
{
    std::uint8_t number = 0;
    std::uint8_t alternateSetting = 0;
    std::uint8_t interfaceClass = 0;
    std::uint8_t interfaceSubClass = 0;
    std::uint8_t interfaceProtocol = 0;
    std::uint8_t stringIndex = 0;
    std::vector<EndpointInfo> endpoints;
};

/** The device's only configuration, which is also the active one. */
struct ConfigurationInfo
{
    std::uint8_t value = 1;
    std::uint8_t stringIndex = 0;
    std::uint8_t attributes = 0x80;
    std::uint8_t maxPower = 50; // in 2 mA units
    std::vector<InterfaceInfo> interfaces;
};

struct Descriptors
{
    DeviceInfo device;
    ConfigurationInfo configuration;
    /** String descriptors by index (index 0, the language table, is implied when any string exists).
        UTF-8 here; the device sends them as UTF-16. */
    std::map<std::uint8_t, std::string> strings;
};

struct SetupPacket
{
    std::uint8_t bmRequestType = 0;
    std::uint8_t bRequest = 0;
    std::uint16_t wValue = 0;
    std::uint16_t wIndex = 0;
    std::uint16_t wLength = 0;

    bool isDeviceToHost() const { return (bmRequestType & 0x80) != 0; }
};

/** The device side of one USB device. Implemented by tests and by the emulator.
    `control` is never called concurrently for one plugged device, but may be called from any thread,
    and without any lock of the bus held: it may post interrupt packets or unplug its own device. */
class DeviceFunction
{
public:
    virtual ~DeviceFunction() = default;

    /** Read once, when the function is plugged. */
    virtual Descriptors descriptors() const = 0;

    /** A control transfer on endpoint 0. `data` holds wLength bytes: the host's data for host-to-device
        requests, the buffer to fill for device-to-host ones. Returns the number of bytes transferred
        (at most wLength) or a negative libusb error code (LIBUSB_ERROR_PIPE for a STALL). */
    virtual int control (const SetupPacket& setup, std::span<std::uint8_t> data) = 0;

    /** Called by Bus::plug with the id of the new plug-in before any context can see the device, with no
        lock of the bus held: a function that posts interrupt packets can answer the host's first request. */
    virtual void attaching (DeviceId) {}
};

/** The libusb calls a fault can be injected into. */
enum class Call
{
    init,             // libusb_init
    deviceList,       // libusb_get_device_list
    hotplugRegister,  // libusb_hotplug_register_callback
    deviceDescriptor, // libusb_get_device_descriptor
    configDescriptor, // libusb_get_active_config_descriptor and libusb_get_config_descriptor
    stringDescriptor, // libusb_get_string_descriptor_ascii
    open,             // libusb_open
    claim,            // libusb_claim_interface
    submit,           // libusb_submit_transfer
    control,          // libusb_control_transfer
};

struct Fault
{
    int error = -1;                      // the libusb error code the call returns
    int times = -1;                      // how many calls fail; -1 = until cleared
    std::optional<std::uint8_t> request; // Call::control only: fail only this bRequest
};

/** What libusb_exit found still held on the context it destroyed. */
struct ExitReport
{
    std::uint64_t sequence = 0;             // 1 for the first context destroyed, then counting up
    std::size_t leakedDeviceReferences = 0; // references taken and never released (open handles excluded)
    std::size_t openHandles = 0;
    std::size_t unfreedTransfers = 0;
    std::size_t transfersInFlight = 0; // of the unfreed ones
    std::size_t unfreedConfigDescriptors = 0;
    std::vector<std::string> misuse; // calls the real library would crash or misbehave on
    std::vector<std::string> details;

    bool clean() const;
    std::string describe() const;
};

/** The one bus all libusb contexts see. All members are thread-safe. */
class Bus
{
public:
    static Bus& instance();

    /** Attaches a device: the function is told its id (DeviceFunction::attaching), then contexts see it in
        their device lists and get an arrival event. */
    DeviceId plug (std::shared_ptr<DeviceFunction> function);

    /** Detaches a device, as Linux reports it: pending transfers complete with LIBUSB_TRANSFER_ERROR, later
        calls on its handles (a resubmission too) return LIBUSB_ERROR_NO_DEVICE, contexts get a left event.
        A device-to-host control transfer whose function is still answering fails with LIBUSB_ERROR_IO,
        unless the function unplugs itself after answering. False if it was not plugged. */
    bool unplug (DeviceId device);
    void unplugAll();
    bool isPlugged (DeviceId device) const;
    std::vector<DeviceId> pluggedDevices() const;

    /** Queues one interrupt IN packet on the device's endpoint (the function's own address); the oldest
        submitted transfer on that endpoint completes with it, now or when one is submitted. One packet
        completes one transfer. False if the device is not plugged or has no such IN endpoint. */
    bool postInterruptIn (DeviceId device, std::uint8_t endpoint, std::vector<std::uint8_t> packet);
    std::size_t queuedInterruptPackets (DeviceId device, std::uint8_t endpoint) const;

    // Fault knobs. A fault of a call that names a device applies to every device when set without one.
    void setFault (Call call, Fault fault);
    void setFault (DeviceId device, Call call, Fault fault);
    void setHotplugCapability (bool available);
    /** Registration succeeds but hands out callback handle 0. */
    void setHotplugHandleZero (bool enabled);
    /** Arrivals enumerated at registration are also queued for the event loop, as libusb allows. */
    void setDuplicateEnumerateArrival (bool enabled);
    /** Devices plugged from now on show endpoint addresses chosen by the bus, as a device controller
        that allocates endpoints itself does (a Linux gadget: the function's 0x83 may appear as 0x81):
        each direction numbered from 1 in declaration order. The function keeps using its own addresses
        (postInterruptIn, queuedInterruptPackets). */
    void setControllerEndpointAddresses (bool enabled);
    /** Devices plugged from now on arrive before their configuration is set, as a Linux host announces a
        device before its generic driver configures it: the first active-configuration query of each
        finds none (LIBUSB_ERROR_NOT_FOUND), and claiming an interface fails the same way until the
        active configuration has been asked for again, which stands for the host having waited. The
        configuration by index is there all along. */
    void setConfiguredLate (bool enabled);

    /** Control transfers to the device (optionally only of one bRequest) block before reaching the
        function until released, the device is unplugged (LIBUSB_ERROR_NO_DEVICE) or the transfer's own
        time-out passes (LIBUSB_ERROR_TIMEOUT). */
    void holdControl (DeviceId device, std::optional<std::uint8_t> request = std::nullopt);
    void releaseControl (DeviceId device);
    /** Waits until at least `count` control transfers are held; false on time-out. */
    bool waitForHeldControl (DeviceId device, std::size_t count, std::chrono::milliseconds timeout) const;
    /** Control transfers to the device block this long before reaching the function (or time out first). */
    void delayControl (DeviceId device, std::chrono::milliseconds delay,
                       std::optional<std::uint8_t> request = std::nullopt);

    /** Control transfers to the device (optionally only of one bRequest) block once the function has
        answered, while their data stage is still on the wire, until released, the device is unplugged or
        the transfer's own time-out passes (LIBUSB_ERROR_TIMEOUT). An unplug meanwhile cuts a
        device-to-host transfer off (LIBUSB_ERROR_IO), as a departure in the middle of a reply does. */
    void holdAnswers (DeviceId device, std::optional<std::uint8_t> request = std::nullopt);
    void releaseAnswers (DeviceId device);
    /** Waits until at least `count` answers are held; false on time-out. */
    bool waitForHeldAnswers (DeviceId device, std::size_t count, std::chrono::milliseconds timeout) const;

    /** Clears every fault knob, hold and delay, restores hot-plug capability, the function's own
        endpoint addresses and configured arrivals. */
    void clearFaults();

    std::size_t liveContexts() const;
    /** The report of the most recent libusb_exit that destroyed a context (empty before any). */
    ExitReport lastExitReport() const;

private:
    Bus() = default;
};

/** Shorthand for Bus::instance().lastExitReport(). */
inline ExitReport lastExitReport()
{
    return Bus::instance().lastExitReport();
}

} // namespace usbshim
