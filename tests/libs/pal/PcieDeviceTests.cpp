// The PCIe device over its root driver, the fake driver and emulated units: the command path and its
// log, the clock state read with category 6, the delivery of notifications to the device's delegate, the
// bus-wide changes, the device base's transfers, and a device that outlives its root driver.
#include "PcieTestSupport.h"

#include <pal/LittleEndian.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace pcietest;
using testing::ElementsAre;
namespace status = Pal::pcie::status;

/** A bench with one emulated Kalmora Two on the bus as device 1, started. */
class PcieDeviceBench : public PcieBench
{
protected:
    // The unit on the bus as id 1; the last group of tests replaces it on each pass.
    std::shared_ptr<emu::Emulator> unit = kalmoraTwo();
    // Null until startWithUnit takes the device that the delegate announced for id 1.
    std::shared_ptr<Pal::DoveDevice> device;

    // Attaches the unit before start so that the root driver finds it while starting, then takes
    // the device announced for id 1.
    void startWithUnit()
    {
        bus().attachQuietly (unit, 1);
        start();
        device = delegate.announcedWithId (1);
        ASSERT_NE (device, nullptr);
    }

    /** The category 6 indices the unit received since it was cleared. */
    std::vector<int> clockCommands() const
    {
        // Keeps only category 6 commands, in the order the unit received them, so other categories
        // sent meanwhile don't disturb the comparison.
        std::vector<int> out;
        for (const auto& r : unit->commands())
            if (r.category == 6)
                out.push_back (r.index);
        return out;
    }
};

//==============================================================================
TEST_F (PcieDeviceBench, StartingReadsTheClockStateAndReportsTheLockAndTheClockSource)
{
    // Set before start so that the first clock read already sees a locked clock.
    unit->withState (
        [] (emu::DeviceState& s)
        {
            s.clockLocked = true;
            s.clockAuxiliary = 0xABCD;
        });
    // The bus-wide clock source 0x0102 appears in the newClockInfo log line in decimal as 258.
    bus().changeClockSource (0x0102);
    // A fresh capture at verbose level, installed before start, so initialise's own lines are
    // kept.
    log = std::make_shared<LogCapture>();
    Pal::log::ScopedSink capture (log, Pal::log::Level::verbose);
    startWithUnit();

    // Mount reaches the delegate before any clock change; the clock source change is heard twice
    // during start.
    EXPECT_THAT (journal.events(),
                 ElementsAre ("supportsUsbDevice 5a02", "dev 1 added", "dev 1 mount", "dev 1 clockLockChanged",
                              "dev 1 clockSourceChanged", "dev 1 clockSourceChanged", "dev 1 sampleRateChanged"));
    EXPECT_TRUE (device->isClockLocked());
    EXPECT_EQ (device->getClockSource(), 0x0102u);
    // Start reads indices 4, 2 and 5, the same sequence a 0x08 notification triggers in the next
    // test.
    EXPECT_EQ (clockCommands(), (std::vector<int> { 4, 2, 5 }));

    EXPECT_THAT (log->matching ("Pal::DoveDevice::initialise()"),
                 ElementsAre ("VRB:\"++ Pal::DoveDevice::initialise()\"", "VRB:\"-- Pal::DoveDevice::initialise()\""));
    // Start goes through onDcpNotification with the mask logged in hex as 1fffff.
    EXPECT_THAT (log->matching ("onDcpNotification("),
                 ElementsAre ("VRB:\"++ Pal::DoveDevice::onDcpNotification(1fffff)\"",
                              "VRB:\"-- Pal::DoveDevice::onDcpNotification()\""));
    EXPECT_THAT (log->matching ("Lock:"), ElementsAre ("VRB:\"oldLock:0  newLock:1\""));
    EXPECT_THAT (log->matching ("ClockInfo"), ElementsAre ("VRB:\"oldClockInfo: 0:0:0  newClockInfo:48000:258:0\""));
    EXPECT_THAT (log->matching ("dcpCommand(opcodeCategory: 6, opCodeIndex: 2"),
                 ElementsAre ("VRB:\"++ Pal::DoveDevice::dcpCommand(opcodeCategory: 6, opCodeIndex: 2, paramSize: 0, "
                              "responseSize: 8)\""));
    // Each command logs an entry line and an exit line, so equal counts mean every entered command
    // also logged its exit.
    EXPECT_EQ (log->count ("-- Pal::DoveDevice::dcpCommand()"), log->count ("++ Pal::DoveDevice::dcpCommand("));
}

