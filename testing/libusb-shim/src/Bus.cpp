/*
 * Implements the test bus on one process-wide State, guarded by its single mutex, which every Bus
 * member locks before touching plugged devices, contexts, fault knobs or holds. Plugging builds a
 * BusDevice, lets the function learn its id unlocked, then registers it and gives each live
 * context a device entry with an arrival event; unplugging reverses that, failing pending IN
 * transfers and queuing left events. Interrupt packets wait per bus endpoint address and complete
 * the oldest matching pending transfer. The detail helpers lock nothing themselves, so their
 * callers hold s.mutex, as the Bus members here do around them.
 */
#include "State.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace usbshim
{
namespace detail
{

    State& state()
    {
        // A function-local static is built on first use with thread-safe initialisation, so the
        // shared state exists before any context or test touches the bus.
        static State instance;
        return instance;
    }

    std::string BusDevice::name() const
    {
        // For bus 1, address 5 and ids 0x1234:0xabcd the text reads "1-5 (1234:abcd)"; snprintf
        // truncates rather than overruns if it ever exceeds the buffer.
        char text[64];
        std::snprintf (text, sizeof (text), "%u-%u (%04x:%04x)", busNumber, address, descriptors.device.vendorId,
                       descriptors.device.productId);
        return text;
    }

    bool HotplugCallback::matches (const BusDevice& device, libusb_hotplug_event event) const
    {
        const auto& d = device.descriptors.device;
        // The event must be among the registered event bits, and each of vendor, product and class
        // matches either as LIBUSB_HOTPLUG_MATCH_ANY or by equality with the device descriptor.
        return (events & event) != 0 && (vendorId == LIBUSB_HOTPLUG_MATCH_ANY || vendorId == d.vendorId) &&
               (productId == LIBUSB_HOTPLUG_MATCH_ANY || productId == d.productId) &&
               (deviceClass == LIBUSB_HOTPLUG_MATCH_ANY || deviceClass == d.deviceClass);
    }

    namespace
    {
        // Returns the error a call should fail with, consuming one use of a counted fault. With
        // times 2 the first two calls fail and the entry is then erased; with -1 (or any negative
        // count) it fails until cleared; with 0 the entry is dropped without failing. A control
        // fault naming a bRequest leaves other requests alone.
        std::optional<int> take (std::map<Call, Fault>& faults, Call call, std::uint8_t request)
        {
            auto it = faults.find (call);
            if (it == faults.end())
                return std::nullopt;
            auto& fault = it->second;
            if (call == Call::control && fault.request && *fault.request != request)
                return std::nullopt;
            const int error = fault.error;
            if (fault.times > 0 && --fault.times == 0)
                faults.erase (it);
            else if (fault.times == 0)
            {
                faults.erase (it);
                return std::nullopt;
            }
            return error;
        }
    } // namespace

    std::optional<int> takeFault (State& s, Call call, BusDevice* device, std::uint8_t request)
    {
        // The device's own fault wins; the bus-wide one is consulted only when the device has none
        // for this call, or its fault names another request.
        if (device != nullptr)
            if (auto error = take (device->faults, call, request))
                return error;
        return take (s.faults, call, request);
    }

    void logWarning (const std::string& text)
    {
        std::cerr << "WARNING: usbshim: " << text << std::endl;
    }

    void recordMisuse (State& s, std::string text)
    {
        // Besides the warning, the text is kept in the shared state, which the exit report's
        // misuse list is drawn from.
        logWarning (text);
        s.misuse.push_back (std::move (text));
    }

    void addDeviceToContext (libusb_context* ctx, const std::shared_ptr<BusDevice>& device, bool announce)
    {
        // The context's device list holds the first reference; an announced device takes a second
        // one, owned by the arrival event until it is handled. Both also count as internal
        // references, apart from those the caller takes.
        auto* dev = new libusb_device;
        dev->context = ctx;
        dev->bus = device;
        dev->references = 1;
        dev->internalReferences = 1;
        ctx->devices.insert (dev);
        ctx->attached.push_back (dev);
        if (announce)
        {
            ++dev->references;
            ++dev->internalReferences;
            ctx->events.push_back ({ nullptr, dev, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED });
            ctx->changed.notify_all();
        }
    }

    void detachDevice (State& s, BusDevice& device)
    {
        // A thread answering a control transfer other than the unplugging one will see
        // leftWhileAnswering and cut its reply off; a function that unplugs itself from within its
        // own answer does not.
        device.plugged = false;
        if (device.answering && *device.answering != std::this_thread::get_id())
            device.leftWhileAnswering = true;
        for (auto* ctx : s.contexts)
        {
            auto it = std::find_if (ctx->attached.begin(), ctx->attached.end(),
                                    [&] (libusb_device* d) { return d->bus.get() == &device; });
            if (it == ctx->attached.end())
                continue;
            auto* dev = *it;
            ctx->attached.erase (it);
            dev->attached = false;
            // The list's reference now belongs to the left event.
            ctx->events.push_back ({ nullptr, dev, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT });
            ctx->changed.notify_all();
        }
        // As Linux reports it: the URB fails (-EPROTO or -ESHUTDOWN) before the device is known to be gone,
        // so the transfer ends with a plain error; only a later submission says "no device".
        while (! device.pendingIn.empty())
            completeTransfer (*device.pendingIn.front(), LIBUSB_TRANSFER_ERROR);
        // Undelivered packets die with the device, and waking device.changed lets transfers held
        // or delayed on it notice the unplug.
        device.interruptQueue.clear();
        device.changed.notify_all();
    }

    void completeTransfer (TransferState& t, libusb_transfer_status status)
    {
        // Removes the transfer from both pending sets before queuing it, so it can never be
        // completed twice. The queued event carries the transfer and no device; its hot-plug event
        // field is not what marks it as a completion.
        if (t.device != nullptr)
            std::erase (t.device->pendingIn, &t);
        t.context->pending.erase (&t);
        t.stage = TransferState::Stage::completing;
        t.transfer->status = status;
        t.context->events.push_back ({ &t, nullptr, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED });
        t.context->changed.notify_all();
    }

    void deliverInterruptPackets (BusDevice& device)
    {
        // Each endpoint's queue is drained only while a pending transfer for that bus address
        // exists; packets left over wait for a later submission.
        for (auto& [endpoint, packets] : device.interruptQueue)
        {
            while (! packets.empty())
            {
                auto it = std::find_if (device.pendingIn.begin(), device.pendingIn.end(),
                                        [e = endpoint] (TransferState* t) { return t->transfer->endpoint == e; });
                if (it == device.pendingIn.end())
                    break;
                auto& t = **it;
                auto packet = std::move (packets.front());
                packets.pop_front();

                auto* transfer = t.transfer;
                const auto length = static_cast<std::size_t> (transfer->length);
                // A 10-byte packet into an 8-byte transfer copies 8 bytes and ends in OVERFLOW; a
                // 4-byte packet into 8 bytes completes, or ends in ERROR with actual_length 4 when
                // LIBUSB_TRANSFER_SHORT_NOT_OK is set.
                const auto copied = std::min (length, packet.size());
                if (copied > 0)
                    std::memcpy (transfer->buffer, packet.data(), copied);
                transfer->actual_length = static_cast<int> (copied);

                auto status = LIBUSB_TRANSFER_COMPLETED;
                if (packet.size() > length)
                    status = LIBUSB_TRANSFER_OVERFLOW;
                else if (packet.size() < length && (transfer->flags & LIBUSB_TRANSFER_SHORT_NOT_OK) != 0)
                    status = LIBUSB_TRANSFER_ERROR;
                completeTransfer (t, status);
            }
        }
    }

    std::uint8_t BusDevice::toBusAddress (std::uint8_t functionAddress) const
    {
        const auto it = busAddress.find (functionAddress);
        // Without a mapping, as when controller-chosen addresses are off, the function's own
        // address is also the bus address.
        return it == busAddress.end() ? functionAddress : it->second;
    }

    namespace
    {
        /** Numbers each direction's endpoints from 1 in the order the function declares them, as a
            device controller that allocates its endpoints itself does; the descriptors show those. */
        void chooseEndpointAddresses (BusDevice& device)
        {
            // Declaring 0x83, 0x02, 0x81 yields 0x81, 0x01, 0x82. try_emplace keeps one mapping
            // per own address, so an endpoint repeated in several alternate settings gets the same
            // bus address each time.
            std::uint8_t next[2] = { 1, 1 }; // OUT, IN
            for (auto& interface : device.descriptors.configuration.interfaces)
                for (auto& endpoint : interface.endpoints)
                {
                    const auto own = endpoint.address;
                    auto [it, added] = device.busAddress.try_emplace (own, std::uint8_t (0));
                    if (added)
                    {
                        const bool in = (own & LIBUSB_ENDPOINT_IN) != 0;
                        it->second = static_cast<std::uint8_t> ((in ? LIBUSB_ENDPOINT_IN : 0) | next[in ? 1 : 0]++);
                    }
                    endpoint.address = it->second;
                }
        }
    } // namespace

    void unrefDevice (libusb_device* device)
    {
        // Only the references count decides lifetime; once it reaches zero the entry leaves its
        // context's device set and is deleted, so the pointer must not be used again.
        if (--device->references > 0)
            return;
        device->context->devices.erase (device);
        delete device;
    }

    std::unique_ptr<ConfigHolder> makeConfig (const ConfigurationInfo& info)
    {
        // Turns the plain configuration into libusb's linked descriptor structs, all owned by the
        // returned holder, which must outlive every pointer handed out from it.
        auto holder = std::make_unique<ConfigHolder>();

        // Interface numbers in order of first appearance; each becomes one libusb_interface whose
        // alternate settings keep their declared order.
        std::vector<std::uint8_t> numbers;
        for (const auto& i : info.interfaces)
            if (std::find (numbers.begin(), numbers.end(), i.number) == numbers.end())
                numbers.push_back (i.number);

        holder->alternates.resize (numbers.size());
        // wTotalLength counts 9 bytes for the configuration, 9 per alternate setting and 7 per
        // endpoint: one interface with two settings, the second with one endpoint, gives 9 + 9 + 9
        // + 7 = 34.
        std::size_t totalLength = LIBUSB_DT_CONFIG_SIZE;
        for (std::size_t n = 0; n < numbers.size(); ++n)
        {
            for (const auto& i : info.interfaces)
            {
                if (i.number != numbers[n])
                    continue;
                // One endpoint vector per alternate setting, appended in the same order the
                // linking loop below walks the alternates, so index e pairs them up.
                auto& eps = holder->endpoints.emplace_back();
                for (const auto& e : i.endpoints)
                {
                    libusb_endpoint_descriptor ed {};
                    ed.bLength = LIBUSB_DT_ENDPOINT_SIZE;
                    ed.bDescriptorType = LIBUSB_DT_ENDPOINT;
                    ed.bEndpointAddress = e.address;
                    ed.bmAttributes = e.attributes;
                    ed.wMaxPacketSize = e.maxPacketSize;
                    ed.bInterval = e.interval;
                    eps.push_back (ed);
                    totalLength += LIBUSB_DT_ENDPOINT_SIZE;
                }
                libusb_interface_descriptor id {};
                id.bLength = LIBUSB_DT_INTERFACE_SIZE;
                id.bDescriptorType = LIBUSB_DT_INTERFACE;
                id.bInterfaceNumber = i.number;
                id.bAlternateSetting = i.alternateSetting;
                id.bNumEndpoints = static_cast<std::uint8_t> (i.endpoints.size());
                id.bInterfaceClass = i.interfaceClass;
                id.bInterfaceSubClass = i.interfaceSubClass;
                id.bInterfaceProtocol = i.interfaceProtocol;
                id.iInterface = i.stringIndex;
                holder->alternates[n].push_back (id);
                totalLength += LIBUSB_DT_INTERFACE_SIZE;
            }
        }

        // Pointers only once every vector has its final size.
        std::size_t e = 0;
        for (auto& alternates : holder->alternates)
            for (auto& id : alternates)
            {
                auto& eps = holder->endpoints[e++];
                // An alternate setting without endpoints gets a null endpoint pointer rather than
                // a pointer into an empty vector.
                id.endpoint = eps.empty() ? nullptr : eps.data();
            }
        for (auto& alternates : holder->alternates)
            holder->interfaces.push_back ({ alternates.data(), static_cast<int> (alternates.size()) });

        auto& c = holder->config;
        c.bLength = LIBUSB_DT_CONFIG_SIZE;
        c.bDescriptorType = LIBUSB_DT_CONFIG;
        c.wTotalLength = static_cast<std::uint16_t> (totalLength);
        c.bNumInterfaces = static_cast<std::uint8_t> (holder->interfaces.size());
        c.bConfigurationValue = info.value;
        c.iConfiguration = info.stringIndex;
        c.bmAttributes = info.attributes;
        c.MaxPower = info.maxPower;
        c.interface = holder->interfaces.empty() ? nullptr : holder->interfaces.data();
        return holder;
    }

    namespace
    {
        std::shared_ptr<BusDevice> find (State& s, DeviceId id)
        {
            auto it = s.plugged.find (id);
            // An unplugged or never-plugged id gives null, which makes every per-device knob below
            // a silent no-op for it.
            return it == s.plugged.end() ? nullptr : it->second;
        }
    } // namespace

} // namespace detail

using namespace detail;

bool ExitReport::clean() const
{
    // transfersInFlight is a subset of unfreedTransfers and details only explain, so neither is
    // checked on its own.
    return leakedDeviceReferences == 0 && openHandles == 0 && unfreedTransfers == 0 && unfreedConfigDescriptors == 0 &&
           misuse.empty();
}

std::string ExitReport::describe() const
{
    if (clean())
        return "no leaks";
    // Counts come first, then the details, then each misuse text, all joined with "; ".
    std::string text = std::to_string (leakedDeviceReferences) + " device reference(s) not released, " +
                       std::to_string (openHandles) + " handle(s) open, " + std::to_string (unfreedTransfers) +
                       " transfer(s) not freed (" + std::to_string (transfersInFlight) + " in flight), " +
                       std::to_string (unfreedConfigDescriptors) + " config descriptor(s) not freed, " +
                       std::to_string (misuse.size()) + " misuse(s)";
    for (const auto& d : details)
        text += "; " + d;
    for (const auto& m : misuse)
        text += "; " + m;
    return text;
}

Bus& Bus::instance()
{
    static Bus bus;
    return bus;
}

DeviceId Bus::plug (std::shared_ptr<DeviceFunction> function)
{
    auto device = std::make_shared<BusDevice>();
    // Descriptors are read here, once and without the lock, and stay fixed for this plug-in.
    device->descriptors = function->descriptors();
    device->function = std::move (function);

    auto& s = state();
    {
        std::lock_guard lock (s.mutex);
        if (s.controllerEndpointAddresses)
            chooseEndpointAddresses (*device);
        // Each flag is sampled at plug time, so changing it later affects only devices plugged
        // afterwards.
        device->unconfigured = s.configuredLate;
        device->id = DeviceId { s.nextDeviceId++ };
        device->address = s.nextAddress;
        // Addresses run 1 to 127 and then wrap: after 127 the next device gets 1 again. The id
        // counter never wraps back, so a re-plug always gets a new id.
        s.nextAddress = static_cast<std::uint8_t> (s.nextAddress >= 127 ? 1 : s.nextAddress + 1);
    }
    // A real device has its address before the host hears of it: the function learns its id while no
    // context can reach it, so the host's first request never meets a device that does not know itself.
    device->function->attaching (device->id);

    std::lock_guard lock (s.mutex);
    // Only from here can find, unplug and the contexts reach the device; before this, unplug of
    // the new id returns false.
    s.plugged.emplace (device->id, device);
    for (auto* ctx : s.contexts)
        addDeviceToContext (ctx, device, true);
    return device->id;
}

bool Bus::unplug (DeviceId id)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    auto device = find (s, id);
    if (device == nullptr)
        return false;
    // Erasing first makes any later call with this id see an unplugged device even while
    // detachDevice runs.
    s.plugged.erase (id);
    detachDevice (s, *device);
    // Wakes waitForHeld callers so they re-check their counts instead of sleeping out their
    // time-out.
    s.heldChanged.notify_all();
    return true;
}

