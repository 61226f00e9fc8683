/*
 * Tests the PCIe driver manager over a fake PCIe driver whose buses carry emulated units. Each
 * test builds a manager from the fixture's ObservedDriver and RecordingSystem, starts it, and
 * waits on the journal for the lifecycle lines the application hears. ObservedDriver keeps the
 * manager's notification port, so a test can queue a marker behind all delivered work; once the
 * marker ran, the loop has caught up. RecordingSystem names devices unitN in arrival order and
 * journals additions and removals; mount lines under the same name come through the recorder it
 * sets as each device's delegate. The fixture's destructor shuts the manager down before dropping
 * it, then checks that no handle or connection is left open.
 */
#include "PalTestSupport.h"

#include <kalmora-emulator/Emulator.h>
#include <pal/DoveDevice.h>
#include <pal/DoveDriverManager.h>
#include <pal/DoveRootDriver.h>
#include <pal/Log.h>
#include <pal/pcie/RunLoop.h>
#include <pcie-fake-driver/FakePcieDriver.h>
#include <testsupport/ThreadCount.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using Pal::DoveDriverManagerOSX;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

namespace fake = kalmora::pciefake;
namespace emu = kalmora::emulator;
using namespace std::chrono_literals;

/** The fake driver, keeping the manager's notification port so a test can queue work behind what the
    driver delivered: once that work ran, so did everything before it. */
class ObservedDriver : public fake::FakePcieDriver
{
public:
    // Returns the base class's port unchanged and keeps a copy under the mutex, because onLoop
    // reads that copy from another thread.
    std::shared_ptr<Pal::pcie::NotificationPort> createNotificationPort() override
    {
        auto made = FakePcieDriver::createNotificationPort();
        std::lock_guard lock (mutex);
        port = made;
        return made;
    }

    /** Runs the work on the manager's loop after everything delivered so far; false when it never ran. */
    bool onLoop (
        std::function<void()> work = [] {}, std::chrono::milliseconds timeout = 10s)
    {
        // The promise is shared with the queued lambda, so it stays alive even when the wait below
        // times out and this frame is gone before the work runs.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        {
            std::lock_guard lock (mutex);
            // Without a port the manager has not asked for one yet, so there is nothing to queue
            // work behind.
            if (port == nullptr)
                return false;
            // Work queued here runs after everything the port already delivered, which is what
            // lets a true result serve as a sync point.
            port->deliver (
                [done, work]
                {
                    work();
                    done->set_value();
                });
        }
        // A false result means no loop ran the work within the scaled timeout, for example when
        // the manager runs no loop at all.
        return future.wait_for (testsupport::scaled (timeout)) == std::future_status::ready;
    }

    // Counts the recorded calls that match both kind and service; auto copies calls() into all, so
    // the count runs over a fixed snapshot.
    std::size_t callsOf (fake::Call::Kind kind, fake::ServiceHandle service) const
    {
        const auto all = calls();
        return static_cast<std::size_t> (
            std::ranges::count_if (all, [&] (const fake::Call& c) { return c.kind == kind && c.service == service; }));
    }

private:
    // Guards port between createNotificationPort and onLoop.
    mutable std::mutex mutex;
    std::shared_ptr<Pal::pcie::NotificationPort> port;
};

/** The application: admits every product, names the devices by arrival and journals what it hears. */
class RecordingSystem : public Pal::SystemDelegate
{
public:
    explicit RecordingSystem (paltest::Journal& j)
        : journal (j)
    {
    }

    // The name comes from the recorder count, so the first device heard is unit1 and the second
    // unit2. Recorders are kept even after forgetDevices clears held, so a name is never given
    // twice.
    void deviceAdded (std::shared_ptr<Pal::Device> device) override
    {
        std::lock_guard lock (mutex);
        const auto name = "unit" + std::to_string (recorders.size() + 1);
        recorders.push_back (std::make_unique<paltest::DeviceRecorder> (journal, name));
        // The raw delegate pointer stays valid because recorders owns the recorder for as long as
        // this object lives.
        device->setDelegate (recorders.back().get());
        held.push_back (device);
        journal.add (name + " added");
    }

