#pragma once

// The shim's shared state. One mutex guards all of it; callbacks and device functions always run with it
// released, because they re-enter the shim.

#include "usbshim/Bus.h"

#include <libusb.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace usbshim::detail
{

using Clock = std::chrono::steady_clock;

struct TransferState;

/** A point where a device's control transfers wait until released or unplugged. */
struct Hold
{
    bool on = false;
    std::optional<std::uint8_t> request; // only this request, or every one
    std::size_t waiting = 0;

    bool catches (std::uint8_t bRequest) const { return on && (! request || *request == bRequest); }
};

struct BusDevice
{
    DeviceId id {};
    std::shared_ptr<DeviceFunction> function;
    Descriptors descriptors;
    std::uint8_t busNumber = 1;
    std::uint8_t address = 0;
    bool plugged = true;

    std::map<std::uint8_t, std::deque<std::vector<std::uint8_t>>> interruptQueue;
    std::deque<TransferState*> pendingIn; // submitted and waiting, oldest first
    std::map<int, libusb_device_handle*> claims;
    std::map<Call, Fault> faults;

    Hold requestHold; // before the function sees the request (Bus::holdControl)
    Hold answerHold;  // after it answered, the reply still on the wire (Bus::holdAnswers)
    std::uint64_t releases = 0; // a release ends every wait at either hold
    std::optional<std::chrono::milliseconds> delay;
    std::optional<std::uint8_t> delayRequest;
    std::condition_variable changed; // hold released or device unplugged

    std::mutex controlMutex; // one control transfer at a time reaches the function
    /** Announced before its configuration was set: the first active-configuration query finds none, and
        claims fail until the host has looked again (by then the kernel has configured it). */
    bool unconfigured = false;
    bool configuring = false;
    /** The thread inside the function's control(), while one is. */
    std::optional<std::thread::id> answering;
    /** The device was unplugged by another thread while the function was still answering. */
    bool leftWhileAnswering = false;

    /** Endpoint addresses as the host sees them, by the function's own address (identity unless the
        bus chose addresses as a device controller does). */
    std::map<std::uint8_t, std::uint8_t> busAddress;
    std::uint8_t toBusAddress (std::uint8_t functionAddress) const;

    std::string name() const;
};

struct TransferState
{
    enum class Stage
    {
        idle,
        pending,    // submitted, waiting for data
        completing, // result known, callback not yet run
    };

    libusb_transfer* transfer = nullptr; // owned, malloc'd
    Stage stage = Stage::idle;
    libusb_context* context = nullptr; // of the last submission
    libusb_device_handle* handle = nullptr;
    std::shared_ptr<BusDevice> device;
    std::optional<Clock::time_point> deadline;

    ~TransferState() { std::free (transfer); }
};

struct HotplugCallback
{
    libusb_hotplug_callback_handle handle = 0;
    int events = 0;
    int vendorId = LIBUSB_HOTPLUG_MATCH_ANY;
    int productId = LIBUSB_HOTPLUG_MATCH_ANY;
    int deviceClass = LIBUSB_HOTPLUG_MATCH_ANY;
    libusb_hotplug_callback_fn function = nullptr;
    void* userData = nullptr;

    bool matches (const BusDevice& device, libusb_hotplug_event event) const;
};

struct Event
{
    TransferState* transfer = nullptr; // a completion, or else a hot-plug event
    libusb_device* device = nullptr;
    libusb_hotplug_event hotplugEvent = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED;
};

struct ConfigHolder
{
    libusb_context* context = nullptr;
    libusb_config_descriptor config {};
    std::vector<libusb_interface> interfaces;
    std::vector<std::vector<libusb_interface_descriptor>> alternates;
    std::vector<std::vector<libusb_endpoint_descriptor>> endpoints;
};

std::unique_ptr<ConfigHolder> makeConfig (const ConfigurationInfo& info);

struct State
{
    std::mutex mutex;
    std::map<DeviceId, std::shared_ptr<BusDevice>> plugged; // in plug order
    std::uint64_t nextDeviceId = 1;
    std::uint8_t nextAddress = 1;

    std::set<libusb_context*> contexts;
    libusb_context* defaultContext = nullptr;
    int defaultContextUsers = 0;

    std::set<libusb_device_handle*> handles;
    std::unordered_map<libusb_transfer*, std::unique_ptr<TransferState>> transfers;
    std::unordered_map<const libusb_config_descriptor*, std::unique_ptr<ConfigHolder>> configs;

    std::map<Call, Fault> faults;
    bool hotplugCapability = true;
    bool hotplugHandleZero = false;
    bool duplicateEnumerateArrival = false;
    bool controllerEndpointAddresses = false;
    bool configuredLate = false;

    std::vector<std::string> misuse;
    ExitReport lastReport;
    std::uint64_t exits = 0;
    std::condition_variable heldChanged;
};

State& state();

/** Returns the error of a fault that fires now; device faults before global ones. Lock held. */
std::optional<int> takeFault (State& s, Call call, BusDevice* device, std::uint8_t request = 0);

/** Records a misuse for the next exit report and logs it. Lock held. */
void recordMisuse (State& s, std::string text);

// The following expect the lock held.
void addDeviceToContext (libusb_context* ctx, const std::shared_ptr<BusDevice>& device, bool announce);
void detachDevice (State& s, BusDevice& device);
void completeTransfer (TransferState& t, libusb_transfer_status status);
void deliverInterruptPackets (BusDevice& device);
void unrefDevice (libusb_device* device);

void logWarning (const std::string& text);

} // namespace usbshim::detail

// The opaque libusb types, defined by this library.
struct libusb_context
{
    std::deque<usbshim::detail::Event> events;
    std::condition_variable changed;
    bool wake = false;
    bool handlerActive = false;
    std::vector<usbshim::detail::HotplugCallback> callbacks;
    libusb_hotplug_callback_handle nextHandle = 1;
    std::vector<libusb_device*> attached; // the device list, in plug order
    std::set<libusb_device*> devices;     // every live device object
    std::set<usbshim::detail::TransferState*> pending;
};

struct libusb_device
{
    libusb_context* context = nullptr;
    std::shared_ptr<usbshim::detail::BusDevice> bus;
    std::size_t references = 0;
    std::size_t internalReferences = 0; // the context's list and queued hot-plug events
    std::size_t openHandles = 0;
    bool attached = true;
};

struct libusb_device_handle
{
    libusb_device* device = nullptr;
    std::set<int> claimed;
};
