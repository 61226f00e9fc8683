/*
 * Tests an ada::Device handle that is built from a shared or weak pointer to an
 * ada::Device::Implementation and forwards operations to it. Forwarded calls are queued on the
 * implementation's utils::TaskSequencer and return an AsyncResult at once, while a handle without
 * a live device answers "DeviceDisconnected" straight away; four kept operations are answered by
 * the handle itself with NotImplemented. Further groups check that calls from several threads keep
 * their order, that meter polls run on the device's thread until stopped, and that equality and
 * hashing stay fixed after the device has gone. The last group follows the listener registrations
 * a handle records, and what becomes of them when it is copied, moved, assigned, swapped or
 * destroyed. FakeDevice's blocking gate holds the device thread so calls can be caught while
 * queued, and RecordingDeviceListener captures the notifications that arrive.
 */
#include "OperationTable.h"

#include <testsupport/FakeDevice.h>
#include <testsupport/RecordingDeviceListener.h>

#include <testsupport/Limits.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace
{

using operationtable::allOperations;
using operationtable::Outcome;
using testsupport::FakeDevice;
using testsupport::RecordingDeviceListener;
using namespace std::chrono_literals;

/** Implements nothing: every operation keeps the interface's default. */
class BareDevice : public ada::Device::Implementation
{
public:
    // Handles push forwarded calls onto this sequencer, so holding it with a blocking task keeps
    // every forwarded call pending.
    const utils::TaskSequencer& getTaskSequencer() const override { return sequencer; }

private:
    utils::TaskSequencer sequencer;
};

// Unlike std::make_shared, which keeps object and control block in one allocation until the last
// weak reference ends, this lets a later device be allocated at the address of one that was just
// freed.
std::shared_ptr<ada::Device::Implementation> makeShared (std::unique_ptr<ada::Device::Implementation> device)
{
    // As virtual devices arrive: a separate control block, so the object's memory is freed
    // with its last owner even while handles still hold weak references.
    return std::shared_ptr<ada::Device::Implementation> (std::move (device));
}

// Each test gets a fresh FakeDevice and one handle on it; the three listeners are shared by tests
// that need several.
class DeviceHandleTests : public ::testing::Test
{
protected:
    // Before the handle, so that they outlive the registrations it removes when it ends.
    RecordingDeviceListener first, second, third;

    // Declared before the handle, so the handle is destroyed first; tests that reset this pointer
    // leave the handle outliving its device.
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    ada::Device handle { device };

    /** Keeps the device's task thread busy until the gate opens. */
    ada::AsyncResult<void> occupyDevice()
    {
        // With the gate closed, a call that reaches the fake waits there and holds the device
        // thread.
        device->blockingGate().close();
        // The auto-gain start is the call parked at the gate; its result is returned so the caller
        // keeps it until the gate opens.
        auto busy = handle.startAutoGainForChannel (0);
        // Waiting until the gate is occupied makes sure later calls queue behind the parked one
        // instead of racing it.
        EXPECT_TRUE (device->blockingGate().waitUntilOccupied());
        return busy;
    }
};

//==============================================================================
// Reaching the operations

TEST (DeviceHandleOperationTests, EveryOperationIsReachableAndTheForwardedOnesAreQueued)
{
    // BareDevice overrides no operation, so every forwarded call is expected to come back
    // NotImplemented.
    auto bare = std::make_shared<BareDevice>();
    ada::Device handle (bare);

    // Hold the device's thread so that a forwarded call cannot have run when we look at it.
    std::promise<void> release;
    // The pushed task blocks on the promise's future, holding the sequencer's only thread until
    // set_value below.
    auto busy = bare->getTaskSequencer().push ([gate = release.get_future()] { gate.wait(); });

    std::vector<operationtable::Pending> pending;
    for (const auto& operation : allOperations())
    {
        // Forwarded operations must still be pending while the thread is held; operations the
        // handle answers itself are ready at once.
        pending.push_back (operation.callAsynchronously (handle));
        EXPECT_EQ (pending.back().isReady(), ! operation.forwarded) << operation.name;
    }

    // Releasing the thread lets the queued calls run in the order they were pushed.
    release.set_value();

    // pending was filled in table order, so index i matches allOperations()[i]; each outcome names
    // its own operation in the message.
    for (std::size_t i = 0; i < pending.size(); ++i)
    {
        const auto outcome = pending[i].get();
        EXPECT_EQ (outcome.kind, "NotImplemented") << allOperations()[i].name;
        EXPECT_EQ (outcome.message, allOperations()[i].name);
    }
}

TEST (DeviceHandleOperationTests, AHandleWithoutItsDeviceAnswersDisconnectedAtOnceForEveryForwardedOperation)
{
    // The only owner ends with the block, so this weak pointer is expired before any handle is
    // made from it.
    std::weak_ptr<ada::Device::Implementation> expired;
    {
        auto device = std::make_shared<FakeDevice>();
        expired = device;
    }

    // An expired pointer and a pointer that never referred to a device must behave alike.
    std::vector<ada::Device> handles { ada::Device (expired),
                                       ada::Device (std::weak_ptr<ada::Device::Implementation>()) };

    for (auto& handle : handles)
    {
        for (const auto& operation : allOperations())
        {
            const auto pending = operation.callAsynchronously (handle);
            // Nothing is queued for a handle without a device, so every result is ready on return.
            EXPECT_TRUE (pending.isReady()) << operation.name;

            const auto outcome = pending.get();
            // Kept operations never reach the device, so even here they answer NotImplemented
            // rather than disconnected.
            if (operation.forwarded)
            {
                EXPECT_EQ (outcome.kind, "DeviceDisconnected") << operation.name;
                EXPECT_EQ (outcome.message, "device disconnected") << operation.name;
            }
            else
            {
                EXPECT_EQ (outcome.kind, "NotImplemented") << operation.name;
                EXPECT_EQ (outcome.message, operation.name);
            }
        }
    }
}

TEST_F (DeviceHandleTests, TheFourKeptOperationsNeverReachTheDeviceEvenWhenItImplementsThem)
{
    // Each kept operation is called on the fixture's FakeDevice, which does implement them.
    const std::pair<std::string, Outcome> answers[] = {
        { "setPhantomPowerPersist", operationtable::outcomeOf (handle.setPhantomPowerPersist (true).get()) },
        { "getPhantomPowerPersist", operationtable::outcomeOf (handle.getPhantomPowerPersist().get()) },
        { "setGainHaloColour",
          operationtable::outcomeOf (handle.setGainHaloColour ({ 1 }, { true, false, true }).get()) },
        { "getGainHaloColour", operationtable::outcomeOf (handle.getGainHaloColour ({ 1 }).get()) },
    };

    for (const auto& [name, outcome] : answers)
    {
        EXPECT_EQ (outcome.kind, "NotImplemented") << name;
        EXPECT_EQ (outcome.message, name);
    }

    // An empty operation log shows that none of the four calls reached the fake.
    EXPECT_TRUE (device->withState ([] (auto& state) { return state.operationLog.empty(); }));
    EXPECT_TRUE (device->getPhantomPowerPersist().has_value()); // the device itself would have answered
}

TEST_F (DeviceHandleTests, ValuesSetThroughTheHandleComeBackFromTheDevice)
{
    // The shelf is compared later after conversion to ada::FilterParameters, so the stored form
    // must round-trip.
    const ada::filters::HighShelf shelf { 6000.0f, 1.0f, utils::Level (0.7f) };
    ada::DynamicsParameters compressor;
    compressor.enable = true;
    compressor.ratio = 4.0f;
    compressor.attack = ada::DynamicsParameters::Milliseconds (10);

    // Results of setters are dropped: they still run, before the reads queued after them.
    handle.setPreampGainForChannel (1, utils::Level (0.25f));
    handle.setFilterParametersForChannel (0, 3, shelf);
    handle.setDynamicsParametersForChannel (0, 0, compressor);
    handle.setMixerLevel (ada::MixId { 1 }, ada::ChannelId (2), utils::Level (0.5f));
    handle.setEnvironmentVariable ("colour", "blue");
    handle.setHeadphoneMute (true);

    // Each get waits for its read, which runs on the device thread after every setter queued above
    // it, so it sees the set value.
    EXPECT_EQ (handle.getPreampGainForChannel (1).get(), utils::Level (0.25f));
    EXPECT_EQ (handle.getFilterParametersForChannel (0, 3).get(), ada::FilterParameters (shelf));
    EXPECT_EQ (handle.getDynamicsParametersForChannel (0, 0).get(), compressor);
    EXPECT_EQ (handle.getMixerLevel (ada::MixId { 1 }, ada::ChannelId (2)).get(), utils::Level (0.5f));
    EXPECT_EQ (handle.getEnvironmentVariable ("colour").get().value(), std::optional<std::string> ("blue"));
    // A missing variable is a successful result holding an empty optional, not an error.
    EXPECT_EQ (handle.getEnvironmentVariable ("missing").get().value(), std::optional<std::string>());
    EXPECT_EQ (handle.getHeadphoneMute().get(), true);
    EXPECT_EQ (handle.getProductId().get(), 0x8211u);

    // The fake records which thread ran the last operation; it must be the device's thread and not
    // the test's.
    const auto thread = device->withState ([] (auto& state) { return state.lastOperationThread; });
    EXPECT_EQ (thread, device->getThreadId());
    EXPECT_NE (thread, std::this_thread::get_id());
}

TEST_F (DeviceHandleTests, FailuresOfTheOperationReachTheCallerAsErrors)
{
    // The fake refuses this call with an error, which reaches the caller with kind "Exception" and
    // the fake's message.
    const auto refused = handle.restoreFactoryDefaults();
    EXPECT_EQ (operationtable::outcomeOf (refused.get()).kind, "Exception");
    EXPECT_EQ (ada::result::description (refused.get()), "factory defaults refused");

    // This operation throws a std::exception on the device thread; the handle turns it into an
    // error of kind "std::exception" carrying what() as its description.
    const auto threw = handle.getDriverVersion();
    EXPECT_EQ (operationtable::outcomeOf (threw.get()).kind, "std::exception");
    EXPECT_EQ (ada::result::description (threw.get()), "driver version read failed");
    // get on a ready result may be repeated and gives the same error each time.
    EXPECT_TRUE (threw.isReady());
    EXPECT_EQ (ada::result::description (threw.get()), "driver version read failed");

    // The device's thread goes on after a throwing operation.
    EXPECT_EQ (handle.getSerialNumber().get(), "FAKE0001");
}

TEST_F (DeviceHandleTests, ArgumentsAreCopiedWhenTheCallIsMade)
{
    // The device thread is held, so the four calls below are only queued when they return.
    auto busy = occupyDevice();

    std::vector<ada::Routing> routings { { ada::ChannelId (0), ada::ChannelId (1) } };
    std::string name = "first";
    std::string value = "value";
    auto image = std::make_unique<std::vector<std::byte>> (4096, std::byte { 0x5a });
    utils::Level gain (0.125f);

    // Every argument is passed as a caller-owned object that is changed or freed below before the
    // device runs the call.
    const auto calledWhileBusy = handle.setRoutings (routings);
    handle.setEnvironmentVariable (name, value);
    // The image is freed a few lines down while the call is still queued, so the handle must hold
    // its own copy of the bytes.
    handle.updateFirmwareSegment ({ "App_Upgrade" }, *image);
    handle.setPreampGainForChannel (0, gain);
    EXPECT_FALSE (calledWhileBusy.isReady()); // it returned at once, without waiting for the device

    routings.push_back ({ ada::ChannelId(), ada::ChannelId (2) });
    name = "second";
    value.clear();
    image.reset();
    gain = utils::Level (1.0f);

    // Opening the gate lets the parked call finish, then the four queued calls run in order.
    device->blockingGate().open();
    ASSERT_TRUE (calledWhileBusy.get().has_value());

    // withState runs its function on the device thread, as the meter-poll test relies on, so the
    // copy is taken after all four calls ran.
    const auto state = device->withState ([] (auto& s) { return s; });
    // Each field must hold the value at call time, not the changed one: one routing,
    // "first"="value", the 4096 bytes and gain 0.125.
    EXPECT_EQ (state.routings, (std::vector<ada::Routing> { { ada::ChannelId (0), ada::ChannelId (1) } }));
    EXPECT_EQ (state.environment, (ada::EnvironmentVariables { { "first", "value" } }));
    ASSERT_EQ (state.firmwareImages.size(), 1u);
    EXPECT_EQ (state.firmwareImages[0].first.name, "App_Upgrade");
    EXPECT_EQ (state.firmwareImages[0].second, std::vector<std::byte> (4096, std::byte { 0x5a }));
    EXPECT_EQ (state.preampGains.at (0), utils::Level (0.125f));
}

//==============================================================================
// Order and threads

/** Records the order in which its calls arrive. */
class OrderRecordingDevice : public ada::Device::Implementation
{
public:
    const utils::TaskSequencer& getTaskSequencer() const override { return sequencer; }

    // Records each call's arguments and thread; both containers are written only on the
    // sequencer's thread and read after it has drained.
    ada::Result<void> setDspPresetIndexForChannel (int channel, int presetIndex) override
    {
        arrivals.emplace_back (channel, presetIndex);
        threads.insert (std::this_thread::get_id());
        return {};
    }

    // (channel, presetIndex) pairs in arrival order on the device thread.
    std::vector<std::pair<int, int>> arrivals;
    // A set, so its size counts the distinct threads that ran the calls.
    std::set<std::thread::id> threads;

private:
    utils::TaskSequencer sequencer;
};

TEST (DeviceHandleOrderTests, CallsFromSeveralThreadsRunInTheOrderTheyWereMade)
{
    // Four threads of 250 calls each give 1000 calls to compare in order.
    constexpr int threadCount = 4;
    constexpr int callsPerThread = 250;

    auto device = std::make_shared<OrderRecordingDevice>();
    const ada::Device handle (device);

    std::mutex callOrder;
    std::vector<std::pair<int, int>> expected;
    // The latch releases all callers together so their calls interleave as much as possible.
    std::latch start (threadCount);
    {
        // jthreads join when this block ends, so every call has been made before the checks below.
        std::vector<std::jthread> callers;
        for (int t = 0; t < threadCount; ++t)
        {
            callers.emplace_back (
                [&, t]
                {
                    // Each thread calls through its own copy, so the test also covers copies
                    // sharing one device queue.
                    ada::Device ownCopy (handle);
                    start.arrive_and_wait();

                    for (int i = 0; i < callsPerThread; ++i)
                    {
                        // The lock only fixes an order to compare with; the calls interleave freely.
                        const std::scoped_lock lock (callOrder);
                        // Making the call and recording it under the same lock makes expected
                        // match the order the handle received calls.
                        ownCopy.setDspPresetIndexForChannel (t, i);
                        expected.emplace_back (t, i);
                    }
                });
        }
    }

    // The sequencer runs tasks in push order, so once this empty task has run every earlier call
    // has too.
    device->getTaskSequencer().push ([] {}).wait();

    EXPECT_EQ (device->arrivals, expected);
    // All 1000 calls ran on one thread, the device's, not the test thread.
    ASSERT_EQ (device->threads.size(), 1u);
    EXPECT_NE (*device->threads.begin(), std::this_thread::get_id());
}

TEST (DeviceHandleOrderTests, AHandleOutlivingItsDeviceNeverCrashes)
{
    // Callers keep calling while the last owner lets the device go; every answer is a value, an
    // error of a dropped call or "device disconnected". Run under the sanitizers.
    for (int round = 0; round < 20; ++round)
    {
        // Twenty rounds with a fresh device give the release many chances to land at a different
        // point among the calls.
        auto device = std::make_shared<FakeDevice>();
        const ada::Device handle (device);
        RecordingDeviceListener listener;
        // Three arrivals: the two callers and the main thread that releases the device.
        std::latch start (3);

        auto caller = [&]
        {
            ada::Device ownCopy (handle);
            start.arrive_and_wait();

            std::vector<ada::AsyncResult<unsigned int>> results;
            for (int i = 0; i < 200; ++i)
            {
                // Reads and dropped setters alternate, so calls are queued, running and rejected
                // while the device goes away.
                results.push_back (ownCopy.getProductId());
                ownCopy.setPreampMuteForChannel (0, i % 2 == 0);
            }

            // Registering may happen before or after the device has gone; either way it must not
            // crash.
            ownCopy.addListener (listener);

            for (const auto& result : results)
            {
                const auto outcome = operationtable::outcomeOf (result.get());
                // A value, a disconnected answer or a std::exception error are the only accepted
                // outcomes; any other kind fails the round.
                EXPECT_TRUE (outcome.hasValue || outcome.kind == "DeviceDisconnected" ||
                             outcome.kind == "std::exception")
                    << outcome.kind << " " << outcome.message;
            }
        };

        std::jthread first (caller);
        std::jthread second (caller);
        // The main thread passes the latch with the callers and releases the last owner while they
        // are still calling.
        start.arrive_and_wait();
        device.reset();
    }
}

//==============================================================================
// Meter polls

/** The readings of one meter poll: the second meter's gain of each (-1 for a failed or short one) and
    whether each came on the expected thread. */
class ReadingRecorder
{
public:
    // expected is the thread every reading should arrive on; a single wrong thread clears
    // onExpectedThread for good.
    explicit ReadingRecorder (std::thread::id expectedThread)
        : expected (expectedThread)
    {
    }

    // The callback captures this, so the recorder must outlive the poll it is given to.
    ada::Device::MeterReadingFunction function()
    {
        return [this] (ada::Result<std::vector<ada::MeterLevel>>&& reading)
        {
            std::lock_guard lock (mutex);
            onExpectedThread = onExpectedThread && std::this_thread::get_id() == expected;
            // With the fake's two levels 0.25 and 0.5 a good reading records 0.5; an error or a
            // reading without exactly two meters records -1.
            gains.push_back (reading.has_value() && reading->size() == 2 ? (*reading)[1].level.toGain() : -1.0f);
            changed.notify_all();
        };
    }

    // Returns false after the scaled ten-second timeout, so a stalled poll fails an assertion
    // instead of hanging the test.
    bool waitForReadings (std::size_t n)
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (std::chrono::seconds (10)),
                                 [&] { return gains.size() >= n; });
    }

    // Returns a copy taken under the lock, since readings keep arriving from the device thread.
    std::vector<float> secondGains() const
    {
        std::lock_guard lock (mutex);
        return gains;
    }

    bool allOnExpectedThread() const
    {
        std::lock_guard lock (mutex);
        return onExpectedThread;
    }