struct MaskCase
{
    const char* name;
    std::uint32_t mask;
    std::vector<int> clockCommands;
};

TEST_F (PcieDeviceBench, EachMaskReadsWhatItMarks)
{
    startWithUnit();
    const MaskCase cases[] = {
        { "clock information: the information and the auxiliary value, not the lock", 0x04, { 2, 5 } },
        { "clock lock: all three", 0x08, { 4, 2, 5 } },
        { "both", 0x0C, { 4, 2, 5 } },
        { "a user bit: nothing", 0x00200000, {} },
        { "another system bit: nothing", 0x01, {} },
    };
    // Each case clears the unit's commands first, and settles the loop thread so every read the
    // notification triggers is done before comparing.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        unit->clearCommands();
        bus().notify (0x20, c.mask, 1);
        loopThread.settle();
        EXPECT_EQ (clockCommands(), c.clockCommands);
    }

    // A notification for an id no device has reaches nobody.
    unit->clearCommands();
    // Id 9 has no device: the root driver logs refreshDevice(9, 8), with the mask in hex, yet
    // nothing is sent and the journal stays empty.
    journal.clear();
    bus().notify (0x20, 0x08, 9);
    loopThread.settle();
    EXPECT_TRUE (unit->commands().empty());
    EXPECT_TRUE (journal.events().empty());
    EXPECT_THAT (log->matching ("refreshDevice("),
                 testing::Contains ("VRB:\"++ Pal::DoveRootDriver::refreshDevice(9, 8)\""));
}

TEST_F (PcieDeviceBench, TheLockAndTheClockSourceChangesReachTheDelegate)
{
    startWithUnit();
    journal.clear();
    // The state changes first and the notification follows; the delegate hears only the change
    // whose bit was raised.
    unit->withState ([] (emu::DeviceState& s) { s.clockLocked = false; });
    unit->raiseNotification (0x08);
    loopThread.settle();
    EXPECT_THAT (journal.events(), ElementsAre ("dev 1 clockLockChanged"));
    EXPECT_FALSE (device->isClockLocked());

    journal.clear();
    unit->withState ([] (emu::DeviceState& s) { s.clockSource = 7; });
    unit->raiseNotification (0x04);
    loopThread.settle();
    EXPECT_THAT (journal.events(), ElementsAre ("dev 1 clockSourceChanged"));
    EXPECT_EQ (device->getClockSource(), 7u);
}

TEST_F (PcieDeviceBench, TwoNotificationsBeforeADeliveryReachTheDelegateOnceWithTheUserBitsOnly)
{
    startWithUnit();
    journal.clear();
    // Both notifications and the delivery run in one loop-thread call, so no delivery slips in
    // between. The pending mask ORs 1<<21 (0x200000) with 1<<31 (0x80000000) to 0x80200000; the
    // system bit 0x04 is not passed on with the user bits.
    const auto raised = loopThread.call (
        [&]
        {
            device->onDcpNotification (1u << 21);
            device->onDcpNotification ((1u << 31) | 0x04);
            return device->notifyUpdates();
        });
    EXPECT_TRUE (raised);
    EXPECT_THAT (journal.events(), ElementsAre ("dev 1 userDcpReceived 80200000"));

    // Delivered: nothing is pending any more.
    journal.clear();
    // The first delivery cleared the pending mask, so a second one reports nothing and raises
    // nothing.
    EXPECT_FALSE (loopThread.call ([&] { return device->notifyUpdates(); }));
    EXPECT_TRUE (journal.events().empty());
    EXPECT_THAT (log->matching ("notifyUpdates()").back(), "VRB:\"-- Pal::DoveDevice::notifyUpdates()\"");
}

TEST_F (PcieDeviceBench, AUnitsUserBitsArriveAsADriverNotification)
{
    startWithUnit();
    journal.clear();
    unit->raiseNotification (0x80000000u);
    loopThread.settle();
    EXPECT_THAT (journal.events(), ElementsAre ("dev 1 userDcpReceived 80000000"));
}

