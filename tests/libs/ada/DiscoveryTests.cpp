#include <ada/Ada.h>
#include <pal/Log.h>
#include <pal/System.h>
#include <testsupport/FakeDevice.h>

#include <kalmora-emulator/DirectFace.h>
#include <kalmora-emulator/Emulator.h>

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

/** Records every announcement, with the thread it came on. */
class RecordingAdaListener : public ada::Ada::Listener
{
public:
    void onAdaDeviceConnected (const ada::Device& device) override { record ("connected", device.getIdentity()); }
    void onAdaDeviceDisconnected (const ada::Device& device) override { record ("disconnected", device.getIdentity()); }
    void onUnsupportedDeviceConnected (unsigned int productId) override { record ("unsupported", productId); }

    std::vector<std::pair<std::string, std::size_t>> events() const
    {
        std::lock_guard lock (mutex);
        return recorded;
    }

    std::set<std::thread::id> threads() const
    {
        std::lock_guard lock (mutex);
        return threadIds;
    }

    /** False when fewer announcements than that have come within the time. */
    bool waitForEvents (std::size_t count)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (10s), [&] { return recorded.size() >= count; });
    }

private:
    void record (std::string what, std::size_t value)
    {
        {
            std::lock_guard lock (mutex);
            recorded.emplace_back (std::move (what), value);
            threadIds.insert (std::this_thread::get_id());
        }
        changed.notify_all();
    }

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::size_t>> recorded;
    std::set<std::thread::id> threadIds;
};

/** Runs the test's action for every device announced to it. */
class ActingListener : public ada::Ada::Listener
{
public:
    explicit ActingListener (std::function<void()> a)
        : action (std::move (a))
    {
    }

    void onAdaDeviceConnected (const ada::Device&) override
    {
        ++calls;
        action();
    }

    std::atomic<int> calls { 0 };

private:
    std::function<void()> action;
};

/** Set while the platform's device list is locked by this thread. */
thread_local bool holdingPlatformDeviceList = false;

/** Where a device was destroyed, and whether that thread held the platform's device list then. */
struct Release
{
    std::thread::id thread;
    bool underPlatformLock = false;
};

/** Goes like the control-protocol device: its destructor first waits for everything queued on
    it, so an operation held at its gate holds up its release. */
class TrackedDevice : public testsupport::FakeDevice
{
public:
    ~TrackedDevice() override
    {
        waitUntilIdle();
        released.set_value ({ std::this_thread::get_id(), holdingPlatformDeviceList });
    }

    std::shared_future<Release> whenReleased() const { return release; }

private:
    std::promise<Release> released;
    std::shared_future<Release> release = released.get_future().share();
};

class ProductFilter : public ada::DeviceSupport
{
public:
    bool supportsDeviceWithProductId (unsigned int productId) const override { return productId < 0x100; }
};

/** A platform system that, like the real one, may still call its delegate while it shuts down. */
class ScriptedSystem : public Pal::System
{
public:
    std::function<void()> onDestruction;
    ~ScriptedSystem() override
    {
        if (onDestruction)
            onDestruction();
    }
};

/** Stands in for the platform and the control-protocol device: it drives the discovery object
    through its Pal::SystemDelegate as the platform's worker would, and makes fake devices whose
    mount the test runs. */
class DiscoveryTest : public testing::Test
{
protected:
    struct Plugged
    {
        std::shared_ptr<Pal::Device> platformDevice;
        std::weak_ptr<testsupport::FakeDevice> device;
        std::function<void()> mountHook;
        std::shared_future<Release> released;
    };

    ada::Ada::Dependencies dependencies()
    {
        return { [this] (Pal::SystemDelegate* d)
                 {
                     delegate = d;
                     auto system = std::make_shared<ScriptedSystem>();
                     scriptedSystem = system;
                     return system;
                 },
                 [this] (std::shared_ptr<Pal::Device> platformDevice)
                 {
                     auto device = std::make_shared<TrackedDevice>();
                     auto& entry = plugged[platformDevice.get()];
                     entry.device = device;
                     entry.released = device->whenReleased();
                     return ada::Ada::NewDevice { device, [&entry] (std::function<void()> hook)
                                                  { entry.mountHook = std::move (hook); } };
                 } };
    }