private:
    const std::thread::id expected;
    // Mutable so the const readers can lock it.
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<float> gains;
    bool onExpectedThread = true;
};

TEST_F (DeviceHandleTests, AMeterPollReadsOnTheDevicesThreadUntilItIsStopped)
{
    // Two meters whose second level is 0.5 is what the first reading is checked against.
    device->withState ([] (FakeDevice::State& state)
                       { state.meterLevels = { { .level = utils::Level (0.25f) }, { .level = utils::Level (0.5f) } }; });
    // withState runs on the device thread, so this yields that thread's id.
    const auto deviceThread = device->withState ([] (FakeDevice::State&) { return std::this_thread::get_id(); });
    ReadingRecorder mine (deviceThread), other (deviceThread);

    // Two polls of one device run side by side; stopping one leaves the other going.
    const auto id = handle.startMeterPoll (utils::Seconds (0.005), mine.function());
    // The second poll is started through a temporary copy; the poll must keep running after that
    // copy ends.
    const auto otherId = ada::Device (handle).startMeterPoll (utils::Seconds (0.005), other.function());
    ASSERT_TRUE (mine.waitForReadings (3));
    EXPECT_TRUE (mine.allOnExpectedThread());
    EXPECT_EQ (mine.secondGains().front(), 0.5f);

    // After the stop returns, the test expects no further reading from this poll.
    handle.stopMeterPoll (id);
    const auto afterStop = mine.secondGains().size();
    // Three more readings of the other poll give the stopped one time to show any stray reading.
    ASSERT_TRUE (other.waitForReadings (other.secondGains().size() + 3));
    EXPECT_EQ (mine.secondGains().size(), afterStop);
    EXPECT_TRUE (other.allOnExpectedThread());
    // Stopped here so the recorders, declared in this test, are not called after they end.
    handle.stopMeterPoll (otherId);
}