void Bus::unplugAll()
{
    // Works on a snapshot of the ids; one already gone by its turn just makes unplug return false.
    for (auto id : pluggedDevices())
        unplug (id);
}

bool Bus::isPlugged (DeviceId id) const
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    return s.plugged.contains (id);
}

std::vector<DeviceId> Bus::pluggedDevices() const
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    std::vector<DeviceId> ids;
    for (const auto& entry : s.plugged)
        ids.push_back (entry.first);
    return ids;
}

bool Bus::postInterruptIn (DeviceId id, std::uint8_t endpoint, std::vector<std::uint8_t> packet)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    auto device = find (s, id);
    // Bit 7 clear means an OUT address, which can never carry an IN packet.
    if (device == nullptr || (endpoint & LIBUSB_ENDPOINT_IN) == 0)
        return false;
    // The function's own address is translated, then checked against the descriptors, which hold
    // bus addresses once the controller chooses them; the queue is keyed by that bus address too.
    endpoint = device->toBusAddress (endpoint);
    const auto& interfaces = device->descriptors.configuration.interfaces;
    const bool known =
        std::any_of (interfaces.begin(), interfaces.end(),
                     [&] (const InterfaceInfo& i)
                     {
                         return std::any_of (i.endpoints.begin(), i.endpoints.end(),
                                             [&] (const EndpointInfo& e) { return e.address == endpoint; });
                     });
    if (! known)
        return false;
    device->interruptQueue[endpoint].push_back (std::move (packet));
    deliverInterruptPackets (*device);
    return true;
}

