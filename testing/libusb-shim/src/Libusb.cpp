// The libusb functions, served from the bus of usbshim::Bus.

#include "State.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

using namespace usbshim;
using namespace usbshim::detail;

namespace
{

using Lock = std::unique_lock<std::mutex>;

// A null context means the default context; the result is still null when no default context has
// been created by libusb_init.
libusb_context* resolve (State& s, libusb_context* ctx)
{
    return ctx != nullptr ? ctx : s.defaultContext;
}

// A handle counts only while it sits in s.handles, so a closed or foreign pointer is rejected by
// lookup without being dereferenced.
bool isValid (State& s, libusb_device_handle* handle)
{
    return handle != nullptr && s.handles.contains (handle);
}

// The interface that declares an endpoint, and that endpoint's bmAttributes, as found by
// findEndpoint.
struct EndpointOwner
{
    int interfaceNumber = -1;
    std::uint8_t attributes = 0;
};

// Interfaces and endpoints are searched in descriptor order and the first exact address match
// wins; the direction bit is part of the address, so 0x81 and 0x01 are different endpoints.
// Returns nullopt when no interface declares the address.
std::optional<EndpointOwner> findEndpoint (const Descriptors& d, std::uint8_t address)
{
    for (const auto& i : d.configuration.interfaces)
        for (const auto& e : i.endpoints)
            if (e.address == address)
                return EndpointOwner { i.number, e.attributes };
    return std::nullopt;
}

bool hasInterface (const Descriptors& d, int number)
{
    const auto& interfaces = d.configuration.interfaces;
    // True when any interface of the single configuration carries this number.
    return std::any_of (interfaces.begin(), interfaces.end(),
                        [number] (const InterfaceInfo& i) { return i.number == number; });
}

/** Transfers of the handle that are still in flight on the interface (any interface when -1). */
std::vector<TransferState*> transfersInFlight (State& s, libusb_device_handle* handle, int interfaceNumber)
{
    // Only transfers in the pending stage count; ones already completing, whose callback is merely
    // queued, are left out. The pointers belong to s.transfers and stay usable only while the
    // mutex is held.
    std::vector<TransferState*> found;
    for (auto& [pointer, t] : s.transfers)
    {
        if (t->handle != handle || t->stage != TransferState::Stage::pending)
            continue;
        if (interfaceNumber >= 0)
        {
            // With an interface filter, a transfer whose endpoint is not in the device's
            // descriptors is skipped rather than matched.
            auto owner = findEndpoint (t->device->descriptors, t->transfer->endpoint);
            if (! owner || owner->interfaceNumber != interfaceNumber)
                continue;
        }
        found.push_back (t.get());
    }
    return found;
}

// Caller holds the mutex. A bus claim is dropped only when this handle owns it, so an interface
// another handle holds on the same bus keeps its claim.
void releaseClaims (libusb_device_handle* handle)
{
    auto& bus = *handle->device->bus;
    for (int number : handle->claimed)
    {
        auto it = bus.claims.find (number);
        if (it != bus.claims.end() && it->second == handle)
            bus.claims.erase (it);
    }
    handle->claimed.clear();
}

// Caller holds the mutex. Freeing a pending transfer unhooks it from the device queue and the
// context's pending set, and freeing a completing one drops its queued event, so no later
// delivery, timeout or dispatch reaches the freed state.
void freeTransferLocked (State& s, libusb_transfer* transfer)
{
    auto it = s.transfers.find (transfer);
    if (it == s.transfers.end())
    {
        recordMisuse (s, "libusb_free_transfer of a transfer that is not allocated");
        return;
    }
    auto& t = *it->second;
    if (t.stage == TransferState::Stage::pending)
    {
        recordMisuse (s, "libusb_free_transfer of a transfer in flight");
        std::erase (t.device->pendingIn, &t);
        t.context->pending.erase (&t);
    }
    else if (t.stage == TransferState::Stage::completing)
    {
        recordMisuse (s, "libusb_free_transfer of a transfer whose callback has not run");
        std::erase_if (t.context->events, [&] (const Event& e) { return e.transfer == &t; });
    }
    // The data buffer is released only on LIBUSB_TRANSFER_FREE_BUFFER; otherwise it stays the
    // caller's.
    if ((transfer->flags & LIBUSB_TRANSFER_FREE_BUFFER) != 0)
        std::free (transfer->buffer);
    s.transfers.erase (it);
}

// Expired transfers are gathered first, so the walk over ctx->pending is finished before
// completeTransfer runs on any of them.
void expireTransfers (libusb_context* ctx)
{
    const auto now = Clock::now();
    std::vector<TransferState*> expired;
    for (auto* t : ctx->pending)
        if (t->deadline && *t->deadline <= now)
            expired.push_back (t);
    for (auto* t : expired)
        completeTransfer (*t, LIBUSB_TRANSFER_TIMED_OUT);
}

// Earliest deadline among pending transfers; nullopt when none has a deadline, meaning nothing
// would wake the loop by time alone.
std::optional<Clock::time_point> nextDeadline (libusb_context* ctx)
{
    std::optional<Clock::time_point> next;
    for (auto* t : ctx->pending)
        if (t->deadline && (! next || *t->deadline < *next))
            next = t->deadline;
    return next;
}

// Called with the lock held. The lock is dropped around every user callback so that callbacks can
// call back into these functions, which take the same mutex.
void dispatch (State& s, Lock& lock, libusb_context* ctx, const Event& event)
{
    if (event.transfer != nullptr)
    {
        auto& t = *event.transfer;
        // The stage goes back to idle before the callback, because libusb_submit_transfer refuses
        // anything but idle and a callback may resubmit.
        t.stage = TransferState::Stage::idle;
        auto* transfer = t.transfer;
        // Flags and callback are read while locked, since the callback may change or free the
        // transfer; the free decision then follows the flags as they were before the call.
        const auto flags = transfer->flags;
        const auto callback = transfer->callback;
        lock.unlock();
        if (callback != nullptr)
            callback (transfer);
        lock.lock();
        if ((flags & LIBUSB_TRANSFER_FREE_TRANSFER) != 0)
            freeTransferLocked (s, transfer);
        return;
    }

    auto* dev = event.device;
    // Matching callbacks are recorded by handle, not by iterator, because the list can change
    // while the lock is released.
    std::vector<libusb_hotplug_callback_handle> targets;
    for (const auto& cb : ctx->callbacks)
        if (cb.matches (*dev->bus, event.hotplugEvent))
            targets.push_back (cb.handle);

    for (auto handle : targets)
    {
        auto it = std::find_if (ctx->callbacks.begin(), ctx->callbacks.end(),
                                [handle] (const HotplugCallback& cb) { return cb.handle == handle; });
        if (it == ctx->callbacks.end())
            continue; // deregistered meanwhile
        // A copy is called, so the callback can deregister itself or others without invalidating
        // what is being run.
        const auto cb = *it;
        lock.unlock();
        const int finished = cb.function (ctx, dev, event.hotplugEvent, cb.userData);
        lock.lock();
        // A return of 1 deregisters that callback, as a libusb hotplug callback asks to.
        if (finished == 1)
            std::erase_if (ctx->callbacks, [handle] (const HotplugCallback& c) { return c.handle == handle; });
    }
    // Drops the reference the queued hotplug event held on the device.
    --dev->internalReferences;
    unrefDevice (dev);
}

// A timeval with a negative field or tv_usec of a million or more is rejected; for example {0,
// 1000000} must be given as {1, 0}.
int handleEvents (libusb_context* ctx, const timeval* tv, int* completed)
{
    auto& s = state();
    Lock lock (s.mutex);
    ctx = resolve (s, ctx);
    if (ctx == nullptr || (tv != nullptr && (tv->tv_sec < 0 || tv->tv_usec < 0 || tv->tv_usec >= 1000000)))
        return LIBUSB_ERROR_INVALID_PARAM;

    std::optional<Clock::time_point> until;
    if (tv != nullptr)
        until = Clock::now() + std::chrono::seconds (tv->tv_sec) + std::chrono::microseconds (tv->tv_usec);

    // Only one thread handles events at a time; the others wait for it, as libusb's event waiters do.
    while (ctx->handlerActive)
    {
        // A caller waiting behind another handler returns as soon as its completed flag is set, or
        // when its own time limit passes.
        if (completed != nullptr && *completed != 0)
            return 0;
        if (! until)
            ctx->changed.wait (lock);
        else if (ctx->changed.wait_until (lock, *until) == std::cv_status::timeout)
            return 0;
    }
    if (completed != nullptr && *completed != 0)
        return 0;

    // From here this thread is the handler; others block in the loop above until it is cleared.
    ctx->handlerActive = true;
    for (;;)
    {
        // Timeouts are applied on each pass, so a transfer whose deadline has passed completes
        // even while nothing else happens.
        expireTransfers (ctx);
        if (! ctx->events.empty() || ctx->wake)
            break;
        // The wait ends at whichever comes first, a transfer deadline or the caller's limit; for
        // example a transfer due in 5 ms under a 60 s limit wakes the loop after 5 ms, the next
        // pass expires it, and its event breaks the loop.
        auto wakeAt = nextDeadline (ctx);
        if (until && (! wakeAt || *until < *wakeAt))
            wakeAt = until;
        if (! wakeAt)
            ctx->changed.wait (lock);
        else if (ctx->changed.wait_until (lock, *wakeAt) == std::cv_status::timeout && until && Clock::now() >= *until)
        {
            expireTransfers (ctx);
            break;
        }
    }
    // An interrupt or deregistration wakes just one handling pass and is consumed here.
    ctx->wake = false;

    // Events that arrive while these run wait for the next call.
    for (auto n = ctx->events.size(); n > 0 && ! ctx->events.empty(); --n)
    {
        auto event = ctx->events.front();
        ctx->events.pop_front();
        dispatch (s, lock, ctx, event);
    }

    // Clearing the flag and notifying lets a waiting thread take over event handling.
    ctx->handlerActive = false;
    ctx->changed.notify_all();
    return 0;
}

std::string describeDevice (const libusb_device* dev)
{
    return dev->bus->name();
}

} // namespace