TEST (DeviceHandleMeterPollTests, AHandleWithoutItsDeviceStartsNoPoll)
{
    auto device = std::make_shared<FakeDevice>();
    const ada::Device handle (device);
    // The last owner ends before the poll is started.
    device.reset();

    bool called = false;
    const auto id = handle.startMeterPoll (utils::Seconds (0.001), [&] (auto&&) { called = true; });
    // Id 0 is what the handle returns when it starts no poll, and stopping it must be accepted.
    EXPECT_EQ (id, 0u);
    handle.stopMeterPoll (id);
    EXPECT_FALSE (called);
}

//==============================================================================
// Identity

TEST_F (DeviceHandleTests, HandlesOfOneDeviceAreEqualAndHashAlikeAlsoAfterItHasGone)
{
    const ada::Device second (device);
    const ada::Device copy (handle);
    // Two handles built separately from one device compare equal and hash alike, as a copy does.
    EXPECT_EQ (handle, second);
    EXPECT_EQ (handle, copy);
    EXPECT_EQ (std::hash<ada::Device> {}(handle), std::hash<ada::Device> {}(second));

    auto other = std::make_shared<FakeDevice>();
    EXPECT_NE (handle, ada::Device (other));

    // Three handles of one device and one of another collapse to two set entries.
    std::unordered_set<ada::Device> set { handle, second, copy, ada::Device (other) };
    EXPECT_EQ (set.size(), 2u);

    // After the device is released, equality must still hold; identity does not depend on the
    // device being alive.
    device.reset();
    EXPECT_EQ (handle, second);
    // A handle of a device that has gone still differs from one made from an empty weak pointer.
    EXPECT_NE (handle, ada::Device (std::weak_ptr<ada::Device::Implementation> {}));
}