    void SetUp() override { ada = std::make_unique<ada::Ada> (std::make_unique<ProductFilter>(), dependencies()); }

    void TearDown() override { ada.reset(); }

    std::shared_ptr<Pal::Device> newPlatformDevice()
    {
        emulators.push_back (std::make_unique<kalmora::emulator::Emulator>());
        return std::make_shared<kalmora::emulator::DirectFace> (*emulators.back());
    }

    /** The platform's arrival path: filter, then deviceAdded, then (unless told otherwise) the
        mount, which runs the hook on the device's own thread; the last two with the device list
        locked. Returns the platform device. */
    std::shared_ptr<Pal::Device> plug (unsigned int productId = 1, bool mountSucceeds = true)
    {
        auto platformDevice = newPlatformDevice();

        if (! delegate->supportsUsbDevice (productId))
            return platformDevice;

        const DeviceListLock lock;
        delegate->deviceAdded (platformDevice);
        auto& entry = plugged.at (platformDevice.get());

        if (mountSucceeds)
        {
            auto device = entry.device.lock();
            device->getTaskSequencer()
                .push (
                    [hook = std::move (entry.mountHook)]() mutable
                    {
                        if (hook)
                            hook();
                    })
                .get();
        }

        return platformDevice;
    }

    /** The platform's removal path, with the device list locked. */
    void unplug (const std::shared_ptr<Pal::Device>& platformDevice)
    {
        const DeviceListLock lock;
        delegate->deviceRemoved (platformDevice);
    }

    /** The release of the device made for the platform device; empty when it has not come within
        the time. */
    std::optional<Release> releaseOf (const std::shared_ptr<Pal::Device>& platformDevice)
    {
        const auto released = plugged.at (platformDevice.get()).released;

        if (released.wait_for (testsupport::scaled (10s)) != std::future_status::ready)
            return std::nullopt;

        return released.get();
    }

    /** True once a callback has finished. A callback that hangs fails the test, and the discovery
        object it hangs in is left behind: its thread can no longer be joined. */
    bool finishes (std::future<void> done)
    {
        if (done.wait_for (testsupport::scaled (10s)) == std::future_status::ready)
            return true;

        (void)ada.release();
        return false;
    }

    std::weak_ptr<testsupport::FakeDevice> deviceFor (const std::shared_ptr<Pal::Device>& platformDevice)
    {
        return plugged.at (platformDevice.get()).device;
    }

    /** Marks the platform's device list as locked by this thread for as long as it lives. */
    struct DeviceListLock
    {
        DeviceListLock() { holdingPlatformDeviceList = true; }
        ~DeviceListLock() { holdingPlatformDeviceList = false; }
    };

    std::vector<std::unique_ptr<kalmora::emulator::Emulator>> emulators;
    std::map<const Pal::Device*, Plugged> plugged;
    Pal::SystemDelegate* delegate = nullptr;
    std::weak_ptr<ScriptedSystem> scriptedSystem;
    std::unique_ptr<ada::Ada> ada;
};

ada::Device handleOf (const std::weak_ptr<testsupport::FakeDevice>& device)
{
    return ada::Device (std::weak_ptr<ada::Device::Implementation> (device.lock()));
}

TEST_F (DiscoveryTest, AMountedDeviceIsAnnouncedOnTheDiscoveryThreadAndListed)
{
    RecordingAdaListener listener;
    ada->addListener (listener);

    auto platformDevice = plug();
    const auto device = handleOf (deviceFor (platformDevice));
    const auto listed = ada->getConnectedDevices();

    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed.front(), device);
    EXPECT_EQ (listener.events(),
               (std::vector<std::pair<std::string, std::size_t>> { { "connected", device.getIdentity() } }));
    EXPECT_FALSE (listener.threads().contains (std::this_thread::get_id()));
    ada->removeListener (listener);
}

TEST_F (DiscoveryTest, RegistrationReplaysDevicesThenUnsupportedIdsToTheNewListenerOnly)
{
    RecordingAdaListener earlier;
    ada->addListener (earlier);

    const auto first = handleOf (deviceFor (plug()));
    const auto second = handleOf (deviceFor (plug()));
    plug (0x5000);              // refused by the filter
    ada->getConnectedDevices(); // its announcement was queued before this task
    const auto before = earlier.events().size();

    RecordingAdaListener later;
    ada->addListener (later); // the replay has run when this returns

    EXPECT_EQ (later.events(),
               (std::vector<std::pair<std::string, std::size_t>> { { "connected", first.getIdentity() },
                                                                   { "connected", second.getIdentity() },
                                                                   { "unsupported", 0x5000u } }));
    EXPECT_EQ (earlier.events().size(), before);
    ada->removeListener (later);
    ada->removeListener (earlier);
}

