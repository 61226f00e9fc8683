// An emulated Kalmora Two on a PCIe bus, found, mounted and driven through the whole stack: discovery,
// device handle, device task thread, Kalmora strategy, app space, the PCIe device, its root driver and
// driver manager, the fake driver behind the driver seam, and the emulator.
#include "kalmora-strategy/StrategyTestSupport.h"

#include <ada/Ada.h>
#include <ada/KalmoraProducts.h>
#include <pal/DoveRootDriver.h>
#include <pal/Log.h>
#include <pal/System.h>
#include <testsupport/KalmoraOnly.h>
#include <testsupport/RecordingDeviceListener.h>
#include <testsupport/ThreadCount.h>

#include <kalmora-emulator/Emulator.h>
#include <kalmora-emulator/app-space/AppSpace.h>
#include <kalmora-emulator/behaviour/DeviceBehaviour.h>
#include <pcie-fake-driver/FakePcieDriver.h>
#include <pcie-fake-driver/PcieOverFakeDriver.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace emu = kalmora::emulator;
namespace fake = kalmora::pciefake;
using emu::Model;
using kalmora::strategytest::decibels;
using kalmora::strategytest::errorText;
using namespace std::chrono_literals;

using testsupport::KalmoraOnly;

/** An emulated Kalmora Two with its app space and front panel, on a clock the test moves. The bus holds
    the emulator too, so it outlives whatever the host still sends it. */
struct KalmoraTwo
{
    std::shared_ptr<emu::Emulator> emulator =
        std::make_shared<emu::Emulator> (emu::Emulator::Options { .model = Model::Two });
    std::shared_ptr<emu::behaviour::ManualScheduler> clock = std::make_shared<emu::behaviour::ManualScheduler>();
    emu::appspace::AppSpace firmware { *emulator };
    emu::behaviour::DeviceBehaviour behaviour { *emulator, firmware, { .scheduler = clock } };
};

/** Lets the test wait until the platform has written a line. Called from any thread. */
class LineWatch : public Pal::log::Sink
{
public:
    explicit LineWatch (std::string awaited)
        : awaited (std::move (awaited))
    {
    }

    void write (Pal::log::Level, std::string_view message) override
    {
        if (message != awaited)
            return;
        std::lock_guard lock (mutex);
        seen = true;
        changed.notify_all();
    }

    bool wait()
    {
        std::unique_lock lock (mutex);
        return changed.wait_for (lock, testsupport::scaled (10s), [this] { return seen; });
    }

private:
    const std::string awaited;
    std::mutex mutex;
    std::condition_variable changed;
    bool seen = false;
};

class PcieEndToEnd : public testing::Test
{
protected:
    void start() { ada = std::make_unique<ada::Ada> (std::make_unique<KalmoraOnly>()); }

    void TearDown() override
    {
        ada.reset();
        // Everything the transport opened or was handed is given back once the system is gone.
        EXPECT_EQ (driver->openConnections(), 0u);
        EXPECT_EQ (driver->retainedHandles(), 0u);
    }

    ada::Device mountedKalmoraTwo() const
    {
        auto found = ada->waitForMatchingDevice (
            [] (const ada::Device& d) { return d.getProductId().get().value_or (0) == ada::kalmoraTwoProductId; }, 10s);
        if (! found)
            throw std::runtime_error ("no Kalmora Two announced");
        return *found;
    }

    /** The commands the driver passed to the unit (not to the bus). */
    std::vector<fake::Call> commandsToTheUnit() const
    {
        std::vector<fake::Call> found;
        for (const auto& call : driver->calls())
            if (call.kind == fake::Call::Kind::command && call.deviceId == unitId)
                found.push_back (call);
        return found;
    }

    std::shared_ptr<fake::FakePcieDriver> driver = std::make_shared<fake::FakePcieDriver>();
    fake::PcieOverFakeDriver transport { driver };
    const fake::ServiceHandle service = driver->publish();
    fake::FakeBus& bus = driver->bus (service);
    KalmoraTwo unit;
    std::uint64_t unitId = 0;
    std::unique_ptr<ada::Ada> ada;
};