TEST (DeviceHandleIdentityTests, HandlesMadeWithoutADeviceAreAllEqual)
{
    // The temporary shared_ptr ends at once, leaving the weak pointer expired.
    std::weak_ptr<ada::Device::Implementation> expired = std::make_shared<FakeDevice>();
    EXPECT_EQ (ada::Device (expired), ada::Device (std::weak_ptr<ada::Device::Implementation> {}));
}

TEST (DeviceHandleIdentityTests, ANewDeviceNeverEqualsTheHandlesOfAnEarlierOneEvenAtTheSameAddress)
{
    int addressReused = 0;

    for (int round = 0; round < 16; ++round)
    {
        // makeShared frees the object apart from its control block, so the allocator can reuse its
        // address below.
        auto earlier = makeShared (std::make_unique<BareDevice>());
        const void* earlierAddress = earlier.get();
        const ada::Device stale (earlier);
        earlier.reset(); // the object is freed; the stale handle keeps only the control block

        auto later = makeShared (std::make_unique<BareDevice>());
        // Reuse is up to the allocator, so it is only counted and reported, not asserted.
        addressReused += later.get() == earlierAddress ? 1 : 0;

        const ada::Device fresh (later);
        // The handles must differ even in rounds where the new device sits at the freed address,
        // so identity cannot be the object's address alone.
        EXPECT_NE (stale, fresh);
        EXPECT_NE (std::hash<ada::Device> {}(stale), std::hash<ada::Device> {}(fresh));
        EXPECT_EQ (operationtable::outcomeOf (stale.getProductId().get()).kind, "DeviceDisconnected");
    }

    // Reports the count in the test results, showing how many rounds actually exercised address
    // reuse.
    RecordProperty ("rounds_with_reused_address", addressReused);
}

