/*
 * Tests of the USB side of Pal::System, driven through a UsbTestBench of emulated units and the
 * usbshim bus. Each test plugs or unplugs units, starts the system through the fixture's
 * startSystem, then checks two things: the ordered journal written by the recording delegate and
 * its per-unit recorders, and the captured log. Parameterised cases each inject one initialisation
 * fault and expect the device to be added, unmounted and removed without ever being listed. Faults
 * are set on the shared Bus::instance() with a times count. TearDown releases the system and
 * checks the shim's exit report whenever a new exit was recorded.
 */
#include "UsbTestSupport.h"

#include <kalmora-emulator/Constants.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <future>
#include <libusb.h>

using namespace usbtest;
using kalmora::emulator::AudioFace;
using kalmora::emulator::kalmoraOneProductId;
using kalmora::emulator::kalmoraTwoProductId;
using testing::ElementsAre;
using testing::IsEmpty;

namespace
{

// Uses UsbSystemTest unchanged, so its tests run with patientTiming().
class UsbManagerTest : public UsbSystemTest
{
};

TEST_F (UsbManagerTest, WithNothingPluggedTheSystemStartsAndAnnouncesNothing)
{
    startSystem();
    // With no unit plugged the delegate is never asked about a product, so not even a
    // supportsUsbDevice entry appears.
    EXPECT_THAT (journal.events(), IsEmpty());
    EXPECT_FALSE (log->contains ("Devices are connected"));
}

TEST_F (UsbManagerTest, UnitPluggedBeforeStartIsMountedBeforeCreateSystemReturns)
{
    // Plugged before startSystem, the unit is found by the worker's first pass rather than by a
    // hotplug event.
    auto& unit = bench.plug (Model::Two);
    startSystem();

    // No waiting: the creating thread waited for the worker's first pass.
    EXPECT_THAT (journal.events(),
                 ElementsAre ("supportsUsbDevice " + std::to_string (kalmoraTwoProductId), "added", "unit 0 mount"));
    // usbDevice() defaults to index 0 of the live devices, the only one here.
    const auto device = delegate.usbDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getProductId(), kalmoraTwoProductId);
    EXPECT_EQ (device->getVendorId(), Pal::makerUsbVendorId);
    EXPECT_EQ (device->getProductName(), "Kalmora Two");
    EXPECT_EQ (device->getManufacturerName(), "Trelvane");
    // The audio object id must equal the emulated unit's audio device id, showing the device was
    // tied to its audio device before it was mounted.
    EXPECT_EQ (device->getAudioObjectId(), unit.audio().deviceId());

    // Each journal entry records the thread that wrote it; none may be the test thread, so every
    // delegate callback ran on the worker, even for a unit present at start.
    for (const auto& entry : journal.all())
        EXPECT_NE (entry.thread, std::this_thread::get_id()) << entry.event << " came on the creating thread";
}

TEST_F (UsbManagerTest, UnitPluggedLaterIsAnnouncedAndUnplugRemovesIt)
{
    startSystem();
    // Plugged after start, the unit arrives by hotplug; mountedDevice blocks until the journal
    // shows "unit 0 mount".
    auto& unit = bench.plug (Model::One);
    const auto device = mountedDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getProductId(), kalmoraOneProductId);

    unit.unplug();
    // Waiting for "removed" is enough, because deviceRemoved writes it last, after erasing the
    // device from the live list that devices() reads below.
    ASSERT_TRUE (journal.waitFor ("removed"));
    // Unmount precedes removed: the device leaves the unit before the application is told.
    EXPECT_THAT (journal.events(), ElementsAre ("supportsUsbDevice " + std::to_string (kalmoraOneProductId), "added",
                                                "unit 0 mount", "unit 0 unmount", "removed"));
    EXPECT_THAT (delegate.devices(), IsEmpty());

    // The device the application still holds is shut: commands come back at once with 11.
    std::array<std::uint8_t, 88> info {};
    std::size_t length = info.size();
    // The test's shared_ptr keeps the object alive after removal, but a command on it fails at
    // once instead of reaching the unit.
    EXPECT_EQ (device->vendorDcpCommand (0, 2, nullptr, 0, info.data(), &length), Pal::USBDevice::resultShutDown);

    // Plugged again, it is a new device.
    unit.plug();
    // The new arrival is "unit 1", because SystemRecorder's addedCount only grows: names count
    // arrivals, not live devices.
    ASSERT_NE (mountedDevice (1), nullptr);
}

