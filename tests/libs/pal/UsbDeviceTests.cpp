#include "UsbTestSupport.h"

#include <kalmora-emulator/Faults.h>

#include <testsupport/Limits.h>

#include <gmock/gmock.h>

#include <atomic>
#include <future>
#include <libusb.h>

using namespace usbtest;
using kalmora::emulator::Fault;
using kalmora::emulator::Request;
using testing::Contains;
using testing::Each;
using testing::ElementsAre;

namespace
{

/** One mounted Kalmora One reached through the system. */
class UsbDeviceTest : public UsbSystemTest
{
protected:
    explicit UsbDeviceTest (Pal::UsbTiming timing = patientTiming())
        : UsbSystemTest (timing)
    {
    }

    void SetUp() override
    {
        unit = &bench.plug (Model::One);
        startSystem();
        device = delegate.usbDevice();
        ASSERT_NE (device, nullptr);
        unit->emulator().clearCommands();
    }

    /** 0/2, the system information, through the vendor command pass-through. */
    std::int32_t systemInfo (std::size_t* received = nullptr)
    {
        std::array<std::uint8_t, 88> info {};
        std::size_t length = info.size();
        const auto result = device->vendorDcpCommand (0, 2, nullptr, 0, info.data(), &length);
        if (received != nullptr)
            *received = length;
        if (result == 0)
        {
            EXPECT_EQ (info[52] | (info[53] << 8), kalmora::emulator::kalmoraOneProductId);
        }
        return result;
    }

    std::vector<Request> commandsSeen() const { return unit->emulator().commands(); }

    std::size_t seen (std::uint16_t category, std::uint16_t index) const
    {
        return static_cast<std::size_t> (std::ranges::count_if (
            commandsSeen(), [&] (const Request& r) { return r.category == category && r.index == index; }));
    }

    /** Erases "App_Settings"; the error's text, or "no error". */
    std::string eraseSettings()
    {
        try
        {
            device->eraseNvmSegment (device->getSegmentIndex ("App_Settings"));
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "no error";
    }

    void neverFinishErasing()
    {
        unit->emulator().withState (
            [] (kalmora::emulator::DeviceState& s)
            { s.segments[static_cast<std::size_t> (s.findSegment ("App_Settings"))].eraseSteps = { 0 }; });
    }

    UsbKalmora* unit = nullptr;
    std::shared_ptr<Pal::USBDevice> device;
};

TEST_F (UsbDeviceTest, CommandRoundTripsWithAnAcknowledgement)
{
    const auto requests = unit->usb().requestCount (2);
    const auto responses = unit->usb().requestCount (3);
    std::size_t received = 0;
    EXPECT_EQ (systemInfo (&received), 0);
    EXPECT_EQ (received, 88u);
    EXPECT_EQ (unit->usb().requestCount (2), requests + 1);
    EXPECT_EQ (unit->usb().requestCount (3), responses + 1);
    EXPECT_EQ (device->maxTransferSize(), 1024u);
}

TEST_F (UsbDeviceTest, OpcodeCarriesCategoryAndTheLowTwelveBitsOfTheIndex)
{
    struct Case
    {
        std::uint16_t category;
        std::uint16_t index;
        std::uint16_t seenIndex;
    };
    for (const auto& c : { Case { 0x800, 2, 2 }, Case { 9, 1, 1 }, Case { 0x800, 0x1005, 5 } })
    {
        unit->emulator().clearCommands();
        std::array<std::uint8_t, 4> payload { 1, 2, 3, 4 };
        std::size_t length = 0;
        // Categories without a handler in the emulator answer with its own result code.
        EXPECT_EQ (device->vendorDcpCommand (c.category, c.index, payload.data(), payload.size(), nullptr, &length),
                   kalmora::emulator::result::unknownCommand);
        const auto seen = commandsSeen();
        ASSERT_EQ (seen.size(), 1u);
        EXPECT_EQ (seen[0].category, c.category);
        EXPECT_EQ (seen[0].index, c.seenIndex);
        EXPECT_THAT (seen[0].payload, ElementsAre (1, 2, 3, 4));
    }
}

TEST_F (UsbDeviceTest, SequenceNumbersCountUpAndAFlushStartsThemAgain)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ (systemInfo(), 0);
    ASSERT_EQ (device->vendorDcpCommand (0, 0, nullptr, 0, nullptr, nullptr), 0);
    ASSERT_EQ (systemInfo(), 0);