//==============================================================================
// Listeners through handles

TEST_F (DeviceHandleTests, ListenersAreCalledOnTheDeviceThreadInRegistrationOrder)
{
    std::vector<std::string> order;
    std::mutex orderMutex;

    // Appends "name@device" or "name@elsewhere", so the result shows both the call order and the
    // calling thread.
    struct Named : ada::DeviceListener
    {
        Named (std::string n, std::vector<std::string>& o, std::mutex& m)
            : name (std::move (n))
            , order (o)
            , mutex (m)
        {
        }
        void onDspChanged (int, bool) override
        {
            const std::scoped_lock lock (mutex);
            order.push_back (name + "@" + (std::this_thread::get_id() == deviceThread ? "device" : "elsewhere"));
        }
        std::string name;
        std::vector<std::string>& order;
        std::mutex& mutex;
        // Set before registration so it is known before any callback reads it.
        std::thread::id deviceThread;
    };

    // Constructed out of alphabetical order, so the expected order can only come from
    // registration.
    Named b ("b", order, orderMutex), a ("a", order, orderMutex), c ("c", order, orderMutex);
    const ada::Device listening (device);
    for (auto* listener : { &b, &a, &c })
    {
        listener->deviceThread = device->getThreadId();
        listening.addListener (*listener);
    }

    // raise queues the notification on the device thread; waitUntilIdle returns once it has been
    // delivered.
    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->waitUntilIdle();
    EXPECT_EQ (order, (std::vector<std::string> { "b@device", "a@device", "c@device" }));
}

TEST_F (DeviceHandleTests, AThrowingListenerDoesNotSilenceTheOthers)
{
    auto& throwing = second;
    auto& last = third;
    // The second fixture listener throws from each callback it receives.
    throwing.setThrowing (true);
    handle.addListener (first);
    handle.addListener (throwing);
    handle.addListener (last);

    device->raise (&ada::DeviceListener::onPhantomPowerChanged, 1, true);
    device->raise (&ada::DeviceListener::onPhantomPowerChanged, 1, false);
    device->waitUntilIdle();

    // Both notifications reach all three listeners, including the one after the throwing listener
    // and the thrower itself.
    EXPECT_EQ (first.events().size(), 2u);
    EXPECT_EQ (throwing.events().size(), 2u);
    ASSERT_EQ (last.events().size(), 2u);
    // Arguments are recorded comma-separated, so the second notification (1, false) reads "1,
    // false".
    EXPECT_EQ (last.events()[1].arguments, "1, false");
}

TEST_F (DeviceHandleTests, AListenerHearsExactlyTheNotificationsQueuedAfterItsRegistration)
{
    auto& listener = first;
    // Raised before registration, so the listener must not hear it.
    device->raise (&ada::DeviceListener::onSelectedInputChanged, 1);
    handle.addListener (listener); // queued after the first notification, waited for
    device->raise (&ada::DeviceListener::onSelectedInputChanged, 2);
    // The removal is queued after notification 2 and before notification 3, so only "2" is heard.
    handle.removeListener (listener);
    device->raise (&ada::DeviceListener::onSelectedInputChanged, 3);
    device->waitUntilIdle();

    ASSERT_EQ (listener.events().size(), 1u);
    EXPECT_EQ (listener.events()[0].arguments, "2");
}

TEST_F (DeviceHandleTests, NotificationsCarryTheValuesOfTheMomentTheyWereRaised)
{
    auto& listener = first;
    handle.addListener (listener);

    // On the device thread the two notifications are queued with locals that are then changed
    // before the task returns.
    device->withState (
        [this] (auto&)
        {
            std::vector<ada::Routing> routings { { ada::ChannelId (0), ada::ChannelId (4) } };
            utils::Level level (0.5f);
            device->notifyListeners (&ada::DeviceListener::onRoutingsChanged, routings);
            device->notifyListeners (&ada::DeviceListener::onMainOutputLevelChanged, level);
            routings.clear();
            level = utils::Level (0.0f);
            return 0;
        });
    device->waitUntilIdle();

    ASSERT_EQ (listener.events().size(), 2u);
    // The routing vector was cleared and the level set to 0 after notifying, yet the recorded
    // values are the ones passed.
    EXPECT_EQ (listener.events()[0].arguments, "[0->4]");
    EXPECT_EQ (listener.events()[1].arguments, "0.5");
}

