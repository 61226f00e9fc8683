#include "ada/Ada.h"

#include <pal/System.h>
#include <utils/Containers.h>
#include <utils/Debug.h>
#include <utils/ListenerList.h>
#include <utils/Log.h>
#include <utils/TaskSequencer.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

namespace ada
{

namespace
{
    // A second live discovery object would get no devices from the process-wide platform system
    // and leave it a dangling delegate when the first goes.
    std::atomic<bool> instanceAlive { false };

    struct InstanceClaim
    {
        InstanceClaim()
        {
            if (instanceAlive.exchange (true))
                throw std::logic_error ("Only one ada::Ada may exist at a time");
        }

        ~InstanceClaim() { instanceAlive.store (false); }

        InstanceClaim (const InstanceClaim&) = delete;
        InstanceClaim& operator= (const InstanceClaim&) = delete;
    };

    /** How device threads hand work to the discovery thread without holding the implementation
        (whose last reference must not end there). Closed before the discovery thread ends; what is
        posted after that is dropped on the posting thread. Shared by the implementation and the
        device threads; used from any thread. */
    class Mailbox
    {
    public:
        explicit Mailbox (const utils::TaskSequencer& d)
            : discovery (&d)
        {
        }

        template <typename Task>
        void post (Task&& task)
        {
            std::lock_guard lock (mutex);

            if (discovery != nullptr)
                discovery->push (std::forward<Task> (task));
        }

        void close()
        {
            std::lock_guard lock (mutex);
            discovery = nullptr;
        }

    private:
        std::mutex mutex;
        const utils::TaskSequencer* discovery;
    };
} // namespace

DeviceSupport::~DeviceSupport() = default;

Ada::Listener::~Listener() = default;
void Ada::Listener::onAdaDeviceDisconnected (const Device&) {}
void Ada::Listener::onUnsupportedDeviceConnected (unsigned int) {}

//==============================================================================
/** Lives on the thread that makes ada::Ada and is destroyed by whoever drops the last reference:
    ada::Ada, or the discovery task that is running when ada::Ada ends inside a listener callback.
    Its lists belong to the discovery thread; the platform device map to the platform's worker. */
class Ada::Implementation : public Pal::SystemDelegate, public std::enable_shared_from_this<Implementation>
{
public:
    Implementation (std::unique_ptr<InstanceClaim> c, std::unique_ptr<DeviceSupport> f, Dependencies d)
        : claim (std::move (c))
        , filter (std::move (f))
        , dependencies (std::move (d))
    {
        if (filter == nullptr)
            throw std::invalid_argument ("ada::Ada needs a product filter");
    }

    ~Implementation() override
    {
        // The platform goes first: its worker may still be calling deviceAdded or deviceRemoved,
        // which use the map and the sequencer below.
        releasePlatform();
        mailbox->close();

        std::unordered_map<const Pal::Device*, std::shared_ptr<Device::Implementation>> made;
        {
            std::lock_guard lock (platformDevicesMutex);
            made.swap (platformDevices);
        }
        made.clear();

        while (! devices.empty())
            devices.pop_back();

        while (! leaving.empty())
            leaving.pop_back();
    }

    void startPlatform() { platform = dependencies.createSystem (this); }

    void releasePlatform()
    {
        // The last reference shuts the platform down; its deprecated shutdown() would only warn.
        platform.reset();
    }

    bool isDiscoveryThread() const { return sequencer.isCurrentThread(); }

    /** From the thread that ends ada::Ada: once this returns, no task holds this object, and none
        comes from a device thread any more, so the last reference ends on the caller's thread.
        Removed devices still waiting for their own thread are released with this object. */
    void finishDiscoveryWork()
    {
        mailbox->close();
        sequencer.push ([] {}).wait();
    }

    /** ada::Ada ends inside one of its own listener callbacks: the running task still holds this
        object, so it goes when that task ends. Until then it answers nobody and holds nothing of
        the platform's, and another ada::Ada may be made. */
    void closeFromDiscoveryThread()
    {
        releasePlatform();
        mailbox->close();

        while (! listeners.isEmpty())
            listeners.remove (**listeners.begin());

        claim.reset();
    }