    const auto seen = commandsSeen();
    ASSERT_EQ (seen.size(), 5u);
    // Carried on from initialisation, consecutive; the flush goes out with the next number, then 1.
    EXPECT_EQ (seen[1].sequence, seen[0].sequence + 1);
    EXPECT_EQ (seen[2].sequence, seen[1].sequence + 1);
    EXPECT_EQ (seen[3].sequence, seen[2].sequence + 1);
    EXPECT_EQ (seen[4].sequence, 1);
}

TEST_F (UsbDeviceTest, ShortAnswerIsAcceptedAndZeroFilled)
{
    unit->emulator().addFault (Fault::shortReply (0, 2, 10));
    std::array<std::uint8_t, 88> info {};
    info.fill (0xAB);
    std::size_t length = info.size();
    EXPECT_EQ (device->vendorDcpCommand (0, 2, nullptr, 0, info.data(), &length), 0);
    EXPECT_EQ (length, 10u);
    EXPECT_THAT (std::vector<std::uint8_t> (info.begin() + 10, info.end()), Each (0));
}

TEST_F (UsbDeviceTest, CopiesNoMoreThanTheTransferCarried)
{
    // The header names all 88 bytes, but the transfer stops 8 bytes into the data.
    unit->usb().truncateNextResponse (16 + 8);
    std::array<std::uint8_t, 88> info {};
    info.fill (0xAB);
    std::size_t length = info.size();
    EXPECT_EQ (device->vendorDcpCommand (0, 2, nullptr, 0, info.data(), &length), 0);
    EXPECT_EQ (length, 8u);
    EXPECT_THAT (std::vector<std::uint8_t> (info.begin() + 8, info.end()), Each (0));
    EXPECT_EQ (systemInfo(), 0);
}

TEST_F (UsbDeviceTest, ReadLargerThanTheTransferSizeIsACallerError)
{
    std::vector<std::uint8_t> big (device->maxTransferSize() + 1);
    std::size_t length = big.size();
    EXPECT_THROW (device->vendorDcpCommand (0, 2, nullptr, 0, big.data(), &length), std::invalid_argument);
    EXPECT_THROW (device->vendorDcpCommand (0x800, 1, big.data(), big.size(), nullptr, nullptr), std::invalid_argument);
    EXPECT_TRUE (commandsSeen().empty());
    EXPECT_EQ (systemInfo(), 0);
}

TEST_F (UsbDeviceTest, DeviceResultCodePassesThrough)
{
    unit->emulator().addFault (Fault::failWith (0, 2, 0x55));
    EXPECT_EQ (systemInfo(), 0x55);
    EXPECT_EQ (systemInfo(), 0);
}

/** Waits out of reach but the acknowledgement's: a unit that drops one makes it run out at once. */
Pal::UsbTiming acknowledgementRunsOut()
{
    auto t = patientTiming();
    t.acknowledgementTimeout = UsbTestBench::fastTiming().acknowledgementTimeout;
    return t;
}

/** Every fault gives a clear result and the channel works again right after. */
struct ChannelFault
{
    std::string name;
    std::function<void (UsbKalmora&)> arm;
    std::int32_t result;
    std::string logged;
    /** The fault drops acknowledgements, so the fixture's acknowledgement wait must run out. */
    bool dropsAcknowledgements = false;