std::size_t Bus::queuedInterruptPackets (DeviceId id, std::uint8_t endpoint) const
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    auto device = find (s, id);
    if (device == nullptr)
        return 0;
    // The function's own address is looked up through the same translation postInterruptIn used;
    // an unplugged device reports 0, its queues having been cleared.
    auto it = device->interruptQueue.find (device->toBusAddress (endpoint));
    return it == device->interruptQueue.end() ? 0 : it->second.size();
}

void Bus::setFault (Call call, Fault fault)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // Replaces any fault already set for this call, with its remaining count.
    s.faults[call] = fault;
}

void Bus::setFault (DeviceId id, Call call, Fault fault)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // A device that is not plugged keeps no faults, so the call is ignored.
    if (auto device = find (s, id))
        device->faults[call] = fault;
}

void Bus::setHotplugCapability (bool available)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    s.hotplugCapability = available;
}

void Bus::setHotplugHandleZero (bool enabled)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    s.hotplugHandleZero = enabled;
}

void Bus::setDuplicateEnumerateArrival (bool enabled)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    s.duplicateEnumerateArrival = enabled;
}

void Bus::setControllerEndpointAddresses (bool enabled)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    s.controllerEndpointAddresses = enabled;
}

void Bus::setConfiguredLate (bool enabled)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    s.configuredLate = enabled;
}

