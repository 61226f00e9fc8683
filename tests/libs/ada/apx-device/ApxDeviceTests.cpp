// The control-protocol device over the emulator's direct face, with a fake strategy factory and
// strategy that record what reaches them and on which thread.
#include "ForwardingTable.h"
#include "TestSupport.h"

#include <ada/apx-device/ApxDevice.h>
#include <ada/apx-device/ApxDeviceStrategy.h>
#include <ada/apx-device/ApxDeviceStrategyFactory.h>
#include <testsupport/RecordingDeviceListener.h>

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

using namespace apxtest;
using kalmora::emulator::Emulator;
using kalmora::emulator::Model;

namespace
{

/** What the fake strategies saw, shared with the test. */
struct Probe
{
    // Guards calls and threads in record and seen, and guards the counters at the places where the
    // fakes change them.
    std::mutex mutex;
    // calls and threads are appended together under one lock, so threads[i] is the thread that
    // made calls[i].
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    // Numbers each new strategy from 1, so a product name such as "Fake 2" tells which strategy
    // answered.
    int strategiesMade = 0;
    int strategiesDestroyed = 0;
    std::thread::id destroyedOn;
    bool factoryThrows = false;
    // Empty by default. getMeterReadFrequency hands it back, and the meter test sets it to 200.
    std::optional<double> meterFrequency;
    std::promise<std::uint32_t> notification;
    // Set on the third meter read. Mount reads the meters once, so this shows the device's timer
    // has read twice after mounting.
    std::promise<void> metersAfterMount;
    // Counts getMeterLevels calls under the mutex so that the third one can be recognised.
    int meterReads = 0;
    /** The strategy's destructor posts events from a thread of its own while it ends, as a
        co-processor updater's time-out can. */
    bool postWhileDestroyed = false;

    void record (std::string call)
    {
        std::lock_guard lock (mutex);
        calls.push_back (std::move (call));
        threads.push_back (std::this_thread::get_id());
    }

    std::vector<std::string> seen()
    {
        std::lock_guard lock (mutex);
        return calls;
    }
};

class FakeStrategy : public ada::ApxDeviceStrategy
{
public:
    FakeStrategy (std::shared_ptr<Probe> p, const ada::ApxDevice::ChangeBroadcaster& broadcaster)
        : ada::ApxDeviceStrategy (broadcaster)
        , probe (std::move (p))
    {
    }

    // With postWhileDestroyed set, a separate thread posts 50 failure events through
    // notifyListeners and is joined before the destructor goes on. The posts therefore happen
    // while the strategy is ending, and the device's sequencer must still exist to take them.
    ~FakeStrategy() override
    {
        if (probe->postWhileDestroyed)
        {
            std::thread poster (
                [this]
                {
                    for (int i = 0; i < 50; ++i)
                        notifyListeners (&ada::DeviceListener::onFirmwareUpdateFailed, ada::FirmwareSegment { "ESP32" },
                                         ada::Error (ada::Exception ("Firmware update timed out.")));
                });
            poster.join();
        }
        // The count and the thread are written under the lock because the test reads them to check
        // whether, and on which thread, the strategy ended.
        std::lock_guard lock (probe->mutex);
        ++probe->strategiesDestroyed;
        probe->destroyedOn = std::this_thread::get_id();
    }

    ada::Result<std::string> getProductName() const override
    {
        probe->record ("getProductName");
        // The strategy's number is in its name, so tests can tell a remounted strategy from the
        // first one.
        return "Fake " + std::to_string (number);
    }

    ada::Result<std::string> getFirmwareVersion() const override
    {
        probe->record ("getFirmwareVersion");
        // Always fails, so tests can see a strategy's error pass through the device unchanged.
        return ada::result::error ("firmware version unreadable");
    }

    ada::Result<void> setPreampGainForChannel (int channel, const utils::Level& gain) override
    {
        // The arguments go into the record so tests can check what reached the strategy.
        // std::to_string of a float prints six decimals, which is why 0.5 appears as "0.500000".
        probe->record ("setPreampGainForChannel " + std::to_string (channel) + " " + std::to_string (gain.toGain()));
        return {};
    }

    ada::Result<ada::Clock> getClockSource() const override
    {
        probe->record ("getClockSource");
        return ada::Clock { 3, "Internal", 1u };
    }