    friend void PrintTo (const ChannelFault& f, std::ostream* os) { *os << f.name; }
};

class UsbChannelFaultTest : public UsbDeviceTest, public testing::WithParamInterface<ChannelFault>
{
protected:
    UsbChannelFaultTest()
        : UsbDeviceTest (GetParam().dropsAcknowledgements ? acknowledgementRunsOut() : patientTiming())
    {
    }
};

TEST_P (UsbChannelFaultTest, GivesAClearErrorAndTheChannelRecovers)
{
    const auto flushes = unit->usb().requestCount (1);
    GetParam().arm (*unit);
    EXPECT_EQ (systemInfo(), GetParam().result);
    EXPECT_TRUE (log->contains (GetParam().logged)) << log->dump();

    // Resynchronised: the next commands go through first time, with matching sequences.
    EXPECT_EQ (systemInfo(), 0);
    EXPECT_EQ (systemInfo(), 0);
    EXPECT_GT (unit->usb().requestCount (1), flushes);
}

INSTANTIATE_TEST_SUITE_P (
    Knobs, UsbChannelFaultTest,
    testing::Values (
        ChannelFault { "DroppedAcknowledgementIsRetried", [] (UsbKalmora& u) { u.usb().dropAcknowledgements (1); }, 0,
                       "Timeout waiting for DCP acknowlegement", true },
        ChannelFault { "EveryAcknowledgementDropped", [] (UsbKalmora& u) { u.usb().dropAcknowledgements (10); },
                       Pal::USBDevice::resultAttemptsFailed, "Timeout waiting for DCP acknowlegement", true },
        ChannelFault { "FailedRequestTransferIsRetried",
                       [] (UsbKalmora& u) { u.usb().failControlRequest (2, LIBUSB_ERROR_PIPE); }, 0,
                       "Error transmitting request to device: -9" },
        ChannelFault { "FailedResponseTransferIsRetried",
                       [] (UsbKalmora& u) { u.usb().failControlRequest (3, LIBUSB_ERROR_IO); }, 0,
                       "Error submitting dev->host response transfer: -1" },
        ChannelFault { "EveryRequestTransferFails",
                       [] (UsbKalmora& u) { u.usb().failControlRequest (2, LIBUSB_ERROR_PIPE, 10); },
                       Pal::USBDevice::resultAttemptsFailed, "Error transmitting request to device: -9" },
        ChannelFault { "HeaderCutShort", [] (UsbKalmora& u) { u.usb().truncateNextResponse (12); }, 0,
                       "DCP command did not return a full header, transferred: 12" },
        ChannelFault { "WrongSequence", [] (UsbKalmora& u) { u.usb().corruptResponseSequence (1); },
                       Pal::USBDevice::resultOutOfSequence, "out-of-sequence response" },
        ChannelFault { "TooMuchData", [] (UsbKalmora& u) { u.emulator().addFault (Fault::longReply (0, 2, 2)); },
                       Pal::USBDevice::resultTooMuchData, "received too much data - expected: 88 returned: 90" },
        ChannelFault { "FlushTimesOutWhileResynchronising",
                       [] (UsbKalmora& u)
                       {
                           u.usb().corruptResponseSequence (1);
                           u.usb().failControlRequest (1, LIBUSB_ERROR_TIMEOUT);
                       },
                       Pal::USBDevice::resultOutOfSequence, "out-of-sequence response" }),
    [] (const auto& param) { return param.param.name; });

TEST_F (UsbDeviceTest, AnswerTooLongLeavesNoDriftForTheNextCommand)
{
    // The exchange is refused; the next one is preceded by a flush and carries sequence 1.
    unit->emulator().addFault (Fault::longReply (0, 2, 2));
    EXPECT_EQ (systemInfo(), Pal::USBDevice::resultTooMuchData);
    unit->emulator().clearCommands();
    EXPECT_EQ (systemInfo(), 0);

    const auto seen = commandsSeen();
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].category, 0);
    EXPECT_EQ (seen[0].index, 0);
    EXPECT_EQ (seen[1].index, 2);
    EXPECT_EQ (seen[1].sequence, 1);
}

TEST_F (UsbDeviceTest, UnplugInTheMiddleOfACommand)
{
    unit->usb().unplugDuringCommand (0, 2);
    // A device that is gone is not tried again, and an unplug is no error.
    EXPECT_EQ (systemInfo(), Pal::USBDevice::resultAttemptsFailed);
    EXPECT_TRUE (log->contains ("DCP command 0/2 not sent, the device is gone: "
                                "Error transmitting request to device: LIBUSB_ERROR_NO_DEVICE"))
        << log->dump();
    EXPECT_FALSE (log->contains ("Error sending DCP command")) << log->dump();
    EXPECT_FALSE (log->contains ("Error transmitting request to device: -4")) << log->dump();

    ASSERT_TRUE (journal.waitFor ("removed"));
    EXPECT_THAT (journal.events(), Contains ("unit 0 unmount"));
    EXPECT_EQ (systemInfo(), Pal::USBDevice::resultShutDown);

    // Plugged back, the unit works as before.
    unit->plug();
    device = mountedDevice (1);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (systemInfo(), 0);
}