TEST_F (DeviceHandleTests, All32CallbacksArriveInOrderAndAListenerOverridingNothingIgnoresThem)
{
    RecordingDeviceListener recording;
    // Registered first with no overrides; its default callbacks must not stop delivery to the
    // recording listener after it.
    ada::DeviceListener overridesNothing;
    const ada::Device listening (device);
    listening.addListener (overridesNothing);
    listening.addListener (recording);

    using L = ada::DeviceListener;
    const ada::ChannelId channel (1);
    // One raise for each of the 32 callbacks, in the order the expected names list them.
    device->raise (&L::onSampleRateChanged, 48000);
    device->raise (&L::onClockSourceChanged, ada::Clock { 2, "Internal", 1u });
    device->raise (&L::onPreampMuteChanged, 0, true);
    device->raise (&L::onPreampGainChanged, 0, utils::Level (0.5f));
    device->raise (&L::onPreampGainRangeChanged, 0, ada::GainRange {});
    device->raise (&L::onDspChanged, 0, true);
    device->raise (&L::onFirmwareUpdateFailed, ada::FirmwareSegment { "ESP32" },
                   ada::Error (ada::Exception ("write failed")));
    device->raise (&L::onFirmwareUpdateSucceeded, ada::FirmwareSegment { "App_Env" });
    device->raise (&L::onAutoGainInProgressChanged, 1, false);
    device->raise (&L::onAutoGainResult, 1, ada::AutoGainResult::success);
    device->raise (&L::onInputTypeChanged, 0, ada::InputType::instrument);
    device->raise (&L::onRoutingsChanged, std::vector<ada::Routing> {});
    device->raise (&L::onPhantomPowerChanged, 0, true);
    device->raise (&L::onAirChanged, 0, true);
    device->raise (&L::onAirModeChanged, 0, ada::AirMode::second);
    device->raise (&L::onClipSafeEnabledChanged, 0, true);
    device->raise (&L::onMixerLevelChanged, ada::MixId { 0 }, channel, utils::Level (1.0f));
    device->raise (&L::onMixerPanChanged, ada::MixId { 0 }, channel, -0.5f);
    device->raise (&L::onMixerMuteChanged, ada::MixId { 0 }, channel, true);
    device->raise (&L::onMixerSoloChanged, ada::MixId { 0 }, channel, true);
    device->raise (&L::onMixerEffectiveMuteChanged, ada::MixId { 0 }, channel, false);
    device->raise (&L::onMeterLevelsChanged, std::vector<ada::MeterLevel> (3));
    device->raise (&L::onDirectMonitorChanged, ada::DirectMonitor::stereo);
    device->raise (&L::onDirectMonitorEnabledChanged, true);
    device->raise (&L::onDirectMonitorModeChanged, ada::DirectMonitorMode::mono);
    device->raise (&L::onChannelLinkChanged, 0, true);
    device->raise (&L::onMainOutputLevelChanged, utils::Level (0.25f));
    device->raise (&L::onVideoCallModeEnabledChanged, true);
    device->raise (&L::onHardwareUserInterfaceEvent, ada::BoundedRotaryKnobPositionChanged { { 1 }, 0, 4095, 17 });
    device->raise (&L::onPowerModeChanged, ada::PowerMode { 3 });
    device->raise (&L::onSelectedInputChanged, 1);
    device->raise (&L::onLoopbackMirrorsDirectMonitorMixChanged, true);
    device->waitUntilIdle();

    const std::vector<std::string> expected {
        "onSampleRateChanged",
        "onClockSourceChanged",
        "onPreampMuteChanged",
        "onPreampGainChanged",
        "onPreampGainRangeChanged",
        "onDspChanged",
        "onFirmwareUpdateFailed",
        "onFirmwareUpdateSucceeded",
        "onAutoGainInProgressChanged",
        "onAutoGainResult",
        "onInputTypeChanged",
        "onRoutingsChanged",
        "onPhantomPowerChanged",
        "onAirChanged",
        "onAirModeChanged",
        "onClipSafeEnabledChanged",
        "onMixerLevelChanged",
        "onMixerPanChanged",
        "onMixerMuteChanged",
        "onMixerSoloChanged",
        "onMixerEffectiveMuteChanged",
        "onMeterLevelsChanged",
        "onDirectMonitorChanged",
        "onDirectMonitorEnabledChanged",
        "onDirectMonitorModeChanged",
        "onChannelLinkChanged",
        "onMainOutputLevelChanged",
        "onVideoCallModeEnabledChanged",
        "onHardwareUserInterfaceEvent",
        "onPowerModeChanged",
        "onSelectedInputChanged",
        "onLoopbackMirrorsDirectMonitorMixChanged",
    };
    EXPECT_EQ (recording.callbackNames(), expected);

    const auto events = recording.events();
    // Index 6 is onFirmwareUpdateFailed, recorded as the segment name and the error message.
    EXPECT_EQ (events[6].arguments, "ESP32, write failed");
    // Index 28 is the knob event: id 1, range 0..4095, position 17.
    EXPECT_EQ (events[28].arguments, "knob 1 position 17 of 0..4095");
}