    // The unit number is the device's index in held plus one, so it matches the name only while
    // held is in arrival order and uncleared; a device missing from held gets held.size() + 1.
    void deviceRemoved (std::shared_ptr<Pal::Device> device) override
    {
        std::lock_guard lock (mutex);
        const auto it = std::ranges::find (held, device);
        journal.add ("unit" + std::to_string (it - held.begin() + 1) + " removed");
    }

    // Admits every product, so each emulated unit on a bus becomes a device.
    bool supportsUsb() override { return true; }
    bool supportsUsbDevice (std::uint32_t) override { return true; }

    /** The devices as the application holds them. */
    std::vector<std::shared_ptr<Pal::Device>> devices()
    {
        std::lock_guard lock (mutex);
        return held;
    }

    // Drops the application's references so the devices can be destroyed; the fixture does this
    // before checking that all handles were returned.
    void forgetDevices()
    {
        std::lock_guard lock (mutex);
        held.clear();
    }

private:
    paltest::Journal& journal;
    std::mutex mutex;
    std::vector<std::unique_ptr<paltest::DeviceRecorder>> recorders;
    std::vector<std::shared_ptr<Pal::Device>> held;
};

/** The journal's arrivals, mounts, unmounts and removals, in order; bus changes left out. */
std::vector<std::string> lifecycle (const paltest::Journal& journal)
{
    // Each event ends with at most one of the four suffixes, so it is added at most once. For
    // example, "unit1 unmount" does not end with " mount", and a bus change line matches none and
    // is dropped.
    std::vector<std::string> out;
    for (auto& event : journal.events())
        for (const char* kind : { " added", " mount", " unmount", " removed" })
            if (event.ends_with (kind))
                out.push_back (event);
    return out;
}

class PcieManager : public testing::Test
{
protected:
    // The order matters: the manager is shut down and dropped first, then the application lets go
    // of its devices, and only after that can retained handles and open connections both be zero.
    ~PcieManager() override
    {
        if (manager != nullptr)
            manager->shutdown();
        manager.reset();
        application.forgetDevices();
        EXPECT_EQ (driver->retainedHandles(), 0u);
        EXPECT_EQ (driver->openConnections(), 0u);
    }

    // Builds the manager through the generic factory with the fake driver and casts the result; a
    // null result means the factory built another type, which start asserts against.
    std::shared_ptr<DoveDriverManagerOSX> makeManager()
    {
        return std::dynamic_pointer_cast<DoveDriverManagerOSX> (
            Pal::DoveDriverManager::createDoveDriverManager (&application, driver));
    }

    void start()
    {
        manager = makeManager();
        ASSERT_NE (manager, nullptr);
        manager->initialise();
    }

    struct Published
    {
        fake::ServiceHandle service;
        std::shared_ptr<emu::Emulator> unit;
    };

    /** A service whose bus holds one emulated Kalmora Two: the host learns of it by the notification
        when it already watches the bus, or at its first read. */
    Published publishWithUnit()
    {
        const auto service = driver->publish();
        auto unit = std::make_shared<emu::Emulator> (emu::Emulator::Options { .model = emu::Model::Two });
        driver->bus (service).attach (unit);
        return { service, unit };
    }

    // Members are built in declaration order: journal exists before application, which keeps a
    // reference to it, and the log sink is in place before any manager is made.
    std::shared_ptr<ObservedDriver> driver = std::make_shared<ObservedDriver>();
    paltest::Journal journal;
    RecordingSystem application { journal };
    std::shared_ptr<paltest::LogCapture> log = std::make_shared<paltest::LogCapture>();
    // Installs log as the sink at Level::info for as long as the fixture lives, so tests can match
    // its lines.
    Pal::log::ScopedSink sink { log, Pal::log::Level::info };
    std::shared_ptr<DoveDriverManagerOSX> manager;
};

} // namespace

// A unit already on a bus before start is found without any later notification; the rising thread
// count shows that the manager started its own loop thread.
TEST_F (PcieManager, ServicesPresentAtStartAreFoundOnTheLoopThread)
{
    const auto threadsBefore = testsupport::threadCount();
    publishWithUnit();
    EXPECT_EQ (manager, nullptr);
    start();

    EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::running);
    EXPECT_TRUE (manager->hasRunLoopThread());
    // Waits for the mount instead of checking at once, because discovery runs on the loop thread
    // after initialise has returned.
    ASSERT_TRUE (journal.waitFor ("unit1 mount"));
    EXPECT_THAT (lifecycle (journal), ElementsAre ("unit1 added", "unit1 mount"));
    EXPECT_EQ (manager->getRootDrivers().size(), 1u);
    EXPECT_GT (testsupport::threadCount(), threadsBefore);

    // Announced on the manager's loop thread, not on the thread that started it.
    EXPECT_NE (journal.all().front().thread, std::this_thread::get_id());
}