using Gate = std::shared_ptr<kalmora::emulator::ReplyGate>;

/** Where a command is when its unit leaves. `arm` readies the unit before the command is sent (it may send
    commands of its own first); `leave` waits until the command is held there, unplugs the unit and lets
    the command go on. */
struct UnplugPoint
{
    std::string name;
    std::function<void (UsbKalmora&, const Gate&, const std::function<std::int32_t()>& send)> arm;
    std::function<void (UsbKalmora&, const Gate&)> leave;
    /** The one line the command logs. */
    std::string logged;

    friend void PrintTo (const UnplugPoint& p, std::ostream* os) { *os << p.name; }
};

/** The fixture's waits are so long that no time-out ends a command during the test: whatever ends it is
    the unplug. */
class UsbUnplugTest : public UsbDeviceTest, public testing::WithParamInterface<UnplugPoint>
{
protected:
    /** Only a bound on a hang: far below those time-outs, so a command that ended within it was ended by
        the unplug, however slowly the machine ran. */
    static constexpr std::chrono::seconds promptly { 60 };
};

TEST_P (UsbUnplugTest, EndsTheWaitingCommandAtOnceAndTheRemovalGoesAhead)
{
    const auto gate = std::make_shared<kalmora::emulator::ReplyGate>();
    GetParam().arm (*unit, gate, [this] { return systemInfo(); });
    const auto linesBefore = log->formatted().size();

    auto command = std::async (std::launch::async, [this] { return systemInfo(); });
    GetParam().leave (*unit, gate);
    const auto left = std::chrono::steady_clock::now();

    ASSERT_EQ (command.wait_for (testsupport::scaled (promptly)), std::future_status::ready) << log->dump();
    const auto ended = std::chrono::steady_clock::now();
    EXPECT_EQ (command.get(), Pal::USBDevice::resultAttemptsFailed);
    EXPECT_TRUE (journal.waitFor ("removed", 1, promptly)) << log->dump();
    RecordProperty ("commandEndedMicrosecondsAfterTheUnplug",
                    std::to_string (std::chrono::duration_cast<std::chrono::microseconds> (ended - left).count()));

    const auto all = log->formatted();
    const std::vector<std::string> lines (all.begin() + static_cast<std::ptrdiff_t> (linesBefore), all.end());
    EXPECT_THAT (lines, testing::Not (Contains (testing::StartsWith ("ERR")))) << log->dump();
    std::vector<std::string> fromTheCommand;
    std::ranges::copy_if (lines, std::back_inserter (fromTheCommand),
                          [] (const std::string& line) { return line.find ("DCP command 0/2") != std::string::npos; });
    EXPECT_THAT (fromTheCommand, ElementsAre ("INF:\"" + GetParam().logged + "\"")) << log->dump();
    EXPECT_EQ (systemInfo(), Pal::USBDevice::resultShutDown);
}