// A unit plugged in before the start and an ordinary unplug are the normal life of a unit: logged, but
// never as errors.
TEST_F (UsbManagerTest, AUnitPresentAtStartAndUnpluggedLogsNoErrors)
{
    auto& unit = bench.plug (Model::Two);
    startSystem();
    ASSERT_NE (mountedDevice(), nullptr);
    // log->matching returns formatted entries with their level prefix; exactly one info line with
    // this text is expected.
    EXPECT_THAT (log->matching ("Devices are connected"),
                 ElementsAre ("INF:\"Devices are connected. Waiting until they're all initialised\""));

    unit.unplug();
    ASSERT_TRUE (journal.waitFor ("removed"));
    // The system is released before the error check, so any lines logged during shutdown are
    // checked too.
    stopSystem();

    EXPECT_THAT (log->matching ("ERR:"), IsEmpty()) << log->dump();
}

TEST_F (UsbManagerTest, DeviceOfAnotherVendorIsIgnored)
{
    // Default options give a Model One unit (the initialise-failure cases see its product id in
    // the journal); only the vendor id is changed here.
    UsbKalmora::Options foreign;
    foreign.usb.vendorId = 0x1234;
    // add() returns the unit unplugged; plug() attaches it before the start.
    bench.add (foreign).plug();
    startSystem();

    bench.plug (Model::One); // a device of the maker afterwards still arrives
    ASSERT_NE (mountedDevice(), nullptr);
    // Both counts are one, so the foreign device never reached supportsUsbDevice: it was filtered
    // out before the delegate was asked.
    EXPECT_EQ (journal.count ("added"), 1u);
    EXPECT_EQ (journal.count ("supportsUsbDevice " + std::to_string (kalmoraOneProductId)), 1u);
    EXPECT_FALSE (log->contains ("Devices are connected")); // the foreign one was not waited for
}

TEST_F (UsbManagerTest, ProductTheDelegateRefusesIsNeverOpened)
{
    // The refusal is set before plugging, since the first pass asks the delegate before
    // createSystem returns.
    delegate.refuse (kalmoraTwoProductId);
    auto& refused = bench.plug (Model::Two);
    startSystem();

    // The first pass handled it before createSystem returned, without a single control transfer.
    EXPECT_THAT (journal.events(), ElementsAre ("supportsUsbDevice " + std::to_string (kalmoraTwoProductId)));
    EXPECT_TRUE (log->contains ("Devices are connected"));
    // Every count staying zero shows no control request numbered 0 to 3 ever reached the refused
    // unit, so it was never opened.
    for (std::uint8_t request = 0; request < 4; ++request)
        EXPECT_EQ (refused.usb().requestCount (request), 0u);

    refused.unplug(); // its removal changes nothing
    bench.plug (Model::One);
    ASSERT_NE (mountedDevice(), nullptr);
    // The refused unit was never added, so unplugging it produced no "removed".
    EXPECT_EQ (journal.count ("removed"), 0u);
}

TEST_F (UsbManagerTest, AUnitTheUserMayNotOpenIsLoggedWithThePermissionReason)
{
    // Without a rule granting the logged-in user the device, the open fails with ACCESS.
    usbshim::Bus::instance().setFault (usbshim::Call::open, { .error = LIBUSB_ERROR_ACCESS, .times = 1 });
    bench.plug (Model::Two);
    startSystem();

    EXPECT_THAT (journal.events(), ElementsAre ("supportsUsbDevice " + std::to_string (kalmoraTwoProductId)));
    EXPECT_TRUE (log->contains ("Cannot open USB device 31c7:5a02")) << log->dump();
    EXPECT_TRUE (log->contains ("permission denied")) << log->dump();
    // The ACCESS case adds advice naming a udev rule; the count check further down shows it
    // appears just once.
    EXPECT_TRUE (log->contains ("udev rule")) << log->dump();

    // Any other failure keeps its libusb name, without the permission advice.
    usbshim::Bus::instance().setFault (usbshim::Call::open, { .error = LIBUSB_ERROR_NO_MEM, .times = 1 });
    bench.plug (Model::One);
    // supportsUsbDevice only shows that the arrival began; the open failure is logged after it, so
    // the log is read only once stopSystem has returned.
    ASSERT_TRUE (journal.waitFor ("supportsUsbDevice " + std::to_string (kalmoraOneProductId)));
    stopSystem(); // the worker is done with the arrival
    EXPECT_TRUE (log->contains ("Cannot open USB device 31c7:5a01: LIBUSB_ERROR_NO_MEM")) << log->dump();
    // Still one: the NO_MEM failure kept its libusb name and got no udev advice.
    EXPECT_EQ (log->count ("udev rule"), 1u);
}