// Services published after start come through arrival notifications. Each one is opened exactly
// once, and root drivers are listed in arrival order.
TEST_F (PcieManager, ServicesPublishedLaterAreFound)
{
    start();
    // Syncs with the loop, so the empty list is checked after the first pass and not before it
    // ran.
    ASSERT_TRUE (driver->onLoop());
    EXPECT_THAT (manager->getRootDrivers(), IsEmpty());

    // Each publish is awaited before the next one, which fixes first as drivers[0].
    const auto first = publishWithUnit();
    ASSERT_TRUE (journal.waitFor ("unit1 mount"));
    const auto second = publishWithUnit();
    ASSERT_TRUE (journal.waitFor ("unit2 mount"));

    const auto drivers = manager->getRootDrivers();
    ASSERT_EQ (drivers.size(), 2u);
    EXPECT_EQ (drivers[0]->getService(), first.service);
    EXPECT_EQ (drivers[1]->getService(), second.service);
    EXPECT_EQ (driver->callsOf (fake::Call::Kind::open, first.service), 1u);
    EXPECT_EQ (driver->callsOf (fake::Call::Kind::open, second.service), 1u);
}

TEST_F (PcieManager, ATerminatedServicesDevicesUnmountAndAreAnnouncedRemovedBeforeTheirRootDriverGoes)
{
    const auto kept = publishWithUnit();
    const auto going = publishWithUnit();
    start();
    ASSERT_TRUE (journal.waitFor ("unit2 mount"));
    // Index 1 is unit2, the device of the going service, since devices are held in arrival order.
    const auto held = application.devices().at (1);
    // Cleared so that lifecycle shows only what the termination causes.
    journal.clear();

    driver->terminate (going.service);
    ASSERT_TRUE (journal.waitFor ("unit2 removed"));
    // The removal line can arrive before the loop has finished handling the termination; onLoop
    // waits for that handling before the root drivers are read.
    ASSERT_TRUE (driver->onLoop());
    EXPECT_THAT (lifecycle (journal), ElementsAre ("unit2 unmount", "unit2 removed"));

    const auto drivers = manager->getRootDrivers();
    ASSERT_EQ (drivers.size(), 1u);
    EXPECT_EQ (drivers[0]->getService(), kept.service);
    // No registered reference is left, so the root driver withdrew its notification registration.
    EXPECT_EQ (driver->bus (going.service).registeredReference(), std::nullopt);
    EXPECT_EQ (driver->callsOf (fake::Call::Kind::close, going.service), 1u);

    // The application still holds the device: its next command fails plainly.
    auto* device = dynamic_cast<Pal::DoveDevice*> (held.get());
    ASSERT_NE (device, nullptr);
    std::size_t size = 0;
    try
    {
        device->dcpCommand (0, 2, nullptr, 0, nullptr, &size);
        FAIL() << "no error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), Pal::DoveDevice::noBusText);
    }

    // Every handle the watch took for the gone service was given back.
    application.forgetDevices();
    // Shut down here so the handle count can be checked while the test still runs, not only in the
    // destructor.
    manager->shutdown();
    EXPECT_EQ (driver->retainedHandles(), 0u);
}

TEST_F (PcieManager, RunStatesGoFromStartingToRunningToFinished)
{
    manager = makeManager();
    EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::starting);
    EXPECT_FALSE (manager->hasRunLoopThread());

    manager->initialise();
    EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::running);
    EXPECT_TRUE (manager->hasRunLoopThread());

    manager->shutdown();
    EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::finished);
    EXPECT_FALSE (manager->hasRunLoopThread());

    // Idempotent: the destructor calls it again.
    manager->shutdown();
    EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::finished);
}