TEST_F (DiscoveryTest, AnUnsupportedDeviceIsToldOnEveryArrivalAndReplayedOnce)
{
    RecordingAdaListener listener;
    ada->addListener (listener);
    plug (0x5000);
    plug (0x5000);
    ada->getConnectedDevices(); // the announcements are queued before this task

    EXPECT_EQ (listener.events().size(), 2u);
    EXPECT_TRUE (plugged.empty()) << "an unsupported device is never made";

    RecordingAdaListener later;
    ada->addListener (later);
    EXPECT_EQ (later.events().size(), 1u);
    ada->removeListener (later);
    ada->removeListener (listener);
}

TEST_F (DiscoveryTest, AListenerAddedTwiceHearsTwiceAndOneRemovalEndsBoth)
{
    RecordingAdaListener listener;
    ada->addListener (listener);
    ada->addListener (listener);
    plug();
    ada->getConnectedDevices();
    EXPECT_EQ (listener.events().size(), 2u);

    ada->removeListener (listener);
    plug();
    ada->getConnectedDevices();
    EXPECT_EQ (listener.events().size(), 2u);
}

TEST_F (DiscoveryTest, UnplugAnnouncesTheDisconnectAndReleasesTheDevice)
{
    RecordingAdaListener listener;
    ada->addListener (listener);

    auto platformDevice = plug();
    const auto weakDevice = deviceFor (platformDevice);
    const auto device = handleOf (weakDevice);
    unplug (platformDevice);
    const auto release = releaseOf (platformDevice); // after the announcement
    ASSERT_TRUE (release.has_value());

    const auto events = listener.events();
    ASSERT_EQ (events.size(), 2u);
    EXPECT_EQ (events[1], std::make_pair (std::string ("disconnected"), device.getIdentity()));
    EXPECT_TRUE (weakDevice.expired()) << "discovery held the last reference";
    EXPECT_EQ (listener.threads(), std::set { release->thread }) << "released on the discovery thread";
    EXPECT_FALSE (release->underPlatformLock);
    EXPECT_TRUE (ada->getConnectedDevices().empty());

    const auto answer = device.getProductId().get();
    ASSERT_FALSE (answer.has_value());
    EXPECT_EQ (ada::result::description (answer), "device disconnected");
    ada->removeListener (listener);
}

TEST_F (DiscoveryTest, AFailedMountIsNeverAnnouncedAndLeavesNoDeviceBehind)
{
    RecordingAdaListener listener;
    ada->addListener (listener);

    auto platformDevice = plug (1, false);
    const auto weakDevice = deviceFor (platformDevice);
    EXPECT_FALSE (weakDevice.expired()) << "discovery owns the device while it mounts";

    unplug (platformDevice);
    const auto release = releaseOf (platformDevice);
    ASSERT_TRUE (release.has_value());
    EXPECT_TRUE (weakDevice.expired());
    EXPECT_NE (release->thread, std::this_thread::get_id());
    EXPECT_FALSE (release->underPlatformLock);
    EXPECT_TRUE (listener.events().empty());
    ada->removeListener (listener);
}

