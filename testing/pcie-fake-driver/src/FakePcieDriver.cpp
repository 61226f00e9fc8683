/*
 * Simulates the host's PCIe driver services for tests. publish() and terminate() add and remove
 * service handles, each backed by a FakeBus, and wake matching watches. Callbacks that become due
 * are collected under the lock and delivered through each watch's notification port after the lock
 * is released. Hosts list services, drain iterators, open connections and set ports through the
 * Pal::pcie interface, and those calls are logged with their thread for calls() to return. All
 * shared state lives in one DriverState behind one mutex, held by the driver, every iterator and
 * every connection, so iterators and connections may outlive the driver.
 */
#include "pcie-fake-driver/FakePcieDriver.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <stdexcept>
#include <string>

namespace kalmora::pciefake
{

namespace
{
    namespace status = Pal::pcie::status;

    // Far from the device ids, so a handle mistaken for an id shows.
    constexpr ServiceHandle firstServiceHandle = 0x3001;

    /** One watch of the service list. Owned by its iterator; the driver keeps a weak reference. */
    struct Watch
    {
        // Which change this watch follows; tellWatches queues a service only on watches of the
        // same event.
        Pal::pcie::ServiceEvent event = Pal::pcie::ServiceEvent::firstPublish;
        /** A watch of another class matches nothing. */
        bool matches = true;
        // Weak so a watch never keeps the host's port alive; a callback that falls due after the
        // port is gone is dropped.
        std::weak_ptr<Pal::pcie::NotificationPort> port;
        std::function<void()> callback;
        // Services waiting for next(), oldest first; they are queued whether or not the watch is
        // armed.
        std::deque<ServiceHandle> pending;
        /** Drained since its last callback: the next change calls it. */
        bool armed = false;
    };
} // namespace

namespace
{
    /*  Everything the driver, its iterators and its connections share. Iterators and connections may
        outlive the driver object, so they hold this rather than the driver. Guarded by `mutex`. */
    struct DriverState
    {
        // Guards every field below. record() takes it itself, and std::mutex is not recursive, so
        // record() must never be called while it is held.
        mutable std::mutex mutex;
        FakePcieDriver::Knobs knobs;
        ServiceHandle nextHandle = firstServiceHandle;
        // Every bus ever published, kept after terminate() so bus() still finds it; only listed
        // says which services are live.
        std::map<ServiceHandle, std::shared_ptr<FakeBus>> buses;
        // Live services in publish order; terminate() removes a handle, and open(), usable() and
        // listing all consult it.
        std::vector<ServiceHandle> listed;
        // Outstanding references per handle, raised by listing and by next() and lowered by
        // release(); an entry is erased when it reaches zero.
        std::map<ServiceHandle, std::size_t> retained;
        std::vector<std::weak_ptr<Watch>> watches;
        /** The ports made here, so a watch can reach its port without keeping it alive. */
        std::vector<std::pair<const Pal::pcie::NotificationPort*, std::weak_ptr<Pal::pcie::NotificationPort>>> ports;
        // Host calls in the order they took the mutex.
        std::vector<Call> calls;
        // Raised by each successful open() and lowered once per connection by close().
        std::size_t openConnections = 0;

        // Linear search; callers hold mutex.
        bool isListed (ServiceHandle service) const { return std::ranges::find (listed, service) != listed.end(); }

        void record (Call call)
        {
            // The thread is stamped before locking, so it is the caller's thread even when the log
            // is read elsewhere.
            call.thread = std::this_thread::get_id();
            std::lock_guard lock (mutex);
            calls.push_back (std::move (call));
        }

        /** Adds the service to the watches of the event; returns the callbacks due, to deliver unlocked. */
        std::vector<std::function<void()>> tellWatches (Pal::pcie::ServiceEvent event, ServiceHandle service)
        {
            // Runs with mutex held by publish() or terminate().
            std::vector<std::function<void()>> due;
            // Watches whose iterator is gone are pruned on each change, so the list holds only
            // live watches.
            std::erase_if (watches, [] (const auto& w) { return w.expired(); });
            for (const auto& weak : watches)
            {
                const auto watch = weak.lock();
                if (! watch || watch->event != event || ! watch->matches)
                    continue;
                // Only an armed watch yields a callback, and it disarms here. Example: two
                // publishes before the host drains leave two pending handles but give one
                // callback.
                watch->pending.push_back (service);
                if (! watch->armed)
                    continue;
                watch->armed = false;
                // The outer function runs later without the lock and hands the inner one to the
                // port's deliver(); both hold only weak references, so a port or watch released
                // meanwhile turns the delivery into nothing.
                due.push_back (
                    [weak, port = watch->port]
                    {
                        if (const auto p = port.lock())
                            p->deliver (
                                [weak]
                                {
                                    if (const auto w = weak.lock())
                                        w->callback();
                                });
                    });
            }
            return due;
        }
    };
    /** The services a watch holds, handed out on whichever thread drains it (the host's loop thread).
        The host owns it; its watch goes with it. */
    class FakeIterator : public Pal::pcie::ServiceIterator
    {
    public:
        FakeIterator (std::shared_ptr<DriverState> d, std::shared_ptr<Watch> w)
            : driver (std::move (d))
            , watch (std::move (w))
        {
        }