TEST_F (DeviceHandleTests, ACopyCarriesNoneOfTheSourcesListeners)
{
    auto& listener = first;
    handle.addListener (listener);

    {
        // The copy is made after registration and ends at the close of the block.
        const ada::Device copy (handle);
    } // ending the copy removes nothing

    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->waitUntilIdle();
    // One event shows the original handle's registration survived the copy ending.
    EXPECT_EQ (listener.events().size(), 1u);
}

TEST_F (DeviceHandleTests, EndingAHandleRemovesItsListenersAndWaitsForTheRemoval)
{
    RecordingDeviceListener listener;
    auto owner = std::make_unique<ada::Device> (device);
    owner->addListener (listener);

    // The device thread is held after registration, so the removal queued by the destructor has to
    // wait.
    auto busy = occupyDevice();
    // The destructor runs on another thread because it blocks until the removal has run.
    auto ending = std::async (std::launch::async, [&] { owner.reset(); });

    // The removal is queued behind the busy task, so the destructor cannot have returned.
    EXPECT_EQ (ending.wait_for (50ms), std::future_status::timeout);
    // Opening the gate lets the removal run, after which the destructor returns and get joins the
    // thread.
    device->blockingGate().open();
    ending.get();

    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->waitUntilIdle();
    // With the handle gone, the listener hears nothing.
    EXPECT_TRUE (listener.events().empty());
}

TEST_F (DeviceHandleTests, AListenerAddedTwiceIsCalledTwiceAndOneRemovalTakesBoth)
{
    auto& listener = first;
    handle.addListener (listener);
    // The same listener registered twice is called once per registration.
    handle.addListener (listener);
    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->waitUntilIdle();
    EXPECT_EQ (listener.events().size(), 2u);

    // One removal takes both registrations, so the next notification reaches no one.
    handle.removeListener (listener);
    device->raise (&ada::DeviceListener::onDspChanged, 0, false);
    device->waitUntilIdle();
    EXPECT_EQ (listener.events().size(), 2u);
}

TEST_F (DeviceHandleTests, EndingEitherOfTwoHandlesThatAddedAListenerRemovesIt)
{
    auto& listener = first;
    auto other = std::make_unique<ada::Device> (device);
    handle.addListener (listener);
    // Both handles register the same listener on one device.
    other->addListener (listener);
    // Ending either handle removes the listener, even though the fixture handle still lists it.
    other.reset();

    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->waitUntilIdle();
    EXPECT_TRUE (listener.events().empty());
}

TEST_F (DeviceHandleTests, AMovedFromHandleKeepsItsIdentityButNeitherDeviceNorListeners)
{
    RecordingDeviceListener listener;
    auto source = std::make_unique<ada::Device> (device);
    source->addListener (listener);

    // Move construction takes the device and the listener registration from the source.
    auto target = std::make_unique<ada::Device> (std::move (*source));
    EXPECT_EQ (*source, *target);
    // The moved-from handle keeps its identity but has no device to call, so it answers
    // disconnected.
    EXPECT_EQ (operationtable::outcomeOf (source->getProductId().get()).kind, "DeviceDisconnected");

    source.reset(); // removes nothing
    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->waitUntilIdle();
    // The listener is still registered through the target.
    EXPECT_EQ (listener.events().size(), 1u);

    target.reset(); // the listener went with the move
    device->raise (&ada::DeviceListener::onDspChanged, 0, false);
    device->waitUntilIdle();
    EXPECT_EQ (listener.events().size(), 1u);
}

TEST_F (DeviceHandleTests, AssigningAnotherDeviceRemovesTheListenersFromTheFormerOne)
{
    RecordingDeviceListener listener;
    auto other = std::make_shared<FakeDevice>();

    ada::Device assigned (device);
    assigned.addListener (listener);
    // Assigning a handle of another device removes the listener from the former device; the
    // temporary brings no listeners of its own.
    assigned = ada::Device (other);
    EXPECT_EQ (assigned, ada::Device (other));

    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->waitUntilIdle();
    EXPECT_TRUE (listener.events().empty()); // the former device no longer calls it

    // Registering again through the same handle now goes to the new device.
    assigned.addListener (listener);
    other->raise (&ada::DeviceListener::onDspChanged, 1, true);
    other->waitUntilIdle();
    ASSERT_EQ (listener.events().size(), 1u);
    EXPECT_EQ (listener.events()[0].arguments, "1, true");

    assigned = assigned; // self-assignment changes nothing
    other->raise (&ada::DeviceListener::onDspChanged, 1, false);
    other->waitUntilIdle();
    // After self-assignment the listener is still registered and hears the second notification.
    EXPECT_EQ (listener.events().size(), 2u);
}

TEST_F (DeviceHandleTests, SwappedHandlesKeepTheirListenersRegisteredAndTakeThemAlong)
{
    auto other = std::make_shared<FakeDevice>();
    auto mine = std::make_unique<ada::Device> (device);
    auto theirs = std::make_unique<ada::Device> (other);
    mine->addListener (first);
    theirs->addListener (second);

    // After the swap each handle refers to the other's device, and each listener is expected to
    // travel with its handle.
    std::swap (*mine, *theirs);
    EXPECT_EQ (*mine, ada::Device (other));
    EXPECT_EQ (*theirs, ada::Device (device));

    const auto raiseOnBoth = [&]
    {
        device->raise (&ada::DeviceListener::onDspChanged, 0, true);
        other->raise (&ada::DeviceListener::onDspChanged, 1, true);
        device->waitUntilIdle();
        other->waitUntilIdle();
    };

    raiseOnBoth();
    EXPECT_EQ (first.events().size(), 1u) << "still registered after the swap";
    EXPECT_EQ (second.events().size(), 1u) << "still registered after the swap";

    theirs.reset(); // now holds the first device and its listener
    raiseOnBoth();
    // first was removed from the fixture device when theirs ended, so its count stays at one.
    EXPECT_EQ (first.events().size(), 1u);
    EXPECT_EQ (second.events().size(), 2u);

    mine.reset();
    raiseOnBoth();
    // Ending mine removes second from the other device.
    EXPECT_EQ (second.events().size(), 2u);
}