TEST_F (DiscoveryTest, ABusyDeviceUnpluggedHoldsUpNeitherThePlatformNorLaterArrivals)
{
    RecordingAdaListener listener;
    ada->addListener (listener);

    const auto busyUnit = plug();
    auto& gate = deviceFor (busyUnit).lock()->blockingGate();
    gate.close();
    const auto held = handleOf (deviceFor (busyUnit)).startAutoGainForChannel (0);
    ASSERT_TRUE (gate.waitUntilOccupied());

    // Its release waits for the held operation; the platform's worker must not.
    auto removal = std::async (std::launch::async, [&] { unplug (busyUnit); });
    if (removal.wait_for (testsupport::scaled (10s)) != std::future_status::ready)
    {
        gate.open();
        FAIL() << "the platform waited for a busy device to be released";
    }

    const auto laterUnit = plug();
    ASSERT_TRUE (listener.waitForEvents (3)) << "a unit plugged meanwhile was not announced";
    EXPECT_EQ (listener.events().back(),
               std::make_pair (std::string ("connected"), handleOf (deviceFor (laterUnit)).getIdentity()));
    EXPECT_FALSE (deviceFor (busyUnit).expired()) << "released before its held operation ended";

    // Opened on the discovery thread, by the replay to a new listener: the release that follows
    // there cannot overlap the opening.
    ActingListener opener ([&] { gate.open(); });
    ada->addListener (opener);
    ada->removeListener (opener);
    const auto release = releaseOf (busyUnit);
    ASSERT_TRUE (release.has_value());
    EXPECT_EQ (listener.threads(), std::set { release->thread }) << "released on the discovery thread";
    EXPECT_FALSE (release->underPlatformLock);
    ada->removeListener (listener);
}

TEST_F (DiscoveryTest, AListenerMayRemoveItselfFromItsCallback)
{
    std::promise<void> removed;
    ActingListener leaving (
        [&]
        {
            ada->removeListener (leaving);
            removed.set_value();
        });
    RecordingAdaListener staying;
    ada->addListener (leaving);
    ada->addListener (staying);

    plug();
    ASSERT_TRUE (finishes (removed.get_future()));
    plug();
    ada->getConnectedDevices(); // both announcements have run

    EXPECT_EQ (leaving.calls, 1);
    EXPECT_EQ (staying.events().size(), 2u) << "the listener after it still hears every announcement";
    ada->removeListener (staying);
}

TEST_F (DiscoveryTest, ADiscoveryObjectMayBeDestroyedFromItsCallback)
{
    std::promise<void> destroyed;
    std::atomic<int> calls { 0 };
    std::unique_ptr<ada::Ada::Discovery> discovery;
    discovery = ada->createDiscovery (
        [&] (const ada::Device&)
        {
            ++calls;
            auto& done = destroyed; // this callback goes with the discovery object
            discovery.reset();
            done.set_value();
        });

    plug();
    ASSERT_TRUE (finishes (destroyed.get_future()));
    plug();
    ada->getConnectedDevices();
    EXPECT_EQ (calls, 1);
}

TEST_F (DiscoveryTest, TheDiscoveryObjectMayBeDestroyedFromAListenerCallback)
{
    std::promise<void> destroyed;
    ActingListener closing (
        [&]
        {
            ada.reset();
            destroyed.set_value();
        });
    RecordingAdaListener later;
    ada->addListener (closing);
    ada->addListener (later);

    const auto platformDevice = plug();
    ASSERT_TRUE (finishes (destroyed.get_future()));
    EXPECT_TRUE (scriptedSystem.expired()) << "the platform is released in place";

    const auto release = releaseOf (platformDevice);
    ASSERT_TRUE (release.has_value()) << "the device goes with the discovery object";
    EXPECT_TRUE (later.events().empty()) << "a discovery object that has ended announces nothing";
    EXPECT_NO_THROW (ada::Ada (std::make_unique<ProductFilter>(), dependencies())) << "another one may be made";
}

TEST_F (DiscoveryTest, RemovingAnUnknownPlatformDeviceIsHarmless)
{
    EXPECT_NO_THROW (unplug (newPlatformDevice()));
}

TEST_F (DiscoveryTest, FindAndWaitForMatchingDevices)
{
    const auto any = [] (const ada::Device&) { return true; };
    EXPECT_FALSE (ada->findMatchingDevice (any).has_value());

    auto virtualDevice = std::make_unique<testsupport::FakeDevice>();
    const ada::Device expected (std::weak_ptr<ada::Device::Implementation> {});
    ada->addVirtualDevice (std::move (virtualDevice)); // queued, not waited for
    const auto found = ada->waitForMatchingDevice (any, 10s);
    ASSERT_TRUE (found.has_value());

    ada->addVirtualDevice (std::make_unique<testsupport::FakeDevice>());
    EXPECT_EQ (ada->findMatchingDevice (any), found) << "the first one announced wins";

    const auto none = ada->waitForMatchingDevice ([] (const ada::Device&) { return false; }, 50ms);
    EXPECT_FALSE (none.has_value());
}