TEST_F (UsbManagerTest, ShutdownWithUnitsPluggedUnmountsEachAndRemovesNone)
{
    bench.plug (Model::One);
    bench.plug (Model::Two);
    startSystem();
    // Units are numbered in the order they are added, so "unit 1 mount" means both units are up.
    ASSERT_TRUE (journal.waitFor ("unit 1 mount"));

    stopSystem();
    // Shutdown unmounts each device once but calls deviceRemoved for none of them.
    EXPECT_EQ (journal.count ("unit 0 unmount"), 1u);
    EXPECT_EQ (journal.count ("unit 1 unmount"), 1u);
    EXPECT_EQ (journal.count ("removed"), 0u);
    // describe() supplies the details of the exit report for the failure message.
    EXPECT_TRUE (usbshim::lastExitReport().clean()) << usbshim::lastExitReport().describe();
}

TEST_F (UsbManagerTest, ArrivalReportedTwiceAtStartUpMakesOneDevice)
{
    // The shim reports the plugged unit twice at start-up: once in enumeration and once more as an
    // arrival.
    usbshim::Bus::instance().setDuplicateEnumerateArrival (true);
    bench.plug (Model::One);
    startSystem();

    // The duplicate comes through the event loop; a later arrival shows the worker went past it.
    bench.plug (Model::Two);
    ASSERT_TRUE (journal.waitFor ("unit 1 mount"));
    // The duplicate arrival sits ahead of the second unit's, so once "unit 1 mount" is seen it has
    // been handled; two "added" for two units show it made no extra device.
    EXPECT_EQ (journal.count ("added"), 2u);
}

TEST_F (UsbManagerTest, NotificationsOfEachUnitReachItsOwnDelegate)
{
    auto& one = bench.plug (Model::One);
    auto& two = bench.plug (Model::Two);
    startSystem();
    ASSERT_TRUE (journal.waitFor ("unit 1 mount"));
    const auto first = delegate.usbDevice (0);
    // Unit numbers follow the order of arrival handling, which need not match plug order, so the
    // test checks which product became unit 0.
    const auto oneIsFirst = first->getProductId() == kalmoraOneProductId;

    // Distinct values show which unit's notification reached which recorder; the journal writes
    // them in hex without leading zeros, so 0x00400000 appears as 400000.
    one.notify (0x00400000);
    two.notify (0x80000000);
    ASSERT_TRUE (journal.waitFor (oneIsFirst ? "unit 0 userDcpReceived 400000" : "unit 1 userDcpReceived 400000"));
    ASSERT_TRUE (journal.waitFor (oneIsFirst ? "unit 1 userDcpReceived 80000000" : "unit 0 userDcpReceived 80000000"));
}

TEST_F (UsbManagerTest, ResetMakesTheUnitLeaveAndComeBackAsANewDevice)
{
    auto& unit = bench.plug (Model::One);
    startSystem();
    const auto device = mountedDevice();

    // resetDevice returns 0 and makes the emulated unit re-enumerate, which the system sees as a
    // full removal followed by a new arrival.
    EXPECT_EQ (device->resetDevice(), 0);
    ASSERT_TRUE (journal.waitFor ("unit 1 mount"));
    EXPECT_THAT (journal.events(),
                 ElementsAre ("supportsUsbDevice " + std::to_string (kalmoraOneProductId), "added", "unit 0 mount",
                              "unit 0 unmount", "removed", "supportsUsbDevice " + std::to_string (kalmoraOneProductId),
                              "added", "unit 1 mount"));
    // Exactly one re-enumeration came from the reset.
    EXPECT_EQ (unit.usb().reenumerations(), 1u);
    // The first live device is now a different object from the pointer the test still holds.
    EXPECT_NE (delegate.usbDevice(), device);
}