namespace
{
    void setHold (DeviceId id, Hold BusDevice::*hold, std::optional<std::uint8_t> request)
    {
        auto& s = state();
        std::lock_guard lock (s.mutex);
        if (auto device = find (s, id))
            (*device).*hold = Hold { .on = true, .request = request, .waiting = ((*device).*hold).waiting };
    }

    void releaseHold (DeviceId id, Hold BusDevice::*hold)
    {
        auto& s = state();
        std::lock_guard lock (s.mutex);
        if (auto device = find (s, id))
        {
            ((*device).*hold).on = false;
            // Counts the release and wakes the device's waiters, which re-check the hold.
            ++device->releases;
            device->changed.notify_all();
        }
    }

    bool waitForHeld (DeviceId id, Hold BusDevice::*hold, std::size_t count, std::chrono::milliseconds timeout)
    {
        auto& s = state();
        std::unique_lock lock (s.mutex);
        auto device = find (s, id);
        // A device already gone at the call gives false at once; the held shared pointer keeps the
        // count readable after a later unplug.
        if (device == nullptr)
            return false;
        // Returns true at once when enough transfers are already held.
        return s.heldChanged.wait_for (lock, timeout, [&] { return ((*device).*hold).waiting >= count; });
    }
} // namespace

void Bus::holdControl (DeviceId id, std::optional<std::uint8_t> request)
{
    setHold (id, &BusDevice::requestHold, request);
}