        // Hands out the oldest pending service and counts it as retained, so the host owes a
        // release() for it. 0 means drained and re-arms the watch, so the next matching change
        // fires its callback.
        ServiceHandle next() override
        {
            std::lock_guard lock (driver->mutex);
            if (watch->pending.empty())
            {
                watch->armed = true;
                return 0;
            }
            const auto service = watch->pending.front();
            watch->pending.pop_front();
            ++driver->retained[service];
            return service;
        }

    private:
        const std::shared_ptr<DriverState> driver;
        const std::shared_ptr<Watch> watch;
    };

    /*  One user-client connection, used from any thread and owned by the host. Its bus stays alive
        while it does, so a call that races close() finishes on a live bus; calls after close() or after
        the service was terminated answer an error. */
    class FakeConnection : public Pal::pcie::Connection
    {
    public:
        FakeConnection (std::shared_ptr<DriverState> d, std::shared_ptr<FakeBus> b)
            : driver (std::move (d))
            , bus (std::move (b))
        {
        }

        // Closing on destruction keeps openConnections balanced when a host drops a connection
        // without calling close().
        ~FakeConnection() override { close(); }

        Status callStructMethod (std::uint32_t selector, const void*, std::size_t, void* output,
                                 std::size_t* outputSize) override
        {
            // Logged before any check, so refused calls also appear in calls().
            driver->record (Call { .kind = Call::Kind::version, .service = bus->service() });
            if (const auto refusal = usable(); refusal != status::success)
                return refusal;
            if (selector != Pal::pcie::selector::getVersion)
                return status::badArgument;
            return bus->version (output, outputSize);
        }

        Status callMethod (std::uint32_t selector, const std::uint64_t* scalarsIn, std::uint32_t scalarInCount,
                           const void* structIn, std::size_t structInSize, std::uint64_t* scalarsOut,
                           std::uint32_t* scalarOutCount, void* structOut, std::size_t* structOutSize) override
        {
            Call call { .kind = Call::Kind::command, .service = bus->service() };
            // Scalars 0 to 2 are logged as device id, category and index, the last two cut to 16
            // bits; with fewer than three scalars the Call keeps its defaults.
            if (scalarsIn != nullptr && scalarInCount >= 3)
            {
                call.deviceId = scalarsIn[0];
                call.category = static_cast<std::uint16_t> (scalarsIn[1]);
                call.index = static_cast<std::uint16_t> (scalarsIn[2]);
            }
            if (structIn != nullptr)
            {
                const auto* in = static_cast<const std::uint8_t*> (structIn);
                // The struct input is copied byte for byte into the log.
                call.parameters.assign (in, in + structInSize);
            }
            driver->record (std::move (call));

            if (const auto refusal = usable(); refusal != status::success)
                return refusal;
            if (selector != Pal::pcie::selector::dcpCommand)
                return status::badArgument;
            return bus->command (scalarsIn, scalarInCount, structIn, structInSize, scalarsOut, scalarOutCount,
                                 structOut, structOutSize);
        }

        Status setNotificationPort (std::uint32_t type, std::shared_ptr<Pal::pcie::NotificationPort> port) override
        {
            driver->record (Call { .kind = Call::Kind::setPort, .service = bus->service() });
            if (const auto refusal = usable(); refusal != status::success)
                return refusal;
            // Only the driver's notification port type is accepted; the port is handed to the bus.
            if (type != Pal::pcie::notificationPortType)
                return status::badArgument;
            return bus->setPort (std::move (port));
        }

        void close() override
        {
            // exchange lets just the first close() proceed, even across threads or when the
            // destructor calls it again, so openConnections drops exactly once.
            if (closed.exchange (true))
                return;
            driver->record (Call { .kind = Call::Kind::close, .service = bus->service() });
            {
                std::lock_guard lock (driver->mutex);
                --driver->openConnections;
            }
            // The driver forgets the client's registration and port with the client.
            bus->disconnect();
        }

    private:
        // Success only while this connection is open and its service is still listed; after
        // terminate() or driver destruction every call on an old connection answers error.
        Status usable() const
        {
            if (closed)
                return status::error;
            std::lock_guard lock (driver->mutex);
            return driver->isListed (bus->service()) ? status::success : status::error;
        }