/** Initialisation failures: the device is announced, shut down (which takes it off its audio device),
    removed again, and never listed. */
struct InitialiseFailure
{
    // name is used both as the suffix of the generated test name and by PrintTo.
    std::string name;
    // configure edits the Options before bench.add, and beforePlug acts on the created unit before
    // it is plugged; either may be empty.
    std::function<void (UsbKalmora::Options&)> configure;
    std::function<void (UsbKalmora&)> beforePlug;
    // A substring that the log must contain.
    std::string logged;
    /** The unit's audio device never comes, so the fixture's wait for it must run out. */
    bool outlastsTheAudioWait = false;

    // Lets gtest print the parameter by its name instead of dumping its bytes.
    friend void PrintTo (const InitialiseFailure& f, std::ostream* os) { *os << f.name; }
};

class UsbInitialiseFailureTest : public UsbSystemTest, public testing::WithParamInterface<InitialiseFailure>
{
protected:
    // timing() is static because it runs in the constructor's initialiser list, before the base
    // exists; GetParam is usable there because gtest sets the parameter before constructing the
    // fixture.
    static Pal::UsbTiming timing()
    {
        auto t = patientTiming();
        // 200ms keeps the cases whose audio device never appears from waiting out the patient
        // limit.
        if (GetParam().outlastsTheAudioWait)
            t.audioDeviceTimeout = 200ms;
        return t;
    }

    UsbInitialiseFailureTest()
        : UsbSystemTest (timing())
    {
    }
};

TEST_P (UsbInitialiseFailureTest, DeviceIsAddedRemovedAndShutDown)
{
    UsbKalmora::Options options;
    if (GetParam().configure)
        GetParam().configure (options);
    auto& unit = bench.add (options);
    if (GetParam().beforePlug)
        GetParam().beforePlug (unit);
    unit.plug();
    // startSystem returns after the first pass, so the whole failed initialisation is already in
    // the journal.
    startSystem();

    // No mount entry: the device goes from added straight to unmount and removed.
    EXPECT_THAT (journal.events(), ElementsAre ("supportsUsbDevice " + std::to_string (kalmoraOneProductId), "added",
                                                "unit 0 unmount", "removed"));
    EXPECT_TRUE (log->contains (GetParam().logged)) << log->dump();
    EXPECT_TRUE (log->contains ("Error creating device"));
    EXPECT_THAT (delegate.devices(), IsEmpty());

    // Unplugging it later changes nothing; a good unit still works.
    unit.unplug();
    auto& good = bench.plug (Model::Two);
    ASSERT_TRUE (journal.waitFor ("unit 1 mount"));
    // Unplugging the already removed unit produced no second "removed".
    EXPECT_EQ (journal.count ("removed"), 1u);
    good.unplug();
    // waitFor with a count of 2 waits for the second "removed", the good unit's.
    ASSERT_TRUE (journal.waitFor ("removed", 2));
}