void Bus::releaseControl (DeviceId id)
{
    releaseHold (id, &BusDevice::requestHold);
}

bool Bus::waitForHeldControl (DeviceId id, std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitForHeld (id, &BusDevice::requestHold, count, timeout);
}

void Bus::delayControl (DeviceId id, std::chrono::milliseconds delay, std::optional<std::uint8_t> request)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    if (auto device = find (s, id))
    {
        // Replaces any earlier delay and its request filter.
        device->delay = delay;
        device->delayRequest = request;
    }
}

void Bus::clearFaults()
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    s.faults.clear();
    s.hotplugCapability = true;
    s.hotplugHandleZero = false;
    s.duplicateEnumerateArrival = false;
    s.controllerEndpointAddresses = false;
    s.configuredLate = false;
    // Only plugged devices are reset; delayRequest and the waiting counts stay, and releases is
    // bumped so blocked transfers re-check and go on.
    for (auto& [id, device] : s.plugged)
    {
        device->faults.clear();
        device->requestHold.on = false;
        device->answerHold.on = false;
        device->delay.reset();
        ++device->releases;
        device->changed.notify_all();
    }
}

std::size_t Bus::liveContexts() const
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    return s.contexts.size();
}

ExitReport Bus::lastExitReport() const
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // A copy taken under the lock, so a libusb_exit running meanwhile cannot change it.
    return s.lastReport;
}

void Bus::holdAnswers (DeviceId id, std::optional<std::uint8_t> request)
{
    setHold (id, &BusDevice::answerHold, request);
}

void Bus::releaseAnswers (DeviceId id)
{
    releaseHold (id, &BusDevice::answerHold);
}

bool Bus::waitForHeldAnswers (DeviceId id, std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitForHeld (id, &BusDevice::answerHold, count, timeout);
}

} // namespace usbshim