    ada::Result<std::vector<ada::MeterLevel>> getMeterLevels() const override
    {
        probe->record ("getMeterLevels");
        // The lock is taken only after record has returned, because record locks the same
        // non-recursive std::mutex.
        std::lock_guard lock (probe->mutex);
        // Only the third read sets the promise. Later reads count past 3 and do not set it again.
        if (++probe->meterReads == 3)
            probe->metersAfterMount.set_value();
        return std::vector<ada::MeterLevel> { { ada::ChannelId (0), ada::ChannelId (1), utils::Level (0.5f) } };
    }

    void initialiseRoutings() override { probe->record ("initialiseRoutings"); }

    void userDcpReceived (std::uint32_t mask) override
    {
        probe->record ("userDcpReceived");
        // Hands the mask to the test through a one-shot promise, so each test can observe a single
        // user DCP.
        probe->notification.set_value (mask);
    }

    void sampleRateChanged() override { probe->record ("sampleRateChanged"); }

    std::optional<double> getMeterReadFrequency() const override
    {
        probe->record ("getMeterReadFrequency");
        return probe->meterFrequency;
    }

    int number = 0;

private:
    std::shared_ptr<Probe> probe;
};

// Records each call, throws when factoryThrows is set, and otherwise numbers and returns a
// FakeStrategy that shares the probe.
class FakeFactory : public ada::ApxDeviceStrategyFactory
{
public:
    explicit FakeFactory (std::shared_ptr<Probe> p)
        : probe (std::move (p))
    {
    }

    std::unique_ptr<ada::ApxDeviceStrategy>
    makeDeviceStrategy (Pal::Device& device, const ada::ApxDevice::ChangeBroadcaster& broadcaster) override
    {
        probe->record ("makeDeviceStrategy");
        if (probe->factoryThrows)
            throw std::runtime_error ("no metadata");
        // The strategy gets the proxy, never the platform device itself.
        EXPECT_NE (dynamic_cast<apx::PalDeviceProxy*> (&device), nullptr);
        auto strategy = std::make_unique<FakeStrategy> (probe, broadcaster);
        std::lock_guard lock (probe->mutex);
        // Numbered under the lock, so two mounts cannot give two strategies the same number.
        strategy->number = ++probe->strategiesMade;
        return strategy;
    }

private:
    std::shared_ptr<Probe> probe;
};

// The members are built in declaration order, so the device is made from the face and from a
// FakeFactory that shares the probe with the test.
class ApxDeviceTest : public ::testing::Test
{
protected:
    Emulator emulator { Emulator::Options { Model::Two, 4711, 1024 } };
    std::shared_ptr<TestFace> face = std::make_shared<TestFace> (emulator);
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    std::shared_ptr<ada::ApxDevice> device =
        std::make_shared<ada::ApxDevice> (face, std::make_unique<FakeFactory> (probe));
    testsupport::RecordingDeviceListener listener;

    /** Runs an operation on the device's task thread, as the device handle does. */
    template <typename Operation>
    auto run (Operation operation)
    {
        // Pushes the call and waits on its future, so the operation runs on the device's task
        // thread and its result comes back to the test thread.
        return device->getTaskSequencer().push ([this, operation] { return operation (*device); }).get();
    }

    std::thread::id taskThreadId()
    {
        // Tests also use this as a barrier: once it returns, every task pushed before it has run.
        return device->getTaskSequencer().push ([] { return std::this_thread::get_id(); }).get();
    }

    // The listener is removed first, then the device is released, and only then is the face shut
    // down.
    void TearDown() override
    {
        device->removeListener (listener);
        device.reset();
        face->shutdown();
    }
};

TEST_F (ApxDeviceTest, EveryOperationAnswersDeviceDisconnectedBeforeMountWithoutReachingAStrategy)
{
    device->addListener (listener);

    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getProductName(); })), "device disconnected");
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getProductId(); })), "device disconnected");
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getSerialNumber(); })), "device disconnected");
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getDriverVersion(); })), "device disconnected");
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getSampleRate(); })), "device disconnected");
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.reset(); })), "device disconnected");
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getEnvironmentVariables(); })), "device disconnected");
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.request (std::any (1)); })), "device disconnected");
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.setPreampGainForChannel (0, utils::Level (1.0f)); })),
               "device disconnected");
    // Before mount no strategy exists, so the probe saw nothing, not even a factory call.
    EXPECT_TRUE (probe->seen().empty());

    // The four the handle never passes keep the interface's defaults.
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getPhantomPowerPersist(); })),
               "getPhantomPowerPersist");
}