TEST_F (PcieManager, EachStartFailureHasItsText)
{
    struct Row
    {
        // Each knob sets one refusal on a fresh fake driver.
        void (*knob) (fake::FakePcieDriver::Knobs&);
        const char* text;
    };

    // The arrival watch refusal and the terminate watch refusal share one text.
    const std::vector<Row> rows {
        { [] (auto& k) { k.refuseNotificationPort = true; }, "Unable to create IONotification port" },
        { [] (auto& k) { k.refuseArrivalWatch = true; }, "Unable to driver arrival notification" },
        { [] (auto& k) { k.refuseTerminateWatch = true; }, "Unable to driver arrival notification" },
        { [] (auto& k) { k.portWithoutSource = true; }, "Unable to get run loop source from notification port" },
    };

    // The count is taken once; no failed start may leave a thread, which is checked after all
    // rows.
    const auto threadsBefore = testsupport::threadCount();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        // A new driver for each row, so knobs from the previous row do not carry over.
        driver = std::make_shared<ObservedDriver>();
        driver->configure (row.knob);

        manager = makeManager();
        try
        {
            manager->initialise();
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), row.text);
        }
        EXPECT_FALSE (manager->hasRunLoopThread());
        manager.reset();

        // The system's way in adds its prefix.
        const auto previous =
            Pal::TransportManager::setFactory (Pal::TransportType::Pcie,
                                               [this] (Pal::SystemDelegate* d) -> std::shared_ptr<Pal::TransportManager>
                                               { return Pal::DoveDriverManager::createDoveDriverManager (d, driver); });
        try
        {
            Pal::TransportManager::createTransportManager (Pal::TransportType::Pcie, &application);
            ADD_FAILURE() << "no error";
        }
        catch (const std::runtime_error& e)
        {
            // The transport manager wraps the text; for the port row it reads "Error creating
            // transport manager: Unable to create IONotification port".
            EXPECT_EQ (std::string (e.what()), std::string ("Error creating transport manager: ") + row.text);
        }
        Pal::TransportManager::setFactory (Pal::TransportType::Pcie, previous);
    }

    EXPECT_EQ (testsupport::threadCount(), threadsBefore);
}

TEST_F (PcieManager, ALoopThatCannotRunWatchesNothingAndLeavesNoThread)
{
    struct Row
    {
        const char* name;
        void (*knob) (fake::FakePcieDriver::Knobs&);
    };

    const std::vector<Row> rows {
        { "no run loop on the watch's thread", [] (auto& k) { k.noRunLoop = true; } },
        { "no observer on it", [] (auto& k) { k.refuseObserver = true; } },
    };

    const auto threadsBefore = testsupport::threadCount();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        driver = std::make_shared<ObservedDriver>();
        driver->configure (row.knob);
        // This unit is published before the manager exists; its service must never be opened.
        const auto service = publishWithUnit().service;

        manager = makeManager();
        manager->initialise();
        // initialise returns without throwing, yet the manager ends finished with no thread.
        EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::finished);
        EXPECT_FALSE (manager->hasRunLoopThread());
        EXPECT_EQ (testsupport::threadCount(), threadsBefore);

        driver->publish();
        // The wait is shortened to 200ms because no loop runs queued work here, so the full wait
        // would only slow the test.
        EXPECT_FALSE (driver->onLoop ([] {}, 200ms)) << "nothing runs the port's work";
        EXPECT_THAT (manager->getRootDrivers(), IsEmpty());
        EXPECT_EQ (driver->callsOf (fake::Call::Kind::open, service), 0u);

        manager->shutdown();
        manager.reset();
        EXPECT_EQ (driver->retainedHandles(), 0u);
    }

    // No row ever announced a device or a mount.
    EXPECT_THAT (journal.events(), IsEmpty());
}