    //==============================================================================
    // Pal::SystemDelegate: called by the platform's worker, one call at a time.
    void deviceAdded (std::shared_ptr<Pal::Device> platformDevice) override
    {
        auto made = dependencies.makeDevice (platformDevice);

        {
            // Discovery owns the device until it is removed; the hook only refers to it.
            std::lock_guard lock (platformDevicesMutex);
            platformDevices[platformDevice.get()] = made.device;
        }

        // The hook runs on the device's thread: it must not hold this object there, or the last
        // reference could end on that thread.
        made.setMountHandler (
            [weakSelf = weak_from_this(), target = mailbox, weakDevice = std::weak_ptr (made.device)]
            {
                if (auto device = weakDevice.lock())
                    target->post (additionTask (weakSelf, std::move (device)));
            });
    }

    void deviceRemoved (std::shared_ptr<Pal::Device> platformDevice) override
    {
        std::shared_ptr<Device::Implementation> device;
        {
            std::lock_guard lock (platformDevicesMutex);
            auto found = platformDevices.find (platformDevice.get());

            if (found == platformDevices.end())
                return; // never made (its construction failed): nothing to announce or release

            device = std::move (found->second);
            platformDevices.erase (found);
        }

        // Not waited for: the platform calls this with its device list locked, and a device still
        // busy would hold up every other unit. The device goes to the discovery thread, which
        // announces its removal and releases it there.
        sequencer.push (
            [weakSelf = weak_from_this(), device = std::move (device)]() mutable
            {
                if (auto self = weakSelf.lock())
                {
                    const Device handle (device);
                    self->removeMatching (handle, std::move (device));
                }
            });
    }

    bool supportsUsb() override { return true; }

    bool supportsUsbDevice (std::uint32_t productId) override
    {
        const auto supported = filter->supportsUsbDeviceWithProductId (productId);

        if (! supported)
        {
            sequencer.push (
                [weakSelf = weak_from_this(), productId]
                {
                    if (auto self = weakSelf.lock())
                    {
                        self->unsupportedProductIds.insert (productId);
                        self->listeners.call (&Listener::onUnsupportedDeviceConnected, productId);
                    }
                });
        }

        return supported;
    }

    //==============================================================================
    void queueAddition (std::shared_ptr<Device::Implementation> device)
    {
        sequencer.push (additionTask (weak_from_this(), std::move (device)));
    }

    void removeVirtualDevice (const Device& handle)
    {
        onDiscoveryThread ([handle] (Implementation& self) { self.removeMatching (handle, nullptr); });
    }

    void addListener (Listener& listener)
    {
        onDiscoveryThread ([&listener] (Implementation& self) { self.registerListener (listener); });
    }

    void removeListener (Listener& listener)
    {
        onDiscoveryThread ([&listener] (Implementation& self) { self.listeners.remove (listener); });
    }

    std::vector<Device> getConnectedDevices()
    {
        return onDiscoveryThread (
            [] (Implementation& self)
            {
                std::vector<Device> handles;

                for (const auto& device : self.devices)
                    handles.emplace_back (device);

                return handles;
            });
    }

private:
    /** Runs the function with this object on the discovery thread and returns its result: in
        place when called there (from a listener callback), where waiting for a task would never
        end; otherwise as a task the caller waits for. A task that finds this object gone returns
        an empty result. */
    template <typename Function, typename Value = std::invoke_result_t<Function&, Implementation&>>
    Value onDiscoveryThread (Function function)
    {

        if (isDiscoveryThread())
            return function (*this);

        auto done = sequencer.push (
            [weakSelf = weak_from_this(), function = std::move (function)]() mutable -> Value
            {
                if (auto self = weakSelf.lock())
                    return function (*self);

                return Value();
            });

        if constexpr (std::is_void_v<Value>)
            done.wait(); // also ends when the task is dropped with the sequencer
        else
            return done.get();
    }