TEST (ApxDeviceForwarding, EveryOperationItDoesNotAnswerItselfReachesTheStrategyWithItsArgumentsWhileMounted)
{
    using namespace forwardingtable;
    // Operations the device answers itself, so they must never reach the strategy.
    const std::set<std::string> answeredByTheDevice {
        "getProductId", "getSerialNumber",        "getDriverVersion",       "setSampleRate",           "getSampleRate",
        "reset",        "setEnvironmentVariable", "getEnvironmentVariable", "getEnvironmentVariables", "request"
    };
    // Operations that keep the interface's default, whose answer is the operation's own name.
    const std::set<std::string> keptDefaults { "setPhantomPowerPersist", "getPhantomPowerPersist", "setGainHaloColour",
                                               "getGainHaloColour" };

    class RecordingFactory : public ada::ApxDeviceStrategyFactory
    {
    public:
        std::unique_ptr<ada::ApxDeviceStrategy> makeDeviceStrategy (Pal::Device&,
                                                                    const ada::ApxDevice::ChangeBroadcaster& b) override
        {
            // The strategy shares the factory's calls vector, so the test can still read it after
            // the factory has been moved into the device.
            return std::make_unique<RecordingStrategy> (calls, b);
        }
        std::shared_ptr<std::vector<Call>> calls = std::make_shared<std::vector<Call>>();
    };

    Emulator emulator { Emulator::Options { Model::Two, 4711, 1024 } };
    auto face = std::make_shared<TestFace> (emulator);
    auto factory = std::make_unique<RecordingFactory>();
    // The shared vector is taken before the factory is moved into the device.
    const auto calls = factory->calls;
    auto device = std::make_shared<ada::ApxDevice> (face, std::move (factory));

    // Runs the whole table on the device's task thread, as the handle would.
    const auto runTable = [&] (auto check)
    {
        // The whole table runs in one task on the device's thread. calls is cleared before each
        // operation, so each check sees only that operation's calls.
        device->getTaskSequencer()
            .push (
                [&]
                {
                    for (const auto& operation : allOperations())
                    {
                        calls->clear();
                        check (operation, operation.callWithSamples (*device));
                    }
                })
            .get();
    };

    runTable (
        [&] (const Operation& operation, const std::string& answer)
        {
            // Before mount, defaults answer with their name, everything else answers "device
            // disconnected", and nothing reaches a strategy.
            EXPECT_EQ (answer, keptDefaults.contains (operation.name) ? operation.name : "device disconnected");
            EXPECT_TRUE (calls->empty()) << operation.name;
        });

    face->initialise();
    ASSERT_TRUE (device->isMounted());
    runTable (
        [&] (const Operation& operation, const std::string& answer)
        {
            if (keptDefaults.contains (operation.name))
            {
                EXPECT_EQ (answer, operation.name);
            }
            if (answeredByTheDevice.contains (operation.name) || keptDefaults.contains (operation.name))
            {
                // Operations answered by the device, and those keeping defaults, must neither give
                // the strategy's "inner" answer nor leave a recorded call.
                EXPECT_NE (answer, "inner " + operation.name);
                EXPECT_TRUE (calls->empty()) << operation.name;
            }
            else
            {
                EXPECT_EQ (answer, "inner " + operation.name);
                // Each forwarded operation must leave exactly one recorded call, equal to { name,
                // true }.
                EXPECT_EQ (*calls, (std::vector<Call> { { operation.name, true } })) << operation.name;
            }
        });

    // Released in the same order as the fixture's TearDown: the device first, then the face is
    // shut down.
    device.reset();
    face->shutdown();
}

TEST_F (ApxDeviceTest, MountRunsOnTheTaskThreadInOrderAndCallsTheHandlerOnceBeforeReturning)
{
    const auto taskThread = taskThreadId();
    std::atomic<int> handlerCalls = 0;
    std::thread::id handlerThread;
    bool mountedWhenHandlerRan = false;
    auto sentinel = std::make_shared<int> (0);
    device->setMountHandler (
        [&, sentinel, weak = std::weak_ptr<ada::ApxDevice> (device)]
        {
            ++handlerCalls;
            handlerThread = std::this_thread::get_id();
            const auto locked = weak.lock();
            mountedWhenHandlerRan = locked != nullptr && locked->isMounted();
        });
    // After this reset the handler's copy of sentinel is its only owner.
    sentinel.reset();

    face->initialise(); // the platform mounts the device through its delegate

    EXPECT_EQ (handlerCalls, 1);
    EXPECT_EQ (handlerThread, taskThread);
    EXPECT_TRUE (mountedWhenHandlerRan);
    // The order of the mount steps on the task thread: the strategy is made, routings are set up,
    // the meters are read once, and then the meter rate is asked for.
    EXPECT_EQ (probe->seen(), (std::vector<std::string> { "makeDeviceStrategy", "initialiseRoutings", "getMeterLevels",
                                                          "getMeterReadFrequency" }));
    for (const auto& thread : probe->threads)
        EXPECT_EQ (thread, taskThread);

    EXPECT_EQ (run ([] (ada::ApxDevice& d) { return d.getProductId(); }), 0x5A02u);
    EXPECT_EQ (run ([] (ada::ApxDevice& d) { return d.getSerialNumber(); }), face->getSerialNumber());

    // A second mount makes a new strategy but never calls the handler again.
    device->mount();
    EXPECT_EQ (handlerCalls, 1);
    EXPECT_EQ (run ([] (ada::ApxDevice& d) { return d.getProductName(); }), "Fake 2");
    EXPECT_EQ (probe->strategiesDestroyed, 1);
}