TEST_F (PcieManager, OnTheCallersRunningLoopNoThreadStartsAndOnePassFindsThePresentServices)
{
    publishWithUnit();

    // A test thread running its own loop; it stops and joins whatever the test's outcome.
    struct CallersThread
    {
        // The constructor blocks until the thread's loop has been entered, so loop is set and
        // running before the test uses it.
        CallersThread()
        {
            std::promise<Pal::pcie::RunLoop*> entered;
            thread = std::thread (
                [&entered]
                {
                    auto& own = Pal::pcie::RunLoop::forThisThread();
                    // The observer passes the loop pointer out on entry; entered is local to the
                    // constructor, so the observer is cleared once run returns.
                    own.setEntryObserver ([&entered, &own] { entered.set_value (&own); });
                    own.run();
                    own.setEntryObserver ({});
                });
            loop = entered.get_future().get();
        }

        ~CallersThread()
        {
            loop->stop();
            thread.join();
        }

        Pal::pcie::RunLoop* loop = nullptr;
        std::thread thread;
    } caller;
    auto* const callersLoop = caller.loop;

    std::promise<std::thread::id> made;
    // Making and initialising the manager on the caller's running loop makes it watch there
    // instead of on its own thread; made carries that thread's id back.
    callersLoop->perform (
        [&]
        {
            manager = makeManager();
            manager->initialise();
            made.set_value (std::this_thread::get_id());
        });
    const auto callerThread = made.get_future().get();

    EXPECT_FALSE (manager->hasRunLoopThread());
    // With no thread of its own, the state stays starting and never becomes running.
    EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::starting);
    ASSERT_TRUE (journal.waitFor ("unit1 mount"));
    // The first announcement comes on the caller's loop thread.
    EXPECT_EQ (journal.all().front().thread, callerThread);

    // Later services are watched on the same loop.
    publishWithUnit();
    ASSERT_TRUE (journal.waitFor ("unit2 mount"));
    EXPECT_EQ (manager->getRootDrivers().size(), 2u);

    // Shut down from another thread: the loop goes on without the watch.
    manager->shutdown();
    EXPECT_TRUE (journal.waitFor ("unit2 unmount"));
    publishWithUnit();
    // A marker queued after the new publish; once it ran, the loop still works, yet no unit3 was
    // announced and no root driver remains.
    std::promise<void> stillRunning;
    callersLoop->perform ([&] { stillRunning.set_value(); });
    EXPECT_EQ (stillRunning.get_future().wait_for (testsupport::scaled (10s)), std::future_status::ready);
    EXPECT_EQ (manager->getRootDrivers().size(), 0u);
    EXPECT_EQ (journal.count ("unit3 added"), 0u);
}

TEST_F (PcieManager, ARootDriverThatFailsToStartIsDroppedAndNotTriedAgain)
{
    const auto failing = driver->publish();
    // Only this bus refuses opening; every other knob keeps its default.
    driver->bus (failing).configure ([] (auto& k) { k.openStatus = Pal::pcie::status::error; });
    start();
    ASSERT_TRUE (driver->onLoop());
    EXPECT_THAT (manager->getRootDrivers(), IsEmpty());
    // One error line, naming the service number and the open failure's text.
    EXPECT_THAT (log->matching ("Unable to start"),
                 ElementsAre ("ERR:\"Unable to start the PCIe root driver of service " + std::to_string (failing) +
                              ": Unable to open connection to IOService\""));

    // A later arrival does not bring the refused service back.
    const auto later = publishWithUnit();
    ASSERT_TRUE (journal.waitFor ("unit1 mount"));
    ASSERT_EQ (manager->getRootDrivers().size(), 1u);
    EXPECT_EQ (manager->getRootDrivers()[0]->getService(), later.service);
    EXPECT_EQ (driver->callsOf (fake::Call::Kind::open, failing), 1u);
}

TEST_F (PcieManager, AnErrorThatIsNotARuntimeErrorLeavesTheWatchAndTheRestComeAtTheNextPass)
{
    const auto refusing = driver->publish();
    // The bus refuses its configuration read with badArgument. The root driver raises that status
    // as std::invalid_argument, which is not a std::runtime_error, as
    // EveryStatusAndResultCodeOfTheDriverHasItsAnswer shows.
    driver->bus (refusing).failCommand (Pal::busCommand::category, Pal::busCommand::readBusConfig,
                                        Pal::pcie::status::badArgument);
    const auto waiting = publishWithUnit();
    start();
    ASSERT_TRUE (driver->onLoop());

    EXPECT_THAT (manager->getRootDrivers(), IsEmpty());
    // The waiting service was never opened, so the pass stopped at the error.
    EXPECT_EQ (driver->callsOf (fake::Call::Kind::open, waiting.service), 0u);
    EXPECT_THAT (log->matching ("service watch"),
                 ElementsAre ("ERR:\"Error in the PCIe service watch: IOConnectCallMethod returned "
                              "kIOReturnBadArgument (run loop entry)\""));

    // An arrival watch left undrained is not armed again, so a new service alone brings no pass; the
    // next pass (here the refusing service's termination) takes the service left waiting, then the new one.
    const auto next = publishWithUnit();
    driver->terminate (refusing);
    ASSERT_TRUE (journal.waitFor ("unit2 mount"));
    const auto drivers = manager->getRootDrivers();
    ASSERT_EQ (drivers.size(), 2u);
    EXPECT_EQ (drivers[0]->getService(), waiting.service);
    EXPECT_EQ (drivers[1]->getService(), next.service);
    EXPECT_EQ (driver->callsOf (fake::Call::Kind::open, refusing), 1u);
}

