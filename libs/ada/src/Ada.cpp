#include "ada/Ada.h"

#include <pal/System.h>
#include <utils/Containers.h>
#include <utils/Debug.h>
#include <utils/ListenerList.h>
#include <utils/Log.h>
#include <utils/TaskSequencer.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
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
} // namespace

DeviceSupport::~DeviceSupport() = default;

Ada::Listener::~Listener() = default;
void Ada::Listener::onAdaDeviceDisconnected (const Device&) {}
void Ada::Listener::onUnsupportedDeviceConnected (unsigned int) {}

//==============================================================================
class Ada::Implementation : public Pal::SystemDelegate, public std::enable_shared_from_this<Implementation>
{
public:
    Implementation (std::unique_ptr<DeviceSupport> f, Dependencies d)
        : filter (std::move (f))
        , dependencies (std::move (d))
    {
        if (filter == nullptr)
            throw std::invalid_argument ("ada::Ada needs a product filter");
    }

    ~Implementation() override
    {
        KALMORA_ASSERT (! sequencer.isCurrentThread(), "discovery is released off its own thread");
        // The platform goes first: its worker may still be calling deviceAdded or deviceRemoved,
        // which use the map and the sequencer below.
        releasePlatform();

        {
            std::lock_guard lock (platformDevicesMutex);
            platformDevices.clear();
        }

        while (! devices.empty())
            devices.pop_back();
    }

    void startPlatform() { platform = dependencies.createSystem (this); }

    void releasePlatform()
    {
        if (platform != nullptr)
        {
            platform->shutdown();
            platform.reset();
        }
    }

    /** Waits until every task queued so far has run. */
    void drain() const
    {
        sequencer.push ([] {}).wait();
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

        made.setMountHandler (
            [weakSelf = weak_from_this(), weakDevice = std::weak_ptr (made.device)]
            {
                auto self = weakSelf.lock();
                auto device = weakDevice.lock();

                if (self != nullptr && device != nullptr)
                    self->queueAddition (std::move (device));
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

        removeMatching (Device (device));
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
        sequencer.push (
            [weakSelf = weak_from_this(), device = std::move (device)]() mutable
            {
                if (auto self = weakSelf.lock())
                {
                    self->devices.push_back (device);
                    self->listeners.call (&Listener::onAdaDeviceConnected, Device (device));
                }
            });
    }

    void removeMatching (const Device& handle)
    {
        KALMORA_ASSERT (! sequencer.isCurrentThread(), "waiting for discovery's thread on itself never ends");
        sequencer
            .push (
                [weakSelf = weak_from_this(), handle]
                {
                    auto self = weakSelf.lock();

                    if (self == nullptr)
                        return;

                    auto taken = utils::vector::take (self->devices, [&handle] (const auto& device)
                                                      { return Device (device) == handle; });

                    for (const auto& device : taken)
                        self->listeners.call (&Listener::onAdaDeviceDisconnected, Device (device));
                })
            .wait();
    }

    void addListener (Listener& listener)
    {
        KALMORA_ASSERT (! sequencer.isCurrentThread(), "waiting for discovery's thread on itself never ends");
        sequencer
            .push (
                [weakSelf = weak_from_this(), &listener]
                {
                    auto self = weakSelf.lock();

                    if (self == nullptr)
                        return;

                    self->listeners.add (listener);

                    // Replay to this listener only.
                    utils::ListenerList<Listener> one;
                    one.add (listener);

                    for (const auto& device : self->devices)
                        one.call (&Listener::onAdaDeviceConnected, Device (device));

                    for (auto productId : self->unsupportedProductIds)
                        one.call (&Listener::onUnsupportedDeviceConnected, productId);
                })
            .wait();
    }

    void removeListener (Listener& listener)
    {
        KALMORA_ASSERT (! sequencer.isCurrentThread(), "waiting for discovery's thread on itself never ends");
        sequencer
            .push (
                [weakSelf = weak_from_this(), &listener]
                {
                    if (auto self = weakSelf.lock())
                        self->listeners.remove (listener);
                })
            .wait();
    }

    std::vector<Device> getConnectedDevices()
    {
        KALMORA_ASSERT (! sequencer.isCurrentThread(), "waiting for discovery's thread on itself never ends");
        return sequencer
            .push (
                [weakSelf = weak_from_this()]
                {
                    std::vector<Device> handles;

                    if (auto self = weakSelf.lock())
                        for (const auto& device : self->devices)
                            handles.emplace_back (device);

                    return handles;
                })
            .get();
    }

private:
    utils::ListenerList<Listener> listeners;
    std::vector<std::shared_ptr<Device::Implementation>> devices;
    std::unordered_set<unsigned int> unsupportedProductIds;

    std::mutex platformDevicesMutex;
    std::unordered_map<const Pal::Device*, std::shared_ptr<Device::Implementation>> platformDevices;

    utils::TaskSequencer sequencer;
    std::unique_ptr<DeviceSupport> filter;
    Dependencies dependencies;
    std::shared_ptr<Pal::System> platform;
};

//==============================================================================
namespace
{
    // Held by the implementation's deleter, so the claim ends only when the implementation has gone.
    struct ClaimedImplementationDeleter
    {
        std::shared_ptr<InstanceClaim> claim;

        void operator() (Ada::Implementation* implementation) const { delete implementation; }
    };
} // namespace

Ada::Ada (std::unique_ptr<DeviceSupport> filter, Dependencies dependencies)
{
    auto claim = std::make_shared<InstanceClaim>();
    implementation = std::shared_ptr<Implementation> (new Implementation (std::move (filter), std::move (dependencies)),
                                                      ClaimedImplementationDeleter { claim });
    // A platform that fails to start leaves through here; the implementation (and its discovery
    // thread) is released on the way out.
    implementation->startPlatform();
}

Ada::~Ada()
{
    // Stop the platform, then let the discovery thread finish what it holds, so the
    // implementation is released here and never on its own thread.
    implementation->releasePlatform();
    implementation->drain();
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
    implementation->removeMatching (device);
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