TEST_F (ApxDeviceTest, TheMountHandlerIsReleasedOnceItHasRun)
{
    auto captured = std::make_shared<int> (0);
    device->setMountHandler ([captured] {});
    face->initialise();
    // A count of 1 means the device no longer holds the handler's copy of captured.
    EXPECT_EQ (captured.use_count(), 1);
}

TEST_F (ApxDeviceTest, AFailedMountLeavesTheDeviceUnmountedUnannouncedAndReleasable)
{
    probe->factoryThrows = true;
    bool handlerCalled = false;
    device->setMountHandler ([&handlerCalled] { handlerCalled = true; });

    face->initialise();

    EXPECT_FALSE (handlerCalled);
    EXPECT_FALSE (device->isMounted());
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getProductName(); })), "device disconnected");
    // A throwing factory stops the mount before any routing or meter call.
    EXPECT_EQ (probe->seen(), std::vector<std::string> { "makeDeviceStrategy" });

    // A handler holding the device only weakly leaves the creator the only owner.
    std::weak_ptr<ada::ApxDevice> weak = device;
    device->setMountHandler ([weak] {});
    // A count of 1 shows the device keeps no owning reference to itself through the handler.
    EXPECT_EQ (device.use_count(), 1);
}

TEST_F (ApxDeviceTest, MountedOperationsGoToTheStrategyAndItsErrorsComeBackUnchanged)
{
    face->initialise();

    EXPECT_EQ (run ([] (ada::ApxDevice& d) { return d.getProductName(); }), "Fake 1");
    EXPECT_TRUE (run ([] (ada::ApxDevice& d) { return d.setPreampGainForChannel (1, utils::Level (0.5f)); }));
    // An unreadable firmware version stays a failure on its way through the device.
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getFirmwareVersion(); })),
               "firmware version unreadable");
    // FakeStrategy does not override getMixes, so the answer is the default that names the
    // operation.
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getMixes(); })), "getMixes");
    // The driver version is answered by the device, not the strategy.
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getDriverVersion(); })),
               "no driver version available");

    const auto calls = probe->seen();
    // The last recorded call is getFirmwareVersion. getMixes and getDriverVersion add no record,
    // so the gain call is second from the end.
    EXPECT_EQ (calls[calls.size() - 2], "setPreampGainForChannel 1 0.500000");
}

TEST_F (ApxDeviceTest, OwnAnswersUseTheProxy)
{
    face->initialise();

    face->sampleRate = 96000;
    EXPECT_EQ (run ([] (ada::ApxDevice& d) { return d.getSampleRate(); }), 96000);
    // Casting -1 gives the largest std::uint32_t, which the device reports as an invalid sample
    // rate.
    face->sampleRate = static_cast<std::uint32_t> (-1);
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.getSampleRate(); })), "Invalid sample rate");
    EXPECT_TRUE (run ([] (ada::ApxDevice& d) { return d.setSampleRate (44100); }));
    EXPECT_EQ (face->sampleRate, 44100u);

    // request is answered by the device itself, and the fake device has no metadata.
    EXPECT_EQ (errorText (run ([] (ada::ApxDevice& d) { return d.request (std::any (1)); })),
               "device does not have metadata");
}