TEST_F (PcieDeviceBench, ADeviceWithoutADelegateRaisesNothingButItsPendingMaskIsCleared)
{
    startWithUnit();
    // With no delegate, notifyUpdates still returns true for the pending bits and clears them, and
    // the direct callbacks below reach nobody.
    device->setDelegate (nullptr);
    journal.clear();
    unit->withState ([] (emu::DeviceState& s) { s.clockLocked = false; });
    EXPECT_TRUE (loopThread.call (
        [&]
        {
            device->onDcpNotification ((1u << 22) | 0x08);
            return device->notifyUpdates();
        }));
    EXPECT_TRUE (journal.events().empty());
    EXPECT_FALSE (loopThread.call ([&] { return device->notifyUpdates(); })) << "the mask was cleared";

    loopThread.call (
        [&]
        {
            device->sampleRateChanged();
            device->clockSourceChanged();
            device->bufferSizeChanged();
        });
    EXPECT_TRUE (journal.events().empty());
}

TEST_F (PcieDeviceBench, ASampleRateSetOnOneDeviceIsHeardByEveryDeviceOfTheBus)
{
    // The second unit is attached before start, so the root driver starts with two devices.
    auto second = kalmoraTwo();
    bus().attachQuietly (second, 2);
    startWithUnit();
    ASSERT_EQ (root->getDevices().size(), 2u);
    journal.clear();

    // A rate set on device 1 reaches the whole bus: each delegate hears it once, both devices
    // report it, and so does the second emulated unit.
    device->setSampleRate (96000);
    loopThread.settle();

    EXPECT_EQ (log->matching ("Sample rate changed").back(), "INF:\"Sample rate changed from 48000 to 96000\"");
    EXPECT_EQ (journal.count ("dev 1 sampleRateChanged"), 1u);
    EXPECT_EQ (journal.count ("dev 2 sampleRateChanged"), 1u);
    EXPECT_EQ (device->getSampleRate(), 96000u);
    EXPECT_EQ (root->getDevices()[1]->getSampleRate(), 96000u);
    EXPECT_EQ (second->withState ([] (emu::DeviceState& s) { return s.sampleRate; }), 96000.0);
    EXPECT_EQ (log->matching ("Pal::DoveDevice::setSampleRate"),
               std::vector<std::string> { "INF:\"Pal::DoveDevice::setSampleRate(96000)\"" });

    journal.clear();
    // DeviceRecorder doesn't override bufferSizeChanged, so the journal gets no entry; the limits
    // 32 and 2048 come from the device.
    device->setBufferSize (1024);
    loopThread.settle();
    EXPECT_EQ (journal.count ("dev 1 bufferSizeChanged"), 0u) << "the recorder keeps the base's empty callback";
    EXPECT_EQ (device->getBufferSize(), 1024u);
    EXPECT_EQ (device->getMinBufferSize(), 32u);
    EXPECT_EQ (device->getMaxBufferSize(), 2048u);

    // The source set through the device is read back from the root driver, since the clock source
    // is bus-wide.
    device->setClockSource (5);
    loopThread.settle();
    EXPECT_EQ (root->getClockSource(), 5u);
    EXPECT_TRUE (device->canSampleRate (44100));
    EXPECT_EQ (log->matching ("Pal::DoveDevice::setClockSource"),
               std::vector<std::string> { "INF:\"Pal::DoveDevice::setClockSource(5)\"" });
    EXPECT_EQ (log->matching ("Pal::DoveDevice::canSampleRate"),
               std::vector<std::string> { "INF:\"Pal::DoveDevice::canSampleRate(44100)\"" });
}

TEST_F (PcieDeviceBench, ApplicationThreadsReadTheClockStateWhileTheLoopThreadRewritesIt)
{
    startWithUnit();
    std::atomic<bool> done { false };
    // Polls the getters from another thread while the loop thread rewrites the clock state; the
    // sum only keeps the reads from being dropped.
    auto reader = std::async (std::launch::async,
                              [&]
                              {
                                  std::uint64_t seen = 0;
                                  while (! done)
                                      seen += device->getClockSource() + (device->isClockLocked() ? 1 : 0);
                                  return seen;
                              });
    for (std::uint32_t i = 0; i < 50; ++i)
    {
        bus().changeClockSource (i % 4);
        unit->raiseNotification (0x08);
        loopThread.settle();
    }
    done = true;
    reader.get();
    // The last pass sets i = 49, and 49 % 4 = 1.
    EXPECT_EQ (device->getClockSource(), 49u % 4);
}