// --- library ---------------------------------------------------------------------------------------------

int LIBUSB_CALL libusb_init (libusb_context** ctx)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // takeFault can make this call fail with a configured error before anything changes.
    if (auto error = takeFault (s, Call::init, nullptr))
        return *error;

    // Repeated default-context inits share one context and only count users; each needs its own
    // libusb_exit.
    if (ctx == nullptr && s.defaultContext != nullptr)
    {
        ++s.defaultContextUsers;
        return LIBUSB_SUCCESS;
    }
    auto* context = new libusb_context;
    // A new context starts out knowing every device currently plugged into the bus.
    for (const auto& [id, device] : s.plugged)
        addDeviceToContext (context, device, false);
    s.contexts.insert (context);
    if (ctx == nullptr)
    {
        s.defaultContext = context;
        s.defaultContextUsers = 1;
    }
    else
        *ctx = context;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_exit (libusb_context* ctx)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    ctx = resolve (s, ctx);
    if (ctx == nullptr || ! s.contexts.contains (ctx))
        return;
    // The default context is torn down only by the exit that matches its last init; for example
    // two libusb_init(nullptr) calls need two libusb_exit(nullptr) calls.
    if (ctx == s.defaultContext)
    {
        if (--s.defaultContextUsers > 0)
            return;
        s.defaultContext = nullptr;
    }

    ExitReport report;
    if (ctx->handlerActive)
        recordMisuse (s, "libusb_exit while another thread handles events");

    // Undelivered events: their device references go, their transfers stay counted as in flight.
    for (const auto& event : ctx->events)
        if (event.transfer == nullptr)
        {
            --event.device->internalReferences;
            --event.device->references;
        }
    ctx->events.clear();

    // Transfers never submitted have no context; they are charged to the last context to exit, so
    // they are counted once.
    const bool lastContext = s.contexts.size() == 1;
    for (auto it = s.transfers.begin(); it != s.transfers.end();)
    {
        auto& t = *it->second;
        if (t.context != ctx && ! (t.context == nullptr && lastContext))
        {
            ++it;
            continue;
        }
        // Every transfer still allocated is reported unfreed; one that is pending or completing is
        // also reported in flight.
        ++report.unfreedTransfers;
        if (t.stage != TransferState::Stage::idle)
            ++report.transfersInFlight;
        if (t.stage == TransferState::Stage::pending)
            std::erase (t.device->pendingIn, &t);
        it = s.transfers.erase (it);
    }
    ctx->pending.clear();

    // Open handles are counted, their claims dropped and then deleted. openHandles on the device
    // is left as it is, so the leak check below keeps treating those references as held by
    // handles.
    for (auto it = s.handles.begin(); it != s.handles.end();)
    {
        auto* handle = *it;
        if (handle->device->context != ctx)
        {
            ++it;
            continue;
        }
        ++report.openHandles;
        report.details.push_back ("handle of " + describeDevice (handle->device) + " not closed");
        releaseClaims (handle);
        delete handle;
        it = s.handles.erase (it);
    }

    for (auto* dev : ctx->devices)
    {
        // References beyond those held internally and by open handles are ones the caller took and
        // never released; for example 3 references with 1 internal and 0 open handles reports 2
        // leaked.
        const auto held = dev->internalReferences + dev->openHandles;
        if (dev->references > held)
        {
            const auto leaked = dev->references - held;
            report.leakedDeviceReferences += leaked;
            report.details.push_back ("device " + describeDevice (dev) + " has " + std::to_string (leaked) +
                                      " reference(s) not released");
        }
        delete dev;
    }

    // Config descriptors handed out for this context and never freed are counted, and their
    // holders are destroyed.
    for (auto it = s.configs.begin(); it != s.configs.end();)
    {
        if (it->second->context == ctx)
        {
            ++report.unfreedConfigDescriptors;
            it = s.configs.erase (it);
        }
        else
            ++it;
    }

    report.misuse = std::move (s.misuse);
    // The moved-from list is cleared so the next context starts with no misuse recorded.
    s.misuse.clear();
    // The sequence number counts exits, so a test can tell which exit produced s.lastReport.
    report.sequence = ++s.exits;
    s.contexts.erase (ctx);
    delete ctx;

    if (! report.clean())
        logWarning ("libusb_exit: " + report.describe());
    s.lastReport = std::move (report);
}