    static std::function<void()> additionTask (std::weak_ptr<Implementation> weakSelf,
                                               std::shared_ptr<Device::Implementation> device)
    {
        return [weakSelf = std::move (weakSelf), device = std::move (device)]
        {
            if (auto self = weakSelf.lock())
            {
                self->devices.push_back (device);
                self->listeners.call (&Listener::onAdaDeviceConnected, Device (device));
            }
        };
    }

    bool isRegistered (const Listener* listener) const
    {
        return std::ranges::find (listeners, listener) != listeners.end();
    }

    /** Calls one listener; what it throws is logged and ends nothing else. */
    template <typename... Parameters, typename... Arguments>
    static void tell (Listener& listener, void (Listener::*callback) (Parameters...), const Arguments&... arguments)
    {
        try
        {
            (listener.*callback) (arguments...);
        }
        catch (const std::exception& e)
        {
            utils::log::error (std::string ("a discovery listener threw: ") + e.what());
        }
        catch (...)
        {
            utils::log::error ("a discovery listener threw an exception of unknown type");
        }
    }

    void registerListener (Listener& listener)
    {
        listeners.add (listener);

        // Replayed to this listener only, for as long as it stays registered. The lists are
        // copied: a callback may change them.
        const auto listed = devices;
        const std::vector<unsigned int> unsupported (unsupportedProductIds.begin(), unsupportedProductIds.end());

        for (const auto& device : listed)
            if (isRegistered (&listener))
                tell (listener, &Listener::onAdaDeviceConnected, Device (device));

        for (auto productId : unsupported)
            if (isRegistered (&listener))
                tell (listener, &Listener::onUnsupportedDeviceConnected, productId);
    }

    /** Takes every listed device equal to the handle out of the list and announces it, then
        releases those and the removed platform device's own, if any. */
    void removeMatching (const Device& handle, std::shared_ptr<Device::Implementation> removed)
    {
        auto taken =
            utils::vector::take (devices, [&handle] (const auto& device) { return Device (device) == handle; });

        for (const auto& device : taken)
            listeners.call (&Listener::onAdaDeviceDisconnected, Device (device));

        if (removed != nullptr && std::ranges::find (taken, removed) == taken.end())
            taken.push_back (std::move (removed));

        for (auto& device : taken)
            retire (std::move (device));
    }

    /** A device's destruction waits for what is queued on it, which may take long for a unit
        that has gone. It is kept until its own thread has run everything queued on it so far, and
        only then released, on the discovery thread, which meanwhile goes on with other work. */
    void retire (std::shared_ptr<Device::Implementation> device)
    {
        const auto* key = device.get();
        const auto& deviceThread = device->getTaskSequencer();
        leaving.push_back (std::move (device));

        deviceThread.push (
            [weakSelf = weak_from_this(), target = mailbox, key]
            {
                target->post (
                    [weakSelf, key]
                    {
                        if (auto self = weakSelf.lock())
                            (void)utils::vector::take (self->leaving,
                                                       [key] (const auto& left) { return left.get() == key; });
                    });
            });
    }

    // First, so that it is released last: no other ada::Ada exists until this one has gone.
    std::unique_ptr<InstanceClaim> claim;

    utils::ListenerList<Listener> listeners;
    std::vector<std::shared_ptr<Device::Implementation>> devices;
    std::unordered_set<unsigned int> unsupportedProductIds;
    /** Removed devices waiting for their own thread to finish what was queued on them. */
    std::vector<std::shared_ptr<Device::Implementation>> leaving;

    std::mutex platformDevicesMutex;
    std::unordered_map<const Pal::Device*, std::shared_ptr<Device::Implementation>> platformDevices;