TEST_F (PcieDeviceBench, AClockAnswerThatIsNotReadableReadsAsZero)
{
    startWithUnit();
    ASSERT_TRUE (device->isClockLocked());
    // Both the lock read (index 4) and index 2 fail as not readable; the notification goes
    // straight to the device on the loop thread, and the failed answers read as unlocked and
    // source 0.
    bus().failCommand (6, 4, status::notReadable, 1);
    bus().failCommand (6, 2, status::notReadable, 1);
    loopThread.call ([&] { device->onDcpNotification (0x08); });
    EXPECT_FALSE (device->isClockLocked());
    EXPECT_EQ (device->getClockSource(), 0u);
    bus().clearFailures();
}

//==============================================================================
// The device base over 1024-byte commands

TEST_F (PcieDeviceBench, TheDeviceBaseSplitsEveryTransferAt1024Bytes)
{
    // A device built with an empty root pointer still reports 1024 as its transfer limit.
    EXPECT_EQ (Pal::DoveDevice (std::weak_ptr<Pal::DoveRootDriver> {}, 1).maxTransferSize(), 1024u);
    // Sized so each transfer below needs more than one command: 700 routes, 32 × 20 = 640
    // coefficients, and 600 peaks set to i * 3, which makes the last one 599 × 3 = 1797.
    unit->withState (
        [] (emu::DeviceState& s)
        {
            s.routes[0].assign (700, 0);
            s.mixerInputs = 32;
            s.mixerOutputs = 20;
            s.coefficients.assign (32 * 20, 0);
            s.peaks.assign (600, 0);
            for (std::size_t i = 0; i < s.peaks.size(); ++i)
                s.peaks[i] = static_cast<std::uint32_t> (i * 3);
        });
    startWithUnit();

    struct Case
    {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        { "router",
          [&]
          {
              std::vector<std::uint32_t> routes (700);
              for (std::size_t i = 0; i < routes.size(); ++i)
                  routes[i] = static_cast<std::uint32_t> (i + 1);
              // 700 values of four bytes each make 2800 bytes, so the write and the read-back each
              // need several commands.
              device->setRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, routes.data(), 700);
              std::vector<std::uint32_t> back (700);
              device->getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, back.data(), 700);
              EXPECT_EQ (back, routes);
              EXPECT_EQ (unit->withState ([] (emu::DeviceState& s) { return s.routes[0]; }), routes);
          } },
        { "mixer",
          [&]
          {
              const auto count = std::uint32_t (device->numMixerInputs()) * device->numMixerOutputs();
              // 640 coefficients × 2 gives 1280, more than 1024, which is the condition this check
              // requires.
              ASSERT_GT (count * 2, 1024u) << "the mixer must need more than one command";
              std::vector<float> values (count, 0.5f);
              device->setMixerCoeffs (0, 0, values.data(), count);
              std::vector<float> back (count);
              device->getMixerCoeffs (0, 0, back.data(), count);
              EXPECT_NEAR (back[count - 1], 0.5f, 0.01f);
          } },
        { "meters",
          [&]
          {
              std::vector<std::uint32_t> peaks (600);
              device->getPeaks (0, peaks.data(), 600, false);
              EXPECT_EQ (peaks[599], 599u * 3);
          } },
        { "memory",
          [&]
          {
              const auto index = 0u;
              std::vector<std::uint8_t> bytes;
              // Asks for up to 3000 bytes from index 0 and expects more than 1024 back.
              const auto length = device->downloadNvm (bytes, index, 3000);
              EXPECT_GT (length, 1024u);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh capture for each case, so the commands counted below belong to that case only.
        log = std::make_shared<LogCapture>();
        Pal::log::ScopedSink capture (log, Pal::log::Level::verbose);
        c.run();

        std::size_t commandsSent = 0;
        for (const auto& line : log->matching ("++ Pal::DoveDevice::dcpCommand("))
        {
            unsigned long parameters = 0;
            long response = 0;
            // Reads the parameter and response sizes from each entry line; %*d skips the category
            // and the index.
            ASSERT_EQ (std::sscanf (line.c_str(),
                                    "VRB:\"++ Pal::DoveDevice::dcpCommand(opcodeCategory: %*d, opCodeIndex: %*d, "
                                    "paramSize: %lu, responseSize: %ld)\"",
                                    &parameters, &response),
                       2)
                << line;
            EXPECT_LE (parameters, 1024u) << line;
            EXPECT_LE (response, 1024) << line;
            ++commandsSent;
        }
        // More than one entry line per case shows that the transfer was split.
        EXPECT_GT (commandsSent, 1u) << "split into several commands";
    }
}