TEST_F (DeviceHandleTests, ErasingAHandleFromAVectorRemovesOnlyItsOwnListeners)
{
    std::vector<ada::Device> handles;
    for (auto* listener : { &first, &second, &third })
        handles.emplace_back (device).addListener (*listener);

    handles.erase (handles.begin()); // moves the two others down
    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->waitUntilIdle();
    // Only the erased handle's listener is gone; the two moved-down handles still hold theirs.
    EXPECT_TRUE (first.events().empty());
    EXPECT_EQ (second.events().size(), 1u);
    EXPECT_EQ (third.events().size(), 1u);

    // Clearing ends the remaining two handles, removing both of their listeners.
    handles.clear();
    device->raise (&ada::DeviceListener::onDspChanged, 0, false);
    device->waitUntilIdle();
    EXPECT_EQ (second.events().size(), 1u);
    EXPECT_EQ (third.events().size(), 1u);
}

TEST_F (DeviceHandleTests, MoveAssignmentRemovesTheTargetsListenersAndTakesTheSourcesAlong)
{
    RecordingDeviceListener former, carried;
    auto other = std::make_shared<FakeDevice>();
    auto target = std::make_unique<ada::Device> (other);
    auto source = std::make_unique<ada::Device> (device);
    target->addListener (former);
    source->addListener (carried);

    *target = std::move (*source);
    EXPECT_EQ (*target, *source) << "the source keeps its identity";
    // The moved-from source has no device left, so it answers disconnected.
    EXPECT_EQ (operationtable::outcomeOf (source->getProductId().get()).kind, "DeviceDisconnected");

    auto& self = *target;
    *target = std::move (self); // changes nothing
    source.reset();             // removes nothing

    other->raise (&ada::DeviceListener::onDspChanged, 1, true);
    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    other->waitUntilIdle();
    device->waitUntilIdle();
    // A notification from the target's old device reaches neither listener, while the moved device
    // still reaches carried.
    EXPECT_TRUE (former.events().empty()) << "removed from the target's former device";
    EXPECT_EQ (carried.events().size(), 1u);

    // Ending the target removes carried from the device it took over.
    target.reset();
    device->raise (&ada::DeviceListener::onDspChanged, 0, false);
    device->waitUntilIdle();
    EXPECT_EQ (carried.events().size(), 1u);
}

TEST (DeviceHandleLifetimeTests, AHandleOutlivingItsDeviceEndsAtOnceAndRecordsListenersHarmlessly)
{
    RecordingDeviceListener listener;
    auto device = std::make_shared<FakeDevice>();
    auto handle = std::make_unique<ada::Device> (device);
    handle->addListener (listener);

    // The last owner ends while the handle still lists a registration.
    device.reset();
    handle->addListener (listener); // only the record changes
    handle->removeListener (listener);
    handle->addListener (listener);
    handle.reset(); // nothing left to remove from, nothing to wait for
    // Passing means ending the handle neither crashed nor waited for a device that no longer
    // exists.
    SUCCEED();
}

TEST_F (DeviceHandleTests, ListenersCanBeChangedFromTheDeviceThreadItself)
{
    // Waiting there for a task of the same thread would never end; the change is made in place.
    auto& listener = first;
    device->withState (
        [&] (auto&)
        {
            // Called from a task on the device thread, where the registration is made in place.
            handle.addListener (listener);
            // Notified in the same task as the registration, so the new listener hears it.
            device->notifyListeners (&ada::DeviceListener::onAirChanged, 0, true);
            return 0;
        });
    device->waitUntilIdle();
    EXPECT_EQ (listener.events().size(), 1u);

    device->withState (
        [&] (auto&)
        {
            // Removal from the device thread also takes effect in place, so the later notification
            // is not heard.
            handle.removeListener (listener);
            return 0;
        });
    device->raise (&ada::DeviceListener::onAirChanged, 0, false);
    device->waitUntilIdle();
    EXPECT_EQ (listener.events().size(), 1u);
}

TEST_F (DeviceHandleTests, AListenerRemovingItselfDuringANotificationDoesNotHideItFromTheNext)
{
    // Removes itself from its own callback, showing that changing the listener list while
    // notifying does not skip the listener that follows.
    struct RemovesItself : ada::DeviceListener
    {
        explicit RemovesItself (const ada::Device& h)
            : handle (h)
        {
        }

        void onDspChanged (int, bool) override
        {
            ++calls;
            // The listener removes itself through the fixture's handle while the device thread is
            // delivering to it.
            handle.removeListener (*this);
        }

        // A reference to the fixture's handle, which outlives this listener.
        const ada::Device& handle;
        int calls = 0; // device thread; read once the device is idle
    };

    RemovesItself leaving (handle);
    handle.addListener (leaving);
    // Registered after the leaving listener, so it is delivered to right after the removal.
    handle.addListener (first);

    device->raise (&ada::DeviceListener::onDspChanged, 0, true);
    device->raise (&ada::DeviceListener::onDspChanged, 0, false);
    device->waitUntilIdle();

    // Removed during the first notification, so the leaving listener misses the second.
    EXPECT_EQ (leaving.calls, 1);
    // first hears both notifications, the first one in the same pass as the removal.
    ASSERT_EQ (first.events().size(), 2u);
    EXPECT_EQ (first.events()[0].arguments, "0, true");
}

} // namespace