TEST_F (PcieEndToEnd, TheKalmoraTwoOnTheBusIsFoundAndMounted)
{
    unitId = bus.attach (unit.emulator);
    start(); // the service and its unit are there before the system: found and mounted at its start
    const auto device = mountedKalmoraTwo();

    EXPECT_EQ (device.getProductName().get().value_or (""), "Kalmora Two");
    EXPECT_EQ (device.getFirmwareVersion().get().value_or (""), "1769.0");
    EXPECT_EQ (device.getSampleRate().get().value_or (0), bus.configuration().sampleRate);

    // The mount reached the unit's app space through the driver, under the unit's id, off the test's thread.
    const auto commands = commandsToTheUnit();
    ASSERT_FALSE (commands.empty());
    EXPECT_TRUE (std::ranges::any_of (commands, [] (const fake::Call& c)
                                      { return c.category == emu::appspace::command::category; }));
    for (const auto& call : commands)
        EXPECT_NE (call.thread, std::this_thread::get_id());
}

TEST_F (PcieEndToEnd, AUnitAttachedLaterIsAnnounced)
{
    start();
    EXPECT_TRUE (ada->getConnectedDevices().empty());

    unitId = bus.attach (unit.emulator);
    EXPECT_EQ (mountedKalmoraTwo().getProductName().get().value_or (""), "Kalmora Two");
}

TEST_F (PcieEndToEnd, GainSetThroughTheHandleLandsInTheAppSpaceAndIsConfirmed)
{
    unitId = bus.attach (unit.emulator);
    start();
    auto device = mountedKalmoraTwo();
    testsupport::RecordingDeviceListener listener;
    device.addListener (listener);

    struct Case
    {
        int channel;
        double gainDb;
    };
    const std::vector<Case> cases { { 0, 30 }, { 1, 37 }, { 0, 12 } };

    std::size_t events = 0;
    for (const auto& c : cases)
    {
        const auto written = device.setPreampGainForChannel (c.channel, decibels (c.gainDb)).get();
        ASSERT_TRUE (written) << errorText (written);
        // The unit's notification comes back as a driver notification and confirms the change.
        ASSERT_TRUE (listener.waitForEvents (++events)) << "channel " << c.channel;
        EXPECT_EQ (listener.events().back().callback, "onPreampGainChanged");
        EXPECT_EQ (unit.firmware.get ("preampGainStage", { static_cast<std::uint32_t> (c.channel) }),
                   static_cast<std::int64_t> (c.gainDb));
        const auto readBack = device.getPreampGainForChannel (c.channel).get();
        ASSERT_TRUE (readBack) << errorText (readBack);
        EXPECT_FLOAT_EQ (readBack->toGain(), decibels (c.gainDb).toGain());
    }
    device.removeListener (listener);
}

TEST_F (PcieEndToEnd, MetersReadThroughTheHandleMatchThePeaksOnTheUnit)
{
    unitId = bus.attach (unit.emulator);
    start();
    const auto device = mountedKalmoraTwo();

    // The first meter, a middle one, and the guest preamp's, the last the layouts use.
    const std::vector<std::pair<std::size_t, double>> peaks { { 0, 0.25 }, { 5, 0.5 }, { 17, 0.75 } };
    for (const auto& [meter, level] : peaks)
        unit.behaviour.setPeak (meter, level);

    const auto levels = device.getMeterLevels().get();
    ASSERT_TRUE (levels) << errorText (levels);
    ASSERT_EQ (levels->size(), unit.behaviour.numberOfPeaks());
    for (const auto& [meter, level] : peaks)
        EXPECT_NEAR ((*levels)[meter].level.toGain(), level, 1e-6) << "meter " << meter;

    // The read cleared them on the unit.
    const auto again = device.getMeterLevels().get();
    ASSERT_TRUE (again) << errorText (again);
    for (const auto& [meter, level] : peaks)
        EXPECT_EQ ((*again)[meter].level.toGain(), 0.0f) << "meter " << meter;
}

TEST_F (PcieEndToEnd, AKnobTurnedOnTheUnitReachesTheListener)
{
    unitId = bus.attach (unit.emulator);
    start();
    auto device = mountedKalmoraTwo();
    testsupport::RecordingDeviceListener listener;
    device.addListener (listener);

    unit.behaviour.turnGainKnob (0, 21);
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (listener.events().front().callback, "onPreampGainChanged");
    const auto gain = device.getPreampGainForChannel (0).get();
    ASSERT_TRUE (gain) << errorText (gain);
    EXPECT_FLOAT_EQ (gain->toGain(), decibels (21).toGain());
    device.removeListener (listener);
}