INSTANTIATE_TEST_SUITE_P (
    Points, UsbUnplugTest,
    testing::Values (
        // The request reaches the unit, which leaves before it can acknowledge.
        UnplugPoint { "WhileTheUnitTakesTheRequest",
                      [] (UsbKalmora& u, const Gate& gate, const auto&)
                      { u.emulator().addFault (Fault::slowReply (0, 2, gate)); },
                      [] (UsbKalmora& u, const Gate& gate)
                      {
                          ASSERT_TRUE (gate->waitUntilHeld (std::chrono::seconds (10)));
                          u.unplug();
                          gate->release();
                      },
                      "DCP command 0/2 not answered, the device is gone: "
                      "The device left while the command waited for its acknowledgement" },
        // The unit took the request and sends no acknowledgement; then it leaves.
        UnplugPoint { "WhileTheCommandWaitsForItsAcknowledgement",
                      [] (UsbKalmora& u, const Gate& gate, const auto&)
                      {
                          u.usb().dropAcknowledgements (1);
                          u.emulator().addFault (Fault::slowReply (0, 2, gate));
                      },
                      [] (UsbKalmora& u, const Gate& gate)
                      {
                          ASSERT_TRUE (gate->waitUntilHeld (std::chrono::seconds (10)));
                          gate->release();
                          u.unplug();
                      },
                      "DCP command 0/2 not answered, the device is gone: "
                      "The device left while the command waited for its acknowledgement" },
        // The unit leaves in the middle of its answer: the host's read fails with an I/O error.
        UnplugPoint { "WhileTheResponseIsOnTheWire",
                      [] (UsbKalmora& u, const Gate&, const auto&)
                      { usbshim::Bus::instance().holdAnswers (*u.usb().deviceId(), 3); },
                      [] (UsbKalmora& u, const Gate&)
                      {
                          ASSERT_TRUE (usbshim::Bus::instance().waitForHeldAnswers (*u.usb().deviceId(), 1,
                                                                                    std::chrono::seconds (10)));
                          u.unplug();
                      },
                      "DCP command 0/2 not answered, the device is gone: "
                      "Error submitting dev->host response transfer: LIBUSB_ERROR_IO" },
        // A refused answer leaves the channel to be resynchronised first: the unit leaves while the
        // resynchronising flush waits for its acknowledgement, before the command itself went out.
        UnplugPoint { "WhileTheChannelIsResynchronised",
                      [] (UsbKalmora& u, const Gate& gate, const std::function<std::int32_t()>& send)
                      {
                          u.emulator().addFault (Fault::longReply (0, 2, 2));
                          ASSERT_EQ (send(), Pal::USBDevice::resultTooMuchData);
                          u.usb().dropAcknowledgements (1);
                          u.emulator().addFault (Fault::slowReply (0, 0, gate));
                      },
                      [] (UsbKalmora& u, const Gate& gate)
                      {
                          ASSERT_TRUE (gate->waitUntilHeld (std::chrono::seconds (10)));
                          gate->release();
                          u.unplug();
                      },
                      "DCP command 0/2 not sent, the device is gone: "
                      "The device left while the command waited for its acknowledgement" }),
    [] (const auto& param) { return param.param.name; });

class UsbAcknowledgementRunsOutTest : public UsbDeviceTest
{
protected:
    UsbAcknowledgementRunsOutTest()
        : UsbDeviceTest (acknowledgementRunsOut())
    {
    }
};

TEST_F (UsbAcknowledgementRunsOutTest, FailedAttemptsLogTheCommandAndTheReason)
{
    struct Case
    {
        const char* name;
        std::function<void (UsbKalmora&)> arm;
        std::string logged;
    };
    const Case cases[] = {
        { "no acknowledgement", [] (UsbKalmora& u) { u.usb().dropAcknowledgements (1); },
          "Error sending DCP command 0/2 (attempt 1 of 10): Timeout waiting for DCP acknowledgement" },
        { "request stalled", [] (UsbKalmora& u) { u.usb().failControlRequest (2, LIBUSB_ERROR_PIPE); },
          "Error sending DCP command 0/2 (attempt 1 of 10): Error transmitting request to device: LIBUSB_ERROR_PIPE" },
    };
    for (const auto& c : cases)
    {
        c.arm (*unit);
        EXPECT_EQ (systemInfo(), 0) << c.name;
        EXPECT_TRUE (log->contains (c.logged)) << c.name << "\n" << log->dump();
    }
}

/** Fewer attempts and a short acknowledgement wait, so that a device that never acknowledges fails a command
    soon; an erase that never runs out of time, so that one that ends did not. */
class UsbEraseTest : public UsbDeviceTest
{
protected:
    UsbEraseTest()
        : UsbDeviceTest (timing())
    {
    }

    static Pal::UsbTiming timing()
    {
        auto t = patientTiming();
        t.attempts = 3;
        t.acknowledgementTimeout = std::chrono::milliseconds (50);
        return t;
    }
};