        const std::shared_ptr<DriverState> driver;
        // Shared ownership keeps the bus alive for the whole life of the connection, even after
        // terminate() or driver destruction.
        const std::shared_ptr<FakeBus> bus;
        std::atomic<bool> closed = false;
    };
} // namespace

struct FakePcieDriver::Impl
{
    const std::shared_ptr<DriverState> state = std::make_shared<DriverState>();
};

FakePcieDriver::FakePcieDriver()
    : impl (std::make_unique<Impl>())
{
}

FakePcieDriver::~FakePcieDriver()
{
    // Buses are collected and listed is cleared under the lock, then disconnected after it is
    // released. Clearing listed makes every surviving connection refuse calls and makes open()
    // fail.
    std::vector<std::shared_ptr<FakeBus>> buses;
    {
        std::lock_guard lock (impl->state->mutex);
        for (const auto& [service, bus] : impl->state->buses)
            buses.push_back (bus);
        impl->state->listed.clear();
    }
    // Nothing reaches a host after the driver is gone.
    for (const auto& bus : buses)
        bus->disconnect();
}

// Handle, bus, listing and arrival queuing all happen under one lock; due callbacks run after it
// is released, so a callback that re-enters the driver finds the mutex free.
ServiceHandle FakePcieDriver::publish()
{
    std::vector<std::function<void()>> due;
    ServiceHandle service = 0;
    {
        std::lock_guard lock (impl->state->mutex);
        service = impl->state->nextHandle++;
        impl->state->buses.emplace (service, std::make_shared<FakeBus> (service));
        impl->state->listed.push_back (service);
        due = impl->state->tellWatches (Pal::pcie::ServiceEvent::firstPublish, service);
    }
    for (const auto& deliver : due)
        deliver();
    return service;
}

void FakePcieDriver::terminate (ServiceHandle service)
{
    std::vector<std::function<void()>> due;
    std::shared_ptr<FakeBus> bus;
    {
        std::lock_guard lock (impl->state->mutex);
        // Throws for a handle never published or already terminated.
        if (! impl->state->isListed (service))
            throw std::invalid_argument ("service " + std::to_string (service) + " is not listed");
        std::erase (impl->state->listed, service);
        bus = impl->state->buses.at (service);
        due = impl->state->tellWatches (Pal::pcie::ServiceEvent::terminate, service);
    }
    // The bus is disconnected outside the lock and before the terminate callbacks are delivered.
    bus->disconnect();
    for (const auto& deliver : due)
        deliver();
}

// Entries are never erased from buses, so the returned reference stays valid while the shared
// state lives; throws for a handle never published.
FakeBus& FakePcieDriver::bus (ServiceHandle service)
{
    std::lock_guard lock (impl->state->mutex);
    const auto it = impl->state->buses.find (service);
    if (it == impl->state->buses.end())
        throw std::invalid_argument ("no service " + std::to_string (service));
    return *it->second;
}

// change runs with the mutex held, so it must not call back into the driver.
void FakePcieDriver::configure (const std::function<void (Knobs&)>& change)
{
    std::lock_guard lock (impl->state->mutex);
    change (impl->state->knobs);
}

std::vector<Call> FakePcieDriver::calls() const
{
    std::lock_guard lock (impl->state->mutex);
    return impl->state->calls;
}

void FakePcieDriver::clearCalls()
{
    std::lock_guard lock (impl->state->mutex);
    impl->state->calls.clear();
}

// Sums the counts of every handle; zero once every listed or iterated handle has been released as
// often as it was handed out.
std::size_t FakePcieDriver::retainedHandles() const
{
    std::lock_guard lock (impl->state->mutex);
    std::size_t total = 0;
    for (const auto& [service, count] : impl->state->retained)
        total += count;
    return total;
}

std::size_t FakePcieDriver::openConnections() const
{
    std::lock_guard lock (impl->state->mutex);
    return impl->state->openConnections;
}

std::shared_ptr<Pal::pcie::NotificationPort> FakePcieDriver::createNotificationPort()
{
    // Logged before locking, because record() takes the mutex itself.
    impl->state->record (Call { .kind = Call::Kind::createPort });
    std::lock_guard lock (impl->state->mutex);
    if (impl->state->knobs.refuseNotificationPort)
        return nullptr;
    // With portWithoutSource set, the port is made with a null run loop source.
    auto port = std::make_shared<Pal::pcie::NotificationPort> (
        impl->state->knobs.portWithoutSource ? nullptr : std::make_shared<Pal::pcie::RunLoopSource>());
    // Pruning expired entries first stops a new port at a reused address from matching a dead
    // entry.
    std::erase_if (impl->state->ports, [] (const auto& p) { return p.second.expired(); });
    impl->state->ports.emplace_back (port.get(), port);
    return port;
}

std::shared_ptr<Pal::pcie::ServiceIterator> FakePcieDriver::addMatchingNotification (Pal::pcie::NotificationPort& port,
                                                                                     Pal::pcie::ServiceEvent event,
                                                                                     std::string_view className,
                                                                                     std::function<void()> callback)
{
    impl->state->record (Call { .kind = Call::Kind::addNotification });
    std::lock_guard lock (impl->state->mutex);
    // Arrival watches use refuseArrivalWatch; any other event uses refuseTerminateWatch.
    const bool refused = event == Pal::pcie::ServiceEvent::firstPublish ? impl->state->knobs.refuseArrivalWatch
                                                                        : impl->state->knobs.refuseTerminateWatch;
    if (refused)
        return nullptr;

    auto watch = std::make_shared<Watch>();
    watch->event = event;
    // A class name other than the driver's yields a watch that never queues anything.
    watch->matches = className == Pal::pcie::driverClassName;
    watch->callback = std::move (callback);
    // The host's port is matched by address against the ports made here, to get a weak reference
    // to it.
    for (const auto& [raw, weak] : impl->state->ports)
        if (raw == &port)
            watch->port = weak;
    if (watch->port.expired())
        throw std::logic_error ("the fake driver watches only on ports it made");
    // An arrival watch starts out holding the services already there.
    if (watch->matches && event == Pal::pcie::ServiceEvent::firstPublish)
        watch->pending.assign (impl->state->listed.begin(), impl->state->listed.end());
    // The driver keeps only a weak reference; the iterator owns the watch, so dropping the
    // iterator ends it.
    impl->state->watches.push_back (watch);
    return std::make_shared<FakeIterator> (impl->state, std::move (watch));
}

// nullopt only when refuseListing is set; another class name gives an empty list. Each returned
// handle is retained once more, so the host must release every one.
std::optional<std::vector<ServiceHandle>> FakePcieDriver::getMatchingServices (std::string_view className)
{
    impl->state->record (Call { .kind = Call::Kind::listServices });
    std::lock_guard lock (impl->state->mutex);
    if (impl->state->knobs.refuseListing)
        return std::nullopt;
    if (className != Pal::pcie::driverClassName)
        return std::vector<ServiceHandle> {};
    for (const auto service : impl->state->listed)
        ++impl->state->retained[service];
    return impl->state->listed;
}

void FakePcieDriver::release (ServiceHandle service)
{
    // Logged even when ignored: an unknown or fully released handle leaves the counts unchanged.
    impl->state->record (Call { .kind = Call::Kind::release, .service = service });
    std::lock_guard lock (impl->state->mutex);
    const auto it = impl->state->retained.find (service);
    if (it == impl->state->retained.end())
        return;
    if (--it->second == 0)
        impl->state->retained.erase (it);
}

// Checks run in order: connection type (badArgument), listed service (error), then the bus's
// openStatus knob; result is set on every path.
std::shared_ptr<Pal::pcie::Connection> FakePcieDriver::open (ServiceHandle service, std::uint32_t type, Status& result)
{
    impl->state->record (Call { .kind = Call::Kind::open, .service = service });
    std::lock_guard lock (impl->state->mutex);
    if (type != Pal::pcie::connectionType)
    {
        result = status::badArgument;
        return nullptr;
    }
    if (! impl->state->isListed (service))
    {
        result = status::error;
        return nullptr;
    }
    const auto bus = impl->state->buses.at (service);
    Status refusal = status::success;
    // configure() is used only to read openStatus out of the bus's knobs.
    bus->configure ([&] (FakeBus::Knobs& k) { refusal = k.openStatus; });
    if (refusal != status::success)
    {
        result = refusal;
        return nullptr;
    }
    ++impl->state->openConnections;
    result = status::success;
    return std::make_shared<FakeConnection> (impl->state, bus);
}

// noRunLoop makes this return null; otherwise the lock is released before deferring to
// DriverServices.
Pal::pcie::RunLoop* FakePcieDriver::getCurrentRunLoop()
{
    {
        std::lock_guard lock (impl->state->mutex);
        if (impl->state->knobs.noRunLoop)
            return nullptr;
    }
    return DriverServices::getCurrentRunLoop();
}

// refuseObserver makes this return false; otherwise the lock is released before deferring to
// DriverServices.
bool FakePcieDriver::addEntryObserver (Pal::pcie::RunLoop& loop, std::function<void()> observer)
{
    {
        std::lock_guard lock (impl->state->mutex);
        if (impl->state->knobs.refuseObserver)
            return false;
    }
    return DriverServices::addEntryObserver (loop, std::move (observer));
}

// Adds an entry to the same log, stamped with the calling thread.
void FakePcieDriver::record (Call call)
{
    impl->state->record (std::move (call));
}

} // namespace kalmora::pciefake