TEST_F (DiscoveryTest, RemovingVirtualDevicesAnnouncesOnlyMatches)
{
    RecordingAdaListener listener;
    ada->addListener (listener);
    ada->addVirtualDevice (std::make_unique<testsupport::FakeDevice>());
    const auto device = ada->getConnectedDevices().at (0);

    const ada::Device stale (std::weak_ptr<ada::Device::Implementation> {});
    ada->removeVirtualDevice (stale);
    EXPECT_EQ (listener.events().size(), 1u);

    ada->removeVirtualDevice (device);
    EXPECT_EQ (listener.events().size(), 2u);
    EXPECT_TRUE (ada->getConnectedDevices().empty());
    ada->removeListener (listener);
}

/** A fake whose reset tells the test, so the test can play the platform removing it. */
class ResettableDevice : public testsupport::FakeDevice
{
public:
    std::promise<void> wasReset;
    ada::Result<void> reset() override
    {
        wasReset.set_value();
        return {};
    }
};

TEST_F (DiscoveryTest, ResetAndWaitSucceedsWhenTheDeviceGoesAndTimesOutWhenItStays)
{
    auto resettable = std::make_unique<ResettableDevice>();
    auto resetSeen = resettable->wasReset.get_future();
    ada->addVirtualDevice (std::move (resettable));
    const auto device = ada->getConnectedDevices().at (0);

    std::jthread platform (
        [&]
        {
            resetSeen.wait();
            ada->removeVirtualDevice (device);
        });
    EXPECT_TRUE (ada->resetDeviceAndWaitForDisconnect (device, 5).has_value());
    platform.join();

    ada->addVirtualDevice (std::make_unique<testsupport::FakeDevice>());
    const auto staying = ada->getConnectedDevices().at (0);
    const auto result = ada->resetDeviceAndWaitForDisconnect (staying, 1);
    ASSERT_FALSE (result.has_value());
    EXPECT_EQ (ada::result::description (result), "timed out waiting for disconnect");
}

TEST_F (DiscoveryTest, OnlyOneDiscoveryObjectAtATime)
{
    EXPECT_THROW (ada::Ada (std::make_unique<ProductFilter>(), dependencies()), std::logic_error);
    ada.reset();
    EXPECT_NO_THROW (ada::Ada (std::make_unique<ProductFilter>(), dependencies()));
}

TEST_F (DiscoveryTest, ThePlatformIsReleasedBeforeTheDevicesAndTheDiscoveryThread)
{
    auto platformDevice = plug();
    const auto weakDevice = deviceFor (platformDevice);
    const auto device = handleOf (weakDevice);

    // Registered until the end: it hears what discovery still does while it goes.
    RecordingAdaListener listener;
    ada->addListener (listener);

    // The platform's worker still removes a device while the system shuts down.
    scriptedSystem.lock()->onDestruction = [&] { unplug (platformDevice); };
    ada.reset();

    // The removal found the device still known and a discovery thread still running.
    EXPECT_EQ (listener.events().back(), std::make_pair (std::string ("disconnected"), device.getIdentity()));
    EXPECT_TRUE (weakDevice.expired());
}

/** Keeps every platform log line. */
class PlatformLog : public Pal::log::Sink
{
public:
    void write (Pal::log::Level level, std::string_view message) override
    {
        std::lock_guard lock (mutex);
        lines.push_back (Pal::log::formatLine (level, message));
    }

    std::vector<std::string> all() const
    {
        std::lock_guard lock (mutex);
        return lines;
    }

private:
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

TEST_F (DiscoveryTest, DevicesGoQuietlyWithTheDiscoveryObject)
{
    const auto weakDevice = deviceFor (plug());
    // Registered through the end: a disconnection announced while the object goes would reach it.
    RecordingAdaListener listener;
    ada->addListener (listener);
    const auto before = listener.events();
    ASSERT_EQ (before.size(), 1u) << "the device was announced when the listener came";

    auto log = std::make_shared<PlatformLog>();
    {
        Pal::log::ScopedSink capture (log, Pal::log::Level::verbose);
        ada.reset();
    }
    EXPECT_TRUE (weakDevice.expired());
    EXPECT_EQ (listener.events(), before);
    EXPECT_EQ (log->all(), std::vector<std::string> {}) << "the platform is released, not told to shut down";
}

} // namespace