// The fixture's waits are out of reach: a command acknowledged late is not sent again, and only the
// unplug ends the erase.
TEST_F (UsbDeviceTest, UnplugDuringAnEraseEndsItAtTheFailedPoll)
{
    neverFinishErasing();
    unit->usb().unplugDuringCommand (4, 3);
    EXPECT_THAT (eraseSettings(), testing::StartsWith ("NVM erase of segment 2 stopped: "));
    EXPECT_EQ (seen (4, 2), 1u);
    EXPECT_EQ (seen (4, 3), 0u); // the first poll unplugged the device before it ran
    ASSERT_TRUE (journal.waitFor ("removed"));
}

TEST_F (UsbEraseTest, SilentInterruptEndpointDuringAnEraseEndsItAtTheFirstPoll)
{
    neverFinishErasing();
    // Once the erase has started, the device stops acknowledging.
    auto gate = std::make_shared<kalmora::emulator::ReplyGate>();
    unit->emulator().addFault (Fault::slowReply (4, 3, gate));
    auto erase = std::async (std::launch::async, [this] { return eraseSettings(); });
    ASSERT_TRUE (gate->waitUntilHeld (std::chrono::seconds (10)));
    unit->usb().dropAcknowledgements (1000);
    gate->release();

    // Only a bound on a hang: the erase's own time limit is out of reach.
    ASSERT_EQ (erase.wait_for (testsupport::scaled (std::chrono::seconds (60))), std::future_status::ready);
    EXPECT_EQ (erase.get(), "NVM erase of segment 2 stopped: the device did not answer");
    // The first attempt reached the device; the others failed in the resynchronisation before it.
    EXPECT_EQ (seen (4, 3), 1u);
    unit->usb().clearFaults();
}