int LIBUSB_CALL libusb_has_capability (uint32_t capability)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    switch (capability)
    {
    case LIBUSB_CAP_HAS_CAPABILITY:
        return 1;
    case LIBUSB_CAP_HAS_HOTPLUG:
        // Hotplug support can be switched off in the shared state to mimic a platform without it.
        return s.hotplugCapability ? 1 : 0;
    default:
        return 0;
    }
}

// --- devices ---------------------------------------------------------------------------------------------

ssize_t LIBUSB_CALL libusb_get_device_list (libusb_context* ctx, libusb_device*** list)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    ctx = resolve (s, ctx);
    if (ctx == nullptr || list == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (auto error = takeFault (s, Call::deviceList, nullptr))
        return *error;

    // One extra slot for the null terminator that libusb_free_device_list walks to. The nothrow
    // form lets an allocation failure return LIBUSB_ERROR_NO_MEM.
    auto* devices = new (std::nothrow) libusb_device*[ctx->attached.size() + 1];
    if (devices == nullptr)
        return LIBUSB_ERROR_NO_MEM;
    std::size_t n = 0;
    for (auto* dev : ctx->attached)
    {
        // Each listed device gains a reference, which libusb_free_device_list releases when
        // unref_devices is non-zero.
        ++dev->references;
        devices[n++] = dev;
    }
    devices[n] = nullptr;
    *list = devices;
    return static_cast<ssize_t> (n);
}