// Each case breaks one step of initialisation. The transfer sizes 512 and 70000 are both rejected
// as invalid, and an information block of 20 bytes is rejected as incomplete.
INSTANTIATE_TEST_SUITE_P (
    Faults, UsbInitialiseFailureTest,
    testing::Values (InitialiseFailure { "ShortInformationBlock",
                                         [] (auto& o) { o.usb.informationLength = 20; },
                                         {},
                                         "Incomplete global info: 20 bytes" },
                     InitialiseFailure { "TransferSizeTooSmall",
                                         [] (auto& o) { o.usb.reportedTransferSize = 512; },
                                         {},
                                         "Invalid maximum transfer size: 512" },
                     InitialiseFailure { "TransferSizeTooLarge",
                                         [] (auto& o) { o.usb.reportedTransferSize = 70000; },
                                         {},
                                         "Invalid maximum transfer size: 70000" },
                     InitialiseFailure { "NoControlInterface",
                                         [] (auto& o) { o.usb.withoutControlInterface = true; },
                                         {},
                                         "Unable to find APX interface" },
                     InitialiseFailure { "InterfaceHeldByAnotherProgram",
                                         {},
                                         [] (UsbKalmora&) {
                                             // An ACCESS error on claim is reported as the
                                             // interface being in use.
                                             usbshim::Bus::instance().setFault (
                                                 usbshim::Call::claim, { .error = LIBUSB_ERROR_ACCESS, .times = 1 });
                                         },
                                         "Interface in use by another application" },
                     InitialiseFailure { "InterruptTransferRefused",
                                         {},
                                         [] (UsbKalmora&) {
                                             usbshim::Bus::instance().setFault (
                                                 usbshim::Call::submit, { .error = LIBUSB_ERROR_IO, .times = 1 });
                                         },
                                         "Unable to issue initial interrupt transfer" },
                     InitialiseFailure { "FlushFails",
                                         {},
                                         [] (UsbKalmora& unit)
                                         { unit.usb().failControlRequest (1, LIBUSB_ERROR_PIPE); },
                                         "Unable to flush DCP: -9" },
                     InitialiseFailure { "NoAudioDevice",
                                         [] (auto& o) { o.withAudioDevice = false; },
                                         {},
                                         "Timeout waiting for Core Audio object to arrive",
                                         true },
                     InitialiseFailure { "AudioDeviceOfAnotherMaker",
                                         [] (auto& o)
                                         {
                                             // defaultsFor gives the audio face of a Model One
                                             // unit; changing only its manufacturer is enough for
                                             // the platform to never match it.
                                             auto audio = AudioFace::defaultsFor (Model::One);
                                             audio.manufacturer = "Someone Else";
                                             o.audio = audio;
                                         },
                                         {},
                                         "Timeout waiting for Core Audio object to arrive",
                                         true },
                     InitialiseFailure { "ClockSourceListUnreadable",
                                         {},
                                         [] (UsbKalmora& unit)
                                         {
                                             // The audio device is added before plugging, so
                                             // initialisation gets as far as querying clock
                                             // sources, which then fails with badDevice.
                                             unit.audio().add();
                                             unit.audio().audioSystem().failProperty (
                                                 unit.audio().deviceId(), Pal::audio::selector::clockSources,
                                                 Pal::audio::status::badDevice);
                                         },
                                         "Unable to query clock source IDs" }),
    [] (const auto& param) { return param.param.name; });

TEST_F (UsbManagerTest, ShutdownWakesTheEventThreadAtOnce)
{
    // With an event time limit of an hour, only the wake-up lets teardown finish within the bound.
    auto slow = patientTiming();
    // An hour-long event timeout means the event thread never ends its wait on its own within the
    // test's bound.
    slow.eventTimeout = std::chrono::hours (1);
    // The transport is registered with this timing before startSystem creates the system.
    Pal::registerUsbTransport (slow);

    bench.plug (Model::One);
    startSystem();
    ASSERT_TRUE (journal.waitFor ("unit 0 mount"));

    // Teardown runs on another thread, so a hang shows up as a timed-out future rather than a
    // stuck test.
    auto released = std::async (std::launch::async, [this] { stopSystem(); });
    ASSERT_EQ (released.wait_for (testsupport::scaled (60s)), std::future_status::ready)
        << "teardown waited for the event time limit";
}

class UsbStartUpTest : public UsbSystemTest
{
protected:
    static Pal::UsbTiming timing()
    {
        // The unit's wait for its audio device is out of reach; start-up's own runs out.
        auto t = patientTiming();
        // 100ms is far below the unit's own audio wait in patient timing.
        t.startupTimeout = 100ms;
        return t;
    }

    UsbStartUpTest()
        : UsbSystemTest (timing())
    {
    }
};

TEST_F (UsbStartUpTest, WaitForDevicesPluggedAtStartIsBounded)
{
    // Its audio device is not there yet, so its initialisation waits far longer than start-up may.
    UsbKalmora::Options late;
    late.withAudioDevice = false;
    auto& unit = bench.add (late);
    unit.plug();

    // Run asynchronously, so a blocked createSystem fails the wait instead of hanging the run.
    auto created = std::async (std::launch::async, [this] { startSystem(); });
    ASSERT_EQ (created.wait_for (testsupport::scaled (60s)), std::future_status::ready);
    EXPECT_TRUE (log->contains ("Timeout waiting for connected devices to be initialised"));
    // Start-up ended without the unit being mounted.
    EXPECT_EQ (journal.count ("unit 0 mount"), 0u);

    // It is announced as soon as its audio device shows up.
    unit.audio().add();
    EXPECT_TRUE (journal.waitFor ("unit 0 mount"));
}