TEST_F (UsbDeviceTest, NotificationWordsReachTheDeviceDelegate)
{
    struct Case
    {
        std::uint32_t word;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases {
        { 0x00200000, { "unit 0 userDcpReceived 200000" } },
        { 0x00000008, { "unit 0 clockLockChanged" } },
        // The lock is read, then the whole word goes to the delegate.
        { 0x00400008, { "unit 0 clockLockChanged", "unit 0 userDcpReceived 400008" } },
    };

    for (const auto& c : cases)
    {
        journal.clear();
        unit->emulator().clearCommands();
        unit->notify (c.word);
        ASSERT_TRUE (journal.waitFor (c.expected.back())) << std::hex << c.word;
        EXPECT_EQ (journal.events(), c.expected);
        const bool lockRead = (c.word & 8) != 0;
        const auto seen = commandsSeen();
        EXPECT_EQ (std::ranges::count_if (seen, [] (const Request& r) { return r.category == 6 && r.index == 4; }),
                   lockRead ? 1 : 0);
        for (const auto& entry : journal.all())
            EXPECT_NE (entry.thread, std::this_thread::get_id());
    }
}

TEST_F (UsbDeviceTest, ClockLockStateFollowsTheDevice)
{
    EXPECT_TRUE (device->isClockLocked());
    unit->emulator().withState ([] (auto& s) { s.clockLocked = false; });
    unit->notify (8);
    ASSERT_TRUE (journal.waitFor ("unit 0 clockLockChanged"));
    EXPECT_FALSE (device->isClockLocked());
}

TEST_F (UsbDeviceTest, StrayAcknowledgementIsIgnored)
{
    unit->usb().postInterruptWord (1);
    unit->usb().postInterruptWord (1);
    EXPECT_EQ (systemInfo(), 0);
    EXPECT_EQ (systemInfo(), 0);
    EXPECT_EQ (journal.count ("unit 0 userDcpReceived 0"), 0u);
}

TEST_F (UsbDeviceTest, CommandsFromManyThreadsAtOnceAllRoundTrip)
{
    constexpr int threads = 4;
    constexpr int commandsEach = 40;
    std::atomic<int> failures { 0 };
    std::promise<void> go;
    auto start = go.get_future().share();

    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back (
            [&, start]
            {
                start.wait();
                for (int i = 0; i < commandsEach; ++i)
                {
                    std::array<std::uint32_t, 8> peaks {};
                    device->getPeaks (0, peaks.data(), static_cast<std::uint32_t> (peaks.size()), false);
                    if (systemInfo() != 0)
                        ++failures;
                }
            });
    // Notifications keep arriving meanwhile.
    for (int i = 0; i < 20; ++i)
        unit->notify (0x00200000);
    go.set_value();
    for (auto& w : workers)
        w.join();

    EXPECT_EQ (failures.load(), 0);
    EXPECT_FALSE (log->contains ("out-of-sequence"));
}

TEST_F (UsbDeviceTest, ReleasingTheSystemWhileNotificationsStreamLeavesNothingBehind)
{
    std::atomic<bool> streaming { true };
    std::promise<void> started;
    std::thread noisy (
        [&]
        {
            started.set_value();
            while (streaming)
                unit->notify (0x00200000);
        });
    started.get_future().wait();
    stopSystem();
    streaming = false;
    noisy.join();

    const auto report = usbshim::lastExitReport();
    EXPECT_TRUE (report.clean()) << report.describe();
    EXPECT_EQ (journal.count ("unit 0 unmount"), 1u);
}

TEST_F (UsbDeviceTest, UnplugFreesTheInterruptTransfer)
{
    device.reset();
    unit->unplug();
    ASSERT_TRUE (journal.waitFor ("removed"));
    stopSystem();
    const auto report = usbshim::lastExitReport();
    EXPECT_EQ (report.unfreedTransfers, 0u) << report.describe();
    EXPECT_TRUE (report.misuse.empty()) << report.describe();
}

TEST_F (UsbDeviceTest, FailedResubmissionFreesTheTransfer)
{
    // The completion of the next word cannot resubmit: the endpoint falls silent, nothing leaks.
    usbshim::Bus::instance().setFault (usbshim::Call::submit, { .error = LIBUSB_ERROR_IO, .times = 1 });
    unit->notify (0x00200000);
    ASSERT_TRUE (journal.waitFor ("unit 0 userDcpReceived 200000"));
    ASSERT_TRUE (waitUntil ([&] { return log->contains ("Error submitting interrupt transfer: -1"); }));

    stopSystem();
    const auto report = usbshim::lastExitReport();
    EXPECT_EQ (report.unfreedTransfers, 0u) << report.describe();
    EXPECT_TRUE (report.misuse.empty()) << report.describe();
}

TEST_F (UsbDeviceTest, ChannelRecoversAfterAFailedResubmission)
{
    usbshim::Bus::instance().setFault (usbshim::Call::submit, { .error = LIBUSB_ERROR_IO, .times = 1 });
    unit->notify (0x00200000);
    ASSERT_TRUE (journal.waitFor ("unit 0 userDcpReceived 200000"));
    ASSERT_TRUE (waitUntil ([&] { return log->contains ("Error submitting interrupt transfer: -1"); }));

    // The next command arms the interrupt transfer again: acknowledged at the first attempt.
    EXPECT_EQ (systemInfo(), 0);
    EXPECT_FALSE (log->contains ("Timeout waiting for DCP acknowlegement")) << log->dump();
    EXPECT_EQ (systemInfo(), 0);

    // Notifications arrive again too.
    unit->notify (0x00400000);
    EXPECT_TRUE (journal.waitFor ("unit 0 userDcpReceived 400000"));
}

TEST_F (UsbDeviceTest, RouterMixerAndMetersWorkOverUsb)
{
    // The device base's chunked transfers, end to end.
    ASSERT_TRUE (device->routerIsSupported());
    const auto routes = device->numRoutes (Pal::Device::DCP_ROUTER_BUFFER_0);
    ASSERT_GT (routes, 0);
    std::vector<std::uint32_t> written (routes);
    for (std::uint32_t i = 0; i < routes; ++i)
        written[i] = 0x100 + i;
    device->setRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, written.data(), routes);
    std::vector<std::uint32_t> read (routes);
    device->getRouter (Pal::Device::DCP_ROUTER_BUFFER_0, 0, read.data(), routes);
    EXPECT_EQ (read, written);

    std::vector<std::uint8_t> env;
    const auto index = device->getSegmentIndex ("App_Env");
    ASSERT_NE (index, 0xFFFFFFFFu);
    EXPECT_EQ (device->downloadNvm (env, index, 0), device->getSegmentSize (index));
    EXPECT_EQ (device->getSerialNumber(), "KLM1-" + std::to_string (unit->options().serialNumber));
}

} // namespace