void LIBUSB_CALL libusb_free_device_list (libusb_device** list, int unref_devices)
{
    if (list == nullptr)
        return;
    auto& s = state();
    std::lock_guard lock (s.mutex);
    if (unref_devices != 0)
        for (auto** dev = list; *dev != nullptr; ++dev)
            unrefDevice (*dev);
    delete[] list;
}

libusb_device* LIBUSB_CALL libusb_ref_device (libusb_device* dev)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    ++dev->references;
    return dev;
}

void LIBUSB_CALL libusb_unref_device (libusb_device* dev)
{
    if (dev == nullptr)
        return;
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // The caller may only release references beyond those held internally and by open handles; for
    // example a device with 1 reference and 1 open handle is refused and recorded as misuse.
    if (dev->references <= dev->internalReferences + dev->openHandles)
    {
        recordMisuse (s, "libusb_unref_device of " + describeDevice (dev) + " without a reference to release");
        return;
    }
    unrefDevice (dev);
}

int LIBUSB_CALL libusb_get_device_descriptor (libusb_device* dev, struct libusb_device_descriptor* desc)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    if (auto error = takeFault (s, Call::deviceDescriptor, dev->bus.get()))
        return *error;
    const auto& d = dev->bus->descriptors.device;
    *desc = {};
    desc->bLength = LIBUSB_DT_DEVICE_SIZE;
    desc->bDescriptorType = LIBUSB_DT_DEVICE;
    desc->bcdUSB = d.bcdUSB;
    desc->bDeviceClass = d.deviceClass;
    desc->bDeviceSubClass = d.deviceSubClass;
    desc->bDeviceProtocol = d.deviceProtocol;
    desc->bMaxPacketSize0 = d.maxPacketSize0;
    desc->idVendor = d.vendorId;
    desc->idProduct = d.productId;
    desc->bcdDevice = d.bcdDevice;
    desc->iManufacturer = d.manufacturerIndex;
    desc->iProduct = d.productIndex;
    desc->iSerialNumber = d.serialNumberIndex;
    // One configuration is always reported, matching libusb_get_config_descriptor, which answers
    // only index 0.
    desc->bNumConfigurations = 1;
    return LIBUSB_SUCCESS;
}

namespace
{
// Builds a fresh config descriptor for the caller from the bus descriptors; `active` selects the
// libusb_get_active_config_descriptor behaviour.
int getConfig (libusb_device* dev, bool active, struct libusb_config_descriptor** config)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    if (config == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (auto error = takeFault (s, Call::configDescriptor, dev->bus.get()))
        return *error;
    // The active configuration is asked of the device; the cached ones outlive it.
    if (active && ! dev->attached)
        return LIBUSB_ERROR_NO_DEVICE;
    // A device announced before the kernel set its configuration: Linux's libusb says "unconfigured".
    if (active && std::exchange (dev->bus->unconfigured, false))
    {
        dev->bus->configuring = true;
        return LIBUSB_ERROR_NOT_FOUND;
    }
    if (active)
        dev->bus->configuring = false;
    // The holder is kept in s.configs, keyed by the pointer handed out, so
    // libusb_free_config_descriptor can find it. The context is stored so libusb_exit can count
    // descriptors never freed.
    auto holder = makeConfig (dev->bus->descriptors.configuration);
    holder->context = dev->context;
    *config = &holder->config;
    s.configs.emplace (&holder->config, std::move (holder));
    return LIBUSB_SUCCESS;
}
} // namespace

int LIBUSB_CALL libusb_get_active_config_descriptor (libusb_device* dev, struct libusb_config_descriptor** config)
{
    return getConfig (dev, true, config);
}