    utils::TaskSequencer sequencer;
    const std::shared_ptr<Mailbox> mailbox = std::make_shared<Mailbox> (sequencer);
    std::unique_ptr<DeviceSupport> filter;
    Dependencies dependencies;
    std::shared_ptr<Pal::System> platform;
};

//==============================================================================
Ada::Ada (std::unique_ptr<DeviceSupport> filter, Dependencies dependencies)
    : implementation (std::make_shared<Implementation> (std::make_unique<InstanceClaim>(), std::move (filter),
                                                        std::move (dependencies)))
{
    // A platform that fails to start leaves through here; the implementation (and its discovery
    // thread) is released on the way out.
    implementation->startPlatform();
}

Ada::~Ada()
{
    if (implementation->isDiscoveryThread())
    {
        // Inside a listener callback: waiting for the discovery thread would never end.
        implementation->closeFromDiscoveryThread();
        implementation.reset();
        return;
    }

    // Stop the platform, then let the discovery thread finish what it holds, so the
    // implementation is released here and never on its own thread.
    implementation->releasePlatform();
    implementation->finishDiscoveryWork();
    implementation.reset();
}

void Ada::addListener (Listener& listener) const
{
    implementation->addListener (listener);
}

void Ada::removeListener (Listener& listener) const
{
    implementation->removeListener (listener);
}

std::unique_ptr<Ada::Discovery> Ada::createDiscovery (std::function<void (const Device&)> callback) const
{
    return std::make_unique<Discovery> (*this, std::move (callback));
}

void Ada::addVirtualDevice (std::unique_ptr<Device::Implementation> device)
{
    implementation->queueAddition (std::shared_ptr<Device::Implementation> (std::move (device)));
}

void Ada::removeVirtualDevice (const Device& device)
{
    implementation->removeVirtualDevice (device);
}

std::vector<Device> Ada::getConnectedDevices() const
{
    return implementation->getConnectedDevices();
}

std::optional<Device> Ada::findMatchingDevice (std::function<bool (const Device&)> predicate) const
{
    return waitForMatchingDevice (std::move (predicate), std::chrono::seconds (0));
}

std::optional<Device> Ada::waitForMatchingDeviceUntil (std::function<bool (const Device&)> predicate,
                                                       std::chrono::steady_clock::time_point deadline) const
{
    auto promise = std::make_shared<std::promise<std::optional<Device>>>();
    auto future = promise->get_future();

    auto discovery = createDiscovery (
        [promise, predicate = std::move (predicate)] (const Device& device)
        {
            if (! predicate (device))
                return;

            try
            {
                promise->set_value (device);
            }
            catch (const std::future_error&)
            {
                // a later match: the first one stands
            }
        });

    if (future.wait_until (deadline) == std::future_status::ready)
        return future.get();

    return std::nullopt;
}

Result<void> Ada::resetDeviceAndWaitForDisconnect (const Device& device, int timeoutSeconds) const
{
    DisconnectFuture disconnect (*this, device);
    addListener (disconnect);

    auto target = device; // reset is not a const operation of the handle
    Result<void> result = target.reset().get();

    if (result.has_value() &&
        disconnect.getFuture().wait_for (std::chrono::seconds (timeoutSeconds)) != std::future_status::ready)
        result = result::error ("timed out waiting for disconnect");

    removeListener (disconnect);
    return result;
}

//==============================================================================
Ada::Discovery::Discovery (const Ada& a, std::function<void (const Device&)> c)
    : ada (a)
    , callback (std::move (c))
{
    ada.addListener (*this);
}

Ada::Discovery::~Discovery()
{
    ada.removeListener (*this);
}

void Ada::Discovery::onAdaDeviceConnected (const Device& device)
{
    callback (device);
}

DisconnectFuture::DisconnectFuture (const Ada& a, const Device& d)
    : ada (a)
    , device (d)
    , future (promise.get_future())
{
}

void DisconnectFuture::onAdaDeviceDisconnected (const Device& disconnected)
{
    if (! fulfilled && disconnected == device)
    {
        fulfilled = true;
        promise.set_value();
    }
}

} // namespace ada