//==============================================================================
// A device that outlives its root driver

TEST_F (PcieDeviceBench, ADeviceHeldAfterItsRootDriverWentAnswersThatItIsOffItsBus)
{
    struct Case
    {
        const char* name;
        /** The manager's way: the devices removed first, then the root driver dropped. */
        bool removedFirst;
    };
    // The two ways a device can lose its root driver: its devices removed first, or the root
    // driver destroyed with them.
    const Case cases[] = {
        { "its devices removed, then the root driver destroyed", true },
        { "the root driver destroyed with its devices", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each pass uses a fresh unit, and first detaches the previous pass's id 1 so that the new
        // one can be attached as 1.
        unit = kalmoraTwo();
        bus().clearFailures();
        if (bus().unit (1) != nullptr)
            bus().detachQuietly (1);
        startWithUnit();
        journal.clear();
        // Removal and shutdown run on the loop thread; afterwards the test drops its own
        // references to the root driver, while the device is kept.
        loopThread.call (
            [&]
            {
                if (c.removedFirst)
                    root->removeAllDevices (true);
                root->shutdown();
            });
        made.clear();
        root.reset();
        // Either way, the delegate hears unmount exactly once.
        EXPECT_EQ (journal.count ("dev 1 unmount"), 1u);

        const std::function<void()> commands[] = {
            [&] { device->resetDevice(); },
            [&] { device->setSampleRate (44100); },
            [&] { device->canSampleRate (44100); },
            [&] { device->setClockSource (1); },
            [&] { device->setBufferSize (64); },
            [&]
            {
                std::uint32_t peaks[2] {};
                device->getPeaks (0, peaks, 2, false);
            },
        };
        for (const auto& command : commands)
        {
            // Each command both throws runtime_error and reports noBusText as its failure text.
            EXPECT_THROW (command(), std::runtime_error);
            EXPECT_EQ (failureText (command), Pal::DoveDevice::noBusText);
        }
        // The getters don't throw: they read as zero once the bus is gone.
        EXPECT_EQ (device->getSampleRate(), 0u);
        EXPECT_EQ (device->getBufferSize(), 0u);
        EXPECT_EQ (device->getMinBufferSize(), 0u);
        EXPECT_EQ (device->getMaxBufferSize(), 0u);
        // Drops the device before the next pass replaces the unit.
        device.reset();
    }
}

TEST_F (PcieDeviceBench, ACommandRacingShutdownCompletesOrFailsCleanly)
{
    startWithUnit();
    // Holds the category 0, index 2 command for device 1 in the driver until the gate opens;
    // waitUntilReached makes sure it is inside before shutdown starts.
    const auto gate = bus().holdCommand (0, 2, 1);

    auto command =
        std::async (std::launch::async,
                    [&]
                    {
                        std::array<std::uint8_t, 88> info {};
                        std::size_t size = info.size();
                        return failureText ([&] { device->dcpCommand (0, 2, nullptr, 0, info.data(), &size); });
                    });
    ASSERT_TRUE (gate->waitUntilReached());

    // The root driver goes while the command is in the driver.
    auto closing = std::async (std::launch::async,
                               [&]
                               {
                                   loopThread.call (
                                       [&]
                                       {
                                           root->removeAllDevices (false);
                                           root->shutdown();
                                       });
                                   made.clear();
                                   root.reset();
                               });
    ASSERT_EQ (closing.wait_for (testsupport::scaled (20s)), std::future_status::ready)
        << "shutdown does not wait for the held command";
    gate->open();
    const auto outcome = command.get();
    // Once released, the held command either succeeded (empty text) or failed with the driver's
    // error text.
    EXPECT_TRUE (outcome.empty() || outcome.starts_with ("IOConnectCallMethod returned error")) << outcome;
    closing.get();

    // Later commands fail with the device's own text.
    EXPECT_EQ (failureText ([&] { device->resetDevice(); }), Pal::DoveDevice::noBusText);
}

TEST_F (PcieDeviceBench, CommandsSentWhileTheRootDriverShutsDownCompleteOrFailCleanly)
{
    startWithUnit();
    // Set after the first command returns, so shutdown starts only once at least one command has
    // completed.
    std::promise<void> firstAnswered;
    std::atomic<bool> stop { false };
    auto sender = std::async (std::launch::async,
                              [&]
                              {
                                  std::vector<std::string> failures;
                                  bool first = true;
                                  while (! stop)
                                  {
                                      std::array<std::uint8_t, 4> answer {};
                                      std::size_t size = answer.size();
                                      const auto text = failureText (
                                          [&] { device->dcpCommand (6, 4, nullptr, 0, answer.data(), &size); });
                                      if (first)
                                      {
                                          firstAnswered.set_value();
                                          first = false;
                                      }
                                      // Records a failure text only when it differs from the last
                                      // one recorded, so a run of equal failures leaves a single
                                      // entry.
                                      if (! text.empty() && (failures.empty() || failures.back() != text))
                                          failures.push_back (text);
                                  }
                                  return failures;
                              });
    ASSERT_EQ (firstAnswered.get_future().wait_for (testsupport::scaled (20s)), std::future_status::ready);

    loopThread.call (
        [&]
        {
            root->removeAllDevices (false);
            root->shutdown();
        });
    made.clear();
    root.reset();
    stop = true;
    const auto seen = sender.get();

    // Nobody holds the root driver any more: the device is off its bus.
    std::array<std::uint8_t, 4> answer {};
    std::size_t size = answer.size();
    // After shutdown, with no reference to the root driver left, the command fails with noBusText.
    EXPECT_EQ (failureText ([&] { device->dcpCommand (6, 4, nullptr, 0, answer.data(), &size); }),
               Pal::DoveDevice::noBusText);
    // Each failure seen during shutdown must be one of the three known texts.
    for (const auto& text : seen)
        EXPECT_TRUE (text == Pal::DoveDevice::noBusText || text == "The PCIe driver connection is closed" ||
                     text.starts_with ("IOConnectCallMethod returned error"))
            << text;
}

TEST_F (PcieDeviceBench, GettersOnAnotherThreadDoNotWaitForAMountInProgress)
{
    startWithUnit();
    std::promise<void> mounting;
    std::promise<void> letGo;
    auto release = letGo.get_future().share();
    // Blocks the loop thread inside the second unit's mount until letGo is set, bounded by the
    // scaled 20 s.
    delegate.onMount = [&, release]
    {
        mounting.set_value();
        release.wait_for (testsupport::scaled (20s));
    };

    // A second unit arrives; its mount runs on the loop thread inside the root driver's notification.
    auto second = kalmoraTwo();
    // A non-quiet attach, so the root driver is notified and mounts the new unit on the loop
    // thread.
    bus().attach (second, 2);
    ASSERT_EQ (mounting.get_future().wait_for (testsupport::scaled (20s)), std::future_status::ready);

    auto reads =
        std::async (std::launch::async,
                    [&]
                    {
                        return std::vector<std::uint64_t> {
                            root->getSampleRate(),    root->busConfig().numDevices,      device->getSampleRate(),
                            device->getClockSource(), device->isClockLocked() ? 1u : 0u, device->getBufferSize(),
                            root->getDevices().size()
                        };
                    });
    // letGo is set before asserting, so the loop thread is released even when the reads timed out.
    const auto answered = reads.wait_for (testsupport::scaled (20s)) == std::future_status::ready;
    letGo.set_value();
    ASSERT_TRUE (answered) << "a getter waited for the mount";
    // While the mount is in progress, the bus configuration already counts two devices but the
    // root driver lists only one; the rest are the first device's values: 48000, source 1, locked,
    // buffer size 256.
    EXPECT_THAT (reads.get(), ElementsAre (48000, 2, 48000, 1, 1, 256, 1));
    loopThread.settle();
    // Once the mount finishes and the loop settles, the root driver lists both devices.
    EXPECT_EQ (root->getDevices().size(), 2u);
    // Cleared because mounting can be set only once: a later mount would call set_value again and
    // throw.
    delegate.onMount = nullptr;
}

} // namespace