int LIBUSB_CALL libusb_get_config_descriptor (libusb_device* dev, uint8_t config_index,
                                              struct libusb_config_descriptor** config)
{
    if (config_index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    return getConfig (dev, false, config);
}

void LIBUSB_CALL libusb_free_config_descriptor (struct libusb_config_descriptor* config)
{
    if (config == nullptr)
        return;
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // Erasing destroys the holder; a pointer not in the map is recorded as misuse.
    if (s.configs.erase (config) == 0)
        recordMisuse (s, "libusb_free_config_descriptor of a descriptor not handed out");
}

// --- handles ---------------------------------------------------------------------------------------------

int LIBUSB_CALL libusb_open (libusb_device* dev, libusb_device_handle** dev_handle)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    if (dev_handle == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (! dev->attached)
        return LIBUSB_ERROR_NO_DEVICE;
    if (auto error = takeFault (s, Call::open, dev->bus.get()))
        return *error;
    // A handle holds one device reference and counts in openHandles; libusb_close undoes both.
    auto* handle = new libusb_device_handle;
    handle->device = dev;
    ++dev->references;
    ++dev->openHandles;
    s.handles.insert (handle);
    *dev_handle = handle;
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_close (libusb_device_handle* dev_handle)
{
    if (dev_handle == nullptr)
        return;
    auto& s = state();
    std::lock_guard lock (s.mutex);
    if (! isValid (s, dev_handle))
    {
        recordMisuse (s, "libusb_close of a handle that is not open");
        return;
    }
    // Transfers still pending on the handle are cancelled and the close is recorded as misuse.
    auto inFlight = transfersInFlight (s, dev_handle, -1);
    if (! inFlight.empty())
    {
        recordMisuse (s, "libusb_close with " + std::to_string (inFlight.size()) + " transfer(s) in flight");
        for (auto* t : inFlight)
            completeTransfer (*t, LIBUSB_TRANSFER_CANCELLED);
    }
    // Transfers allocated but not freed lose their pointer to the handle, which is deleted below.
    for (auto& [pointer, t] : s.transfers)
        if (t->handle == dev_handle)
            t->handle = nullptr;
    releaseClaims (dev_handle);
    s.handles.erase (dev_handle);
    // The device is taken from the handle first, because the handle is deleted before the device
    // reference is released.
    auto* dev = dev_handle->device;
    --dev->openHandles;
    delete dev_handle;
    unrefDevice (dev);
}

int LIBUSB_CALL libusb_claim_interface (libusb_device_handle* dev_handle, int interface_number)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // Interface numbers outside 0..31 are rejected as invalid, whatever the descriptors say.
    if (! isValid (s, dev_handle) || interface_number < 0 || interface_number >= 32)
        return LIBUSB_ERROR_INVALID_PARAM;
    auto& bus = *dev_handle->device->bus;
    if (! bus.plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (auto error = takeFault (s, Call::claim, &bus))
        return *error;
    // No interfaces before the device is configured.
    if (bus.unconfigured || bus.configuring || ! hasInterface (bus.descriptors, interface_number))
        return LIBUSB_ERROR_NOT_FOUND;
    auto it = bus.claims.find (interface_number);
    // Claiming an interface already held by the same handle succeeds again; one held by another
    // handle is busy.
    if (it != bus.claims.end() && it->second != dev_handle)
        return LIBUSB_ERROR_BUSY;
    bus.claims[interface_number] = dev_handle;
    dev_handle->claimed.insert (interface_number);
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_release_interface (libusb_device_handle* dev_handle, int interface_number)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    if (! isValid (s, dev_handle) || interface_number < 0 || interface_number >= 32)
        return LIBUSB_ERROR_INVALID_PARAM;
    // A handle may only release interfaces that it claimed itself.
    if (! dev_handle->claimed.contains (interface_number))
        return LIBUSB_ERROR_NOT_FOUND;
    auto& bus = *dev_handle->device->bus;
    auto inFlight = transfersInFlight (s, dev_handle, interface_number);
    if (! inFlight.empty())
    {
        recordMisuse (s, "interface " + std::to_string (interface_number) + " of " + bus.name() +
                             " released with a transfer in flight");
        for (auto* t : inFlight)
            completeTransfer (*t, LIBUSB_TRANSFER_CANCELLED);
    }
    // The bookkeeping is released even after an unplug, and the release then reports
    // LIBUSB_ERROR_NO_DEVICE.
    dev_handle->claimed.erase (interface_number);
    bus.claims.erase (interface_number);
    return bus.plugged ? LIBUSB_SUCCESS : LIBUSB_ERROR_NO_DEVICE;
}

int LIBUSB_CALL libusb_get_string_descriptor_ascii (libusb_device_handle* dev_handle, uint8_t desc_index,
                                                    unsigned char* data, int length)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // Index 0 is rejected because it names the language table, not a string.
    if (desc_index == 0 || ! isValid (s, dev_handle) || data == nullptr || length <= 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    auto& bus = *dev_handle->device->bus;
    if (auto error = takeFault (s, Call::stringDescriptor, &bus))
        return *error;
    if (! bus.plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    auto it = bus.descriptors.strings.find (desc_index);
    if (it == bus.descriptors.strings.end())
        return LIBUSB_ERROR_PIPE; // the device stalls on an unknown index

    // UTF-8 to UTF-16 code units; a descriptor holds at most 126 of them.
    std::vector<char16_t> units;
    const auto& text = it->second;
    // The lead byte selects how many continuation bytes follow. A sequence cut short at the end of
    // the text uses the bytes that remain. For example C3 A9 gives 0x03 << 6 | 0x29 = 0xE9.
    for (std::size_t i = 0; i < text.size();)
    {
        const auto c = static_cast<unsigned char> (text[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= extra && i + static_cast<std::size_t> (k) < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char> (text[i + static_cast<std::size_t> (k)]) & 0x3F);
        i += static_cast<std::size_t> (extra) + 1;
        // A code point above the 16-bit range takes two UTF-16 units, so it yields two
        // placeholders and the unit count stays right for the 126 cap.
        if (code >= 0x10000)
        {
            units.push_back (u'?');
            units.push_back (u'?');
        }
        else
            units.push_back (static_cast<char16_t> (code));
    }
    if (units.size() > 126)
        units.resize (126);

    // Code units with a high byte read as '?'.
    const auto count = std::min (units.size(), static_cast<std::size_t> (length - 1));
    for (std::size_t i = 0; i < count; ++i)
        data[i] = units[i] > 0xFF ? static_cast<unsigned char> ('?') : static_cast<unsigned char> (units[i]);
    data[count] = 0;
    return static_cast<int> (count);
}

// --- synchronous control transfers -----------------------------------------------------------------------

namespace
{
/** Waits at the hold until a release, an unplug or the deadline; false when the deadline came first. */
bool waitAtHold (State& s, BusDevice& bus, Hold& hold, Lock& lock, std::optional<Clock::time_point> deadline)
{
    // A release shows as a change in the bus release counter against this snapshot; an unplug ends
    // the wait too.
    const auto releases = bus.releases;
    // The waiting count plus the heldChanged notification let the side driving the hold see that a
    // caller is parked.
    ++hold.waiting;
    s.heldChanged.notify_all();
    auto released = [&] { return bus.releases != releases || ! bus.plugged; };
    bool done = true;
    if (deadline)
        done = bus.changed.wait_until (lock, *deadline, released);
    else
        bus.changed.wait (lock, released);
    --hold.waiting;
    return done;
}
} // namespace

int LIBUSB_CALL libusb_control_transfer (libusb_device_handle* dev_handle, uint8_t request_type, uint8_t bRequest,
                                         uint16_t wValue, uint16_t wIndex, unsigned char* data, uint16_t wLength,
                                         unsigned int timeout)
{
    auto& s = state();
    Lock lock (s.mutex);
    if (! isValid (s, dev_handle) || (wLength > 0 && data == nullptr))
        return LIBUSB_ERROR_INVALID_PARAM;
    auto bus = dev_handle->device->bus;
    if (! bus->plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (auto error = takeFault (s, Call::control, bus.get(), bRequest))
        return *error;

    std::optional<Clock::time_point> deadline;
    // A timeout of 0 means no deadline at all.
    if (timeout != 0)
        deadline = Clock::now() + std::chrono::milliseconds (timeout);

    if (bus->requestHold.catches (bRequest))
    {
        const bool released = waitAtHold (s, *bus, bus->requestHold, lock, deadline);
        // An unplug is checked before the hold result, so it wins over a timeout.
        if (! bus->plugged)
            return LIBUSB_ERROR_NO_DEVICE;
        if (! released)
            return LIBUSB_ERROR_TIMEOUT;
    }
    // A configured delay applies to every request, or to only one bRequest when delayRequest is
    // set.
    if (bus->delay && (! bus->delayRequest || *bus->delayRequest == bRequest))
    {
        const auto until = Clock::now() + *bus->delay;
        // When the deadline falls before the delay ends, the call waits only until the deadline
        // and times out; for example a 100 ms delay with a 50 ms timeout returns
        // LIBUSB_ERROR_TIMEOUT after 50 ms.
        const bool timesOut = deadline && *deadline < until;
        bus->changed.wait_until (lock, timesOut ? *deadline : until, [&] { return ! bus->plugged; });
        if (! bus->plugged)
            return LIBUSB_ERROR_NO_DEVICE;
        if (timesOut)
            return LIBUSB_ERROR_TIMEOUT;
    }

    // The function is copied before the state mutex is dropped, since the request is answered
    // without it.
    auto function = bus->function;
    lock.unlock();

    // controlMutex admits one control request per bus at a time. It is taken without the state
    // mutex held, and the state mutex is only taken inside it briefly.
    std::lock_guard one (bus->controlMutex);
    {
        std::lock_guard check (s.mutex);
        if (! bus->plugged)
            return LIBUSB_ERROR_NO_DEVICE;
        // answering names the thread answering, and leftWhileAnswering is reset, so the flag read
        // after the answer reflects only this request.
        bus->answering = std::this_thread::get_id();
        bus->leftWhileAnswering = false;
    }

    const SetupPacket setup { request_type, bRequest, wValue, wIndex, wLength };
    int result = 0;
    if (setup.isDeviceToHost())
        result = function->control (setup, std::span<std::uint8_t> (data, wLength));
    else
    {
        // The function never writes into the caller's outgoing data.
        std::vector<std::uint8_t> copy (data, data + wLength);
        result = function->control (setup, copy);
    }

    bool cutOff = false;
    bool timedOut = false;
    {
        std::unique_lock check (s.mutex);
        // Held on the wire: still answering, so an unplug from elsewhere cuts the reply off.
        if (bus->answerHold.catches (bRequest))
            timedOut = ! waitAtHold (s, *bus, bus->answerHold, check, deadline);
        bus->answering.reset();
        cutOff = std::exchange (bus->leftWhileAnswering, false);
    }
    // A reply is only on the wire once the function has returned it: a device that left before then
    // (unplugged from elsewhere) broke the data stage, as a real one does. A function that leaves the bus
    // itself after answering has sent its reply first.
    if (cutOff && setup.isDeviceToHost())
        return LIBUSB_ERROR_IO;
    if (timedOut)
        return LIBUSB_ERROR_TIMEOUT;
    // A function claiming more bytes than wLength gets LIBUSB_ERROR_OVERFLOW; negative results
    // pass through as errors.
    if (result > static_cast<int> (wLength))
        return LIBUSB_ERROR_OVERFLOW;
    return result;
}

// --- asynchronous transfers ------------------------------------------------------------------------------

struct libusb_transfer* LIBUSB_CALL libusb_alloc_transfer (int iso_packets)
{
    if (iso_packets < 0)
        return nullptr;
    // Room for the iso packet descriptors follows the transfer, and calloc zeroes it all; for
    // example iso_packets 2 adds two descriptor sizes.
    const auto size =
        sizeof (libusb_transfer) + static_cast<std::size_t> (iso_packets) * sizeof (libusb_iso_packet_descriptor);
    auto* transfer = static_cast<libusb_transfer*> (std::calloc (1, size));
    if (transfer == nullptr)
        return nullptr;
    transfer->num_iso_packets = iso_packets;

    auto t = std::make_unique<TransferState>();
    t->transfer = transfer;
    auto& s = state();
    std::lock_guard lock (s.mutex);
    // Registering the transfer lets submit, cancel and free tell transfers of this library from
    // other pointers.
    s.transfers.emplace (transfer, std::move (t));
    return transfer;
}

void LIBUSB_CALL libusb_free_transfer (struct libusb_transfer* transfer)
{
    if (transfer == nullptr)
        return;
    auto& s = state();
    std::lock_guard lock (s.mutex);
    freeTransferLocked (s, transfer);
}

int LIBUSB_CALL libusb_submit_transfer (struct libusb_transfer* transfer)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    auto it = s.transfers.find (transfer);
    if (it == s.transfers.end())
    {
        recordMisuse (s, "libusb_submit_transfer of a transfer that is not allocated");
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    auto& t = *it->second;
    auto* handle = transfer->dev_handle;
    if (! isValid (s, handle) || transfer->length < 0 || (transfer->length > 0 && transfer->buffer == nullptr))
        return LIBUSB_ERROR_INVALID_PARAM;
    // A transfer already pending or waiting for its callback cannot be submitted again.
    if (t.stage != TransferState::Stage::idle)
        return LIBUSB_ERROR_BUSY;
    auto bus = handle->device->bus;
    if (! bus->plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (auto error = takeFault (s, Call::submit, bus.get()))
        return *error;
    // Interrupt IN is all this bus carries.
    if (transfer->type != LIBUSB_TRANSFER_TYPE_INTERRUPT || (transfer->endpoint & LIBUSB_ENDPOINT_IN) == 0)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    auto owner = findEndpoint (bus->descriptors, transfer->endpoint);
    if (! owner || (owner->attributes & LIBUSB_TRANSFER_TYPE_MASK) != LIBUSB_TRANSFER_TYPE_INTERRUPT)
        return LIBUSB_ERROR_NOT_FOUND;

    auto* ctx = handle->device->context;
    t.stage = TransferState::Stage::pending;
    t.context = ctx;
    t.handle = handle;
    t.device = bus;
    // The deadline from any earlier submission is discarded; a timeout of 0 leaves the transfer
    // without one.
    t.deadline.reset();
    if (transfer->timeout != 0)
        t.deadline = Clock::now() + std::chrono::milliseconds (transfer->timeout);
    // Status and length are reset so a resubmitted transfer does not carry the previous result.
    transfer->status = LIBUSB_TRANSFER_COMPLETED;
    transfer->actual_length = 0;
    // The transfer joins the end of the bus queue and the context's pending set, and packet
    // delivery is run at once with it queued.
    bus->pendingIn.push_back (&t);
    ctx->pending.insert (&t);
    deliverInterruptPackets (*bus);
    ctx->changed.notify_all(); // a new deadline for the event loop
    return LIBUSB_SUCCESS;
}

int LIBUSB_CALL libusb_cancel_transfer (struct libusb_transfer* transfer)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    auto it = s.transfers.find (transfer);
    // Once its result is known (completed, or cancelled already) a transfer cannot be cancelled.
    if (it == s.transfers.end() || it->second->stage != TransferState::Stage::pending)
        return LIBUSB_ERROR_NOT_FOUND;
    completeTransfer (*it->second, LIBUSB_TRANSFER_CANCELLED);
    return LIBUSB_SUCCESS;
}

// --- event handling --------------------------------------------------------------------------------------

int LIBUSB_CALL libusb_handle_events_timeout_completed (libusb_context* ctx, struct timeval* tv, int* completed)
{
    // These timeout variants require a timeval; the plain variants below supply one.
    if (tv == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    return handleEvents (ctx, tv, completed);
}

int LIBUSB_CALL libusb_handle_events_timeout (libusb_context* ctx, struct timeval* tv)
{
    return libusb_handle_events_timeout_completed (ctx, tv, nullptr);
}

int LIBUSB_CALL libusb_handle_events_completed (libusb_context* ctx, int* completed)
{
    // Without a caller limit, one call returns after at most 60 seconds.
    timeval tv { 60, 0 };
    return handleEvents (ctx, &tv, completed);
}

int LIBUSB_CALL libusb_handle_events (libusb_context* ctx)
{
    return libusb_handle_events_completed (ctx, nullptr);
}

void LIBUSB_CALL libusb_interrupt_event_handler (libusb_context* ctx)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    ctx = resolve (s, ctx);
    if (ctx == nullptr)
        return;
    // The flag makes the current handler, or the next one, return without waiting, and is consumed
    // once.
    ctx->wake = true;
    ctx->changed.notify_all();
}

// --- hot-plug --------------------------------------------------------------------------------------------

int LIBUSB_CALL libusb_hotplug_register_callback (libusb_context* ctx, int events, int flags, int vendor_id,
                                                  int product_id, int dev_class, libusb_hotplug_callback_fn cb_fn,
                                                  void* user_data, libusb_hotplug_callback_handle* callback_handle)
{
    auto& s = state();
    Lock lock (s.mutex);
    ctx = resolve (s, ctx);
    if (! s.hotplugCapability)
        return LIBUSB_ERROR_NOT_SUPPORTED;
    const int allEvents = LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT;
    auto inRange = [] (int value, int max)
    { return value == LIBUSB_HOTPLUG_MATCH_ANY || (value >= 0 && value <= max); };
    if (ctx == nullptr || events == 0 || (events & ~allEvents) != 0 || (flags & ~LIBUSB_HOTPLUG_ENUMERATE) != 0 ||
        ! inRange (vendor_id, 0xFFFF) || ! inRange (product_id, 0xFFFF) || ! inRange (dev_class, 0xFF) ||
        cb_fn == nullptr)
        return LIBUSB_ERROR_INVALID_PARAM;
    if (auto error = takeFault (s, Call::hotplugRegister, nullptr))
        return *error;

    HotplugCallback cb;
    // With hotplugHandleZero set, every registration gets handle 0; otherwise handles count up per
    // context.
    cb.handle = s.hotplugHandleZero ? 0 : ctx->nextHandle++;
    cb.events = events;
    cb.vendorId = vendor_id;
    cb.productId = product_id;
    cb.deviceClass = dev_class;
    cb.function = cb_fn;
    cb.userData = user_data;
    ctx->callbacks.push_back (cb);
    if (callback_handle != nullptr)
        *callback_handle = cb.handle;

    // Existing devices are reported only with LIBUSB_HOTPLUG_ENUMERATE and an interest in
    // arrivals.
    if ((flags & LIBUSB_HOTPLUG_ENUMERATE) == 0 || (events & LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) == 0)
        return LIBUSB_SUCCESS;

    // Devices already present arrive here, on the registering thread.
    std::vector<libusb_device*> present;
    for (auto* dev : ctx->attached)
        if (cb.matches (*dev->bus, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED))
        {
            // References are taken while locked, so the devices stay alive while the callback runs
            // unlocked.
            ++dev->references;
            ++dev->internalReferences;
            present.push_back (dev);
        }
    const bool duplicate = s.duplicateEnumerateArrival;
    bool armed = true;
    for (auto* dev : present)
    {
        if (armed)
        {
            lock.unlock();
            const int finished = cb_fn (ctx, dev, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, user_data);
            lock.lock();
            // Once the callback returns 1 it is removed and not called for the remaining devices.
            if (finished == 1)
            {
                armed = false;
                std::erase_if (ctx->callbacks, [&] (const HotplugCallback& c) { return c.handle == cb.handle; });
            }
        }
        // With duplicateEnumerateArrival set, a device still attached is also queued as an arrival
        // event for the event handler, so any matching callback still registered, this one
        // included, sees the device a second time.
        if (duplicate && dev->attached)
        {
            ctx->events.push_back ({ nullptr, dev, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED });
            ctx->changed.notify_all();
            continue; // the event keeps the reference
        }
        --dev->internalReferences;
        unrefDevice (dev);
    }
    return LIBUSB_SUCCESS;
}

void LIBUSB_CALL libusb_hotplug_deregister_callback (libusb_context* ctx,
                                                     libusb_hotplug_callback_handle callback_handle)
{
    auto& s = state();
    std::lock_guard lock (s.mutex);
    ctx = resolve (s, ctx);
    if (ctx == nullptr)
        return;
    // Every callback with this handle is removed, which matters when hotplugHandleZero gives them
    // all 0; an unknown handle changes nothing and wakes nobody.
    const auto removed = std::erase_if (ctx->callbacks, [callback_handle] (const HotplugCallback& cb)
                                        { return cb.handle == callback_handle; });
    if (removed > 0)
    {
        // As in libusb, a deregistration wakes the event handler.
        ctx->wake = true;
        ctx->changed.notify_all();
    }
}