TEST_F (PcieManager, ShutdownUnmountsTheDevicesWithoutAnnouncingThemAndLeavesNothingBehind)
{
    const auto threadsBefore = testsupport::threadCount();
    const auto first = publishWithUnit();
    const auto second = publishWithUnit();
    start();
    ASSERT_TRUE (journal.waitFor ("unit2 mount"));
    journal.clear();

    // The devices are shut down by the manager itself, not left to whoever drops the root drivers last.
    auto stillHeld = manager->getRootDrivers();
    manager->shutdown();
    // Unmounts come in root driver order, with no removal lines.
    EXPECT_THAT (lifecycle (journal), ElementsAre ("unit1 unmount", "unit2 unmount"));
    stillHeld.clear();
    EXPECT_THAT (manager->getRootDrivers(), IsEmpty());
    EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::finished);
    EXPECT_EQ (driver->openConnections(), 0u);
    EXPECT_EQ (driver->bus (first.service).registeredReference(), std::nullopt);
    EXPECT_EQ (driver->bus (second.service).registeredReference(), std::nullopt);

    application.forgetDevices();
    manager.reset();
    EXPECT_EQ (testsupport::threadCount(), threadsBefore);

    // Every notification slot is free again: eight new root drivers all register.
    driver->terminate (first.service);
    driver->terminate (second.service);
    std::vector<fake::ServiceHandle> services;
    for (int i = 0; i < 8; ++i)
        services.push_back (driver->publish());
    start();
    // One loop pass after start covers all eight services already present.
    ASSERT_TRUE (driver->onLoop());
    EXPECT_EQ (manager->getRootDrivers().size(), 8u);
    for (auto service : services)
        EXPECT_NE (driver->bus (service).registeredReference(), std::nullopt);
}

TEST_F (PcieManager, AShutdownOnTheLoopThreadStopsTheLoopWithoutJoiningItself)
{
    publishWithUnit();
    start();
    ASSERT_TRUE (journal.waitFor ("unit1 mount"));

    // A true result shows the work finished, so a shutdown called on the loop thread returned
    // without blocking on itself.
    ASSERT_TRUE (driver->onLoop ([this] { manager->shutdown(); }));
    EXPECT_TRUE (journal.waitFor ("unit1 unmount"));
    EXPECT_THAT (manager->getRootDrivers(), IsEmpty());

    // The thread is joined by the next shutdown from elsewhere.
    manager->shutdown();
    EXPECT_EQ (manager->runState(), DoveDriverManagerOSX::finished);
    EXPECT_FALSE (manager->hasRunLoopThread());
}

TEST_F (PcieManager, TheManagerDroppedOnItsOwnLoopThreadLetsTheThreadEnd)
{
    const auto threadsBefore = testsupport::threadCount();
    start();
    ASSERT_TRUE (driver->onLoop());

    // A weak_ptr watches for destruction without keeping the manager alive.
    std::weak_ptr<DoveDriverManagerOSX> watched = manager;
    // Moved out so that last holds the test's only reference, which is then released by work on
    // the manager's own loop.
    auto last = std::move (manager);
    ASSERT_TRUE (driver->onLoop ([&last] { last.reset(); }));
    // Expired right after onLoop: the last reference went inside the work, so the manager was
    // destroyed on its own loop thread.
    EXPECT_TRUE (watched.expired());

    // The thread ends by itself; nothing waits for it, so this only watches it go.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (testsupport::threadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ (testsupport::threadCount(), threadsBefore);
}