// The devices go quietly with the system; a handle kept past it reaches nothing of the transport.
TEST_F (PcieEndToEnd, AHandleKeptPastTheSystemAnswersDeviceDisconnected)
{
    unitId = bus.attach (unit.emulator);
    start();
    const auto device = mountedKalmoraTwo();

    ada.reset();
    const auto late = device.getPreampGainForChannel (0).get();
    ASSERT_FALSE (late.has_value());
    EXPECT_EQ (ada::result::description (late), "device disconnected");
}

//==============================================================================
// The unit leaves: taken off its bus, or the whole service goes.
struct Departure
{
    const char* name;
    std::function<void (fake::FakePcieDriver&, fake::ServiceHandle, std::uint64_t)> leave;
};

class PcieDeparture : public PcieEndToEnd, public testing::WithParamInterface<Departure>
{
};

TEST_P (PcieDeparture, IsAnnouncedAndAHeldHandleThenAnswersDeviceDisconnected)
{
    unitId = bus.attach (unit.emulator);
    start();
    auto device = mountedKalmoraTwo();
    ada::DisconnectFuture disconnected (*ada, device);
    ada->addListener (disconnected);

    GetParam().leave (*driver, service, unitId);

    const auto announced = disconnected.getFuture().wait_for (testsupport::scaled (10s));
    ada->removeListener (disconnected);
    ASSERT_EQ (announced, std::future_status::ready);
    EXPECT_TRUE (ada->getConnectedDevices().empty());

    const auto late = device.getProductId().get();
    ASSERT_FALSE (late.has_value());
    EXPECT_EQ (ada::result::description (late), "device disconnected");
    const auto gain = device.setPreampGainForChannel (0, decibels (10)).get();
    ASSERT_FALSE (gain.has_value());
    EXPECT_EQ (ada::result::description (gain), "device disconnected");
    EXPECT_NE (unit.firmware.get ("preampGainStage", { 0 }), 10);
}

INSTANTIATE_TEST_SUITE_P (
    Ways, PcieDeparture,
    testing::Values (Departure { "TakenOffTheBus", [] (fake::FakePcieDriver& d, fake::ServiceHandle s, std::uint64_t id)
                                 { d.bus (s).detach (id); } },
                     Departure { "ServiceTerminated", [] (fake::FakePcieDriver& d, fake::ServiceHandle s, std::uint64_t)
                                 { d.terminate (s); } }),
    [] (const testing::TestParamInfo<Departure>& way) { return std::string (way.param.name); });

//==============================================================================
// The system goes while the loop thread waits for a unit's mount, which waits for a command the driver
// holds: the destruction waits for the mount, which then finishes against a closing system.
TEST_F (PcieEndToEnd, DestroyingTheSystemWhileAUnitMountsNeitherHangsNorCrashes)
{
    const auto threadsBefore = testsupport::threadCount();
    start();
    const auto gate = bus.holdCommand (emu::appspace::command::category, emu::appspace::command::metadataInfo);
    unitId = bus.attach (unit.emulator);
    ASSERT_TRUE (gate->waitUntilReached());

    auto watch = std::make_shared<LineWatch> ("++ Pal::System::~System()");
    Pal::log::ScopedSink sink (watch, Pal::log::Level::verbose);
    std::promise<void> destroyed;
    std::thread destroying (
        [this, &destroyed]
        {
            ada.reset();
            destroyed.set_value();
        });

    const bool began = watch->wait();
    gate->open();
    EXPECT_TRUE (began) << "the system's destruction did not begin";

    if (destroyed.get_future().wait_for (testsupport::scaled (20s)) != std::future_status::ready)
    {
        // A join would hang the run: end it with a clear message instead.
        std::fputs ("the system's destruction hangs while a PCIe unit mounts\n", stderr);
        std::abort();
    }
    destroying.join();

    // Every thread was joined, but a joined thread leaves the process's list a moment later.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (testsupport::threadCount() > threadsBefore && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // At most: a thread of an earlier test may still have been leaving when they were counted.
    EXPECT_LE (testsupport::threadCount(), threadsBefore);
}

} // namespace