TEST_F (ApxDeviceTest, UnmountDisconnectsAtOnceAndDestroysTheStrategyLaterOnTheTaskThread)
{
    face->initialise();
    const auto taskThread = taskThreadId();

    // Hold the task thread so the unmount's task waits behind it.
    std::promise<void> release;
    std::promise<ada::Result<std::string>> queuedAnswer;
    // The first task blocks the task thread until release is set. The second is queued behind it
    // and asks for the product name.
    device->getTaskSequencer().push ([&] { release.get_future().wait(); });
    device->getTaskSequencer().push ([&] { queuedAnswer.set_value (device->getProductName()); });

    // Shutdown unmounts at once on this thread, while destroying the strategy waits behind the
    // held task thread.
    face->shutdown(); // unmount
    EXPECT_FALSE (device->isMounted());
    EXPECT_EQ (probe->strategiesDestroyed, 0);
    release.set_value();

    // The queued call runs after the unmount, so it gets "device disconnected" rather than the
    // strategy's answer.
    EXPECT_EQ (errorText (queuedAnswer.get_future().get()), "device disconnected");
    (void)taskThreadId();
    EXPECT_EQ (probe->strategiesDestroyed, 1);
    EXPECT_EQ (probe->destroyedOn, taskThread);
}

TEST_F (ApxDeviceTest, PlatformNotificationsBecomeStrategyCallsAndListenerEventsOnTheTaskThread)
{
    face->initialise();
    device->addListener (listener);
    const auto taskThread = taskThreadId();

    // Called from the test thread, the notification must reach the strategy on the task thread.
    device->userDcpReceived (0x00200000);
    auto mask = probe->notification.get_future();
    ASSERT_TRUE (arrives (mask));
    EXPECT_EQ (mask.get(), 0x00200000u);

    face->sampleRate = 88200;
    device->sampleRateChanged();
    device->clockSourceChanged();
    device->clockLockChanged();
    ASSERT_TRUE (listener.waitForEvents (3));

    const auto events = listener.events();
    EXPECT_EQ (events[0].callback, "onSampleRateChanged");
    EXPECT_EQ (events[0].arguments, "88200");
    EXPECT_EQ (events[1].callback, "onClockSourceChanged");
    // Both clockSourceChanged and clockLockChanged come out as onClockSourceChanged, with the same
    // arguments.
    EXPECT_EQ (events[2].callback, "onClockSourceChanged");
    EXPECT_EQ (events[1].arguments, events[2].arguments);
    for (const auto& event : events)
        EXPECT_EQ (event.thread, taskThread);

    const auto calls = probe->seen();
    EXPECT_NE (std::find (calls.begin(), calls.end(), "sampleRateChanged"), calls.end());
}

TEST_F (ApxDeviceTest, NotificationsWhileUnmountedReachNeitherStrategyNorListeners)
{
    face->initialise();
    device->addListener (listener);
    face->shutdown();

    // Records the call count after the unmount, so only the notifications below could add to it.
    const auto before = probe->seen().size();
    device->userDcpReceived (1);
    device->sampleRateChanged();
    device->clockSourceChanged();
    (void)taskThreadId();
    (void)taskThreadId(); // and any notification they might have queued

    EXPECT_EQ (probe->seen().size(), before);
    EXPECT_TRUE (listener.events().empty());
}

TEST_F (ApxDeviceTest, AStrategyThatNamesARateIsMeteredByTheDeviceTimer)
{
    probe->meterFrequency = 200.0;
    face->initialise();
    device->addListener (listener);

    // The third read can only come from the device's own timer, since mount reads the meters once.
    auto threeReads = probe->metersAfterMount.get_future();
    ASSERT_TRUE (arrives (threeReads));
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (listener.events().front().callback, "onMeterLevelsChanged");
}

TEST_F (ApxDeviceTest, TheStrategyEndsBeforeTheTaskThreadSoItsLastEventsHaveSomewhereToGo)
{
    probe->postWhileDestroyed = true;
    face->initialise();
    device->addListener (listener);
    device->removeListener (listener);

    device.reset(); // under the address sanitizer a post into a freed sequencer would be caught here
    EXPECT_EQ (probe->strategiesDestroyed, 1);
    // A fresh device, so that TearDown has one to release.
    device = std::make_shared<ada::ApxDevice> (face, std::make_unique<FakeFactory> (probe));
}

TEST_F (ApxDeviceTest, TheDeviceDetachesFromThePlatformDeviceWhenItEnds)
{
    device.reset();
    // Runs the mount path with the device already destroyed, so the platform device must no longer
    // point at it.
    face->initialise(); // nobody to mount: must not reach a destroyed device
    device = std::make_shared<ada::ApxDevice> (face, std::make_unique<FakeFactory> (probe));
    EXPECT_FALSE (device->isMounted());
}

TEST (ApxDeviceBuildDriverVersion, JoinsFourDecimalFields)
{
    // Each field is printed in decimal and the fields are joined by dots.
    EXPECT_EQ (ada::buildDriverVersion (1, 0, 65535, 7), "1.0.65535.7");
}

} // namespace