TEST_F (UsbManagerTest, FirstPassThatThrowsStillEndsStartUp)
{
    // supportsUsbDevice now throws std::out_of_range("no such product") inside the first pass.
    delegate.throwOnSupportQuery = true;
    bench.plug (Model::One);

    auto created = std::async (std::launch::async, [this] { startSystem(); });
    // Only a bound on a hang: start-up's own time limit is out of reach here too.
    ASSERT_EQ (created.wait_for (testsupport::scaled (60s)), std::future_status::ready);
    // The worker catches the exception, logs it with the step it was on and a hex device value,
    // and still releases createSystem.
    EXPECT_TRUE (log->contains ("Unknown error on worker thread: no such product (handling its arrival, device 0x"))
        << log->dump();

    // Later events are not held up.
    delegate.throwOnSupportQuery = false;
    bench.plug (Model::Two);
    EXPECT_NE (mountedDevice(), nullptr);
}

TEST_F (UsbManagerTest, AnApplicationThatThrowsOnRemovalIsLoggedWithTheErrorAndHoldsUpNothing)
{
    startSystem();
    // deviceRemoved writes "removed" before throwing, so the journal records the removal even
    // though it throws.
    delegate.throwOnRemoval = true;
    auto& unit = bench.plug (Model::One);
    ASSERT_NE (mountedDevice(), nullptr);
    unit.unplug();

    // The next arrival is handled after the removal has been.
    bench.plug (Model::Two);
    // Unit 1 mounting shows the worker carried on past the exception.
    ASSERT_TRUE (journal.waitFor ("unit 1 mount"));
    EXPECT_TRUE (log->contains (
        "Unknown error on worker thread: removal refused (telling the application it was removed, device 0x"))
        << log->dump();
    delegate.throwOnRemoval = false;
}

TEST_F (UsbManagerTest, TransportStartFailuresReachCreateSystem)
{
    // Each case arms one fault and gives the exact what() of the runtime_error that createSystem
    // must throw.
    struct Case
    {
        std::function<void()> arm;
        std::string message;
    };
    const std::vector<Case> cases {
        { [] { usbshim::Bus::instance().setFault (usbshim::Call::init, { .error = LIBUSB_ERROR_NO_MEM, .times = 1 }); },
          "Error creating transport manager: Failed to initialise USB context: LIBUSB_ERROR_NO_MEM" },
        { [] { usbshim::Bus::instance().setHotplugCapability (false); },
          "Error creating transport manager: libusb doesn't support hot plugging: LIBUSB_SUCCESS / "
          "LIBUSB_TRANSFER_COMPLETED" },
        { [] { usbshim::Bus::instance().setHotplugHandleZero (true); },
          "Error creating transport manager: Failed to register device arrival callback: LIBUSB_SUCCESS / "
          "LIBUSB_TRANSFER_COMPLETED" },
        { []
          { usbshim::Bus::instance().setFault (usbshim::Call::deviceList, { .error = LIBUSB_ERROR_IO, .times = 1 }); },
          "Error creating transport manager: Error getting libusb device list: LIBUSB_ERROR_IO" },
    };

    for (const auto& c : cases)
    {
        // Leftover faults from the previous case are cleared before arming the next.
        usbshim::Bus::instance().clearFaults();
        c.arm();
        // The exit sequence before the attempt, so a new report can be told apart from an older
        // one.
        const auto exits = usbshim::lastExitReport().sequence;
        try
        {
            auto s = Pal::System::createSystem (&delegate);
            ADD_FAILURE() << "createSystem succeeded, expected " << c.message;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_EQ (std::string (e.what()), c.message);
        }
        // Whatever had started was stopped again, and nothing leaked.
        if (usbshim::lastExitReport().sequence != exits)
        {
            EXPECT_TRUE (usbshim::lastExitReport().clean()) << usbshim::lastExitReport().describe();
        }
    }
    // No fault stays armed for TearDown or later tests.
    usbshim::Bus::instance().clearFaults();
}

} // namespace
