// The PCIe root driver over the fake driver: its start and shutdown, the command path and its texts, the
// notification slots, the bus configuration, the device refresh and admission, and what becomes of its
// devices when it goes.
#include "PcieTestSupport.h"

#include <pal/LittleEndian.h>

#include <gmock/gmock.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace pcietest;
using testing::ElementsAre;
using testing::HasSubstr;
namespace status = Pal::pcie::status;

// The same value the journal lines show as 5a02 in the supportsUsbDevice questions.
constexpr std::uint32_t kalmoraTwoProduct = 0x5A02;

//==============================================================================
TEST (PcieBusConfiguration, TheFieldsSitAtTheirOffsetsLittleEndianBothWays)
{
    // Most fields get values whose bytes differ, so a misplaced or byte-swapped field shows up in
    // the reads below.
    tcat::tDcpPAL_BusConfigGet config;
    config.clockSourceId = 0x01020304;
    config.sampleRate = 96000;
    config.busState = 0xA0B0C0D0;
    config.bufferSize = 0x11223344;
    config.minBufferSize = 32;
    config.maxBufferSize = 4096;
    // Ids end in 08 to 0C, so the fifth id, at i = 4, is 0x010203040506070C.
    for (std::uint64_t i = 0; i < 5; ++i)
        config.deviceIds[i] = 0x0102030405060708ull + i;
    config.numDevices = 5;
    const auto bytes = config.toBytes();

    struct Field
    {
        const char* name;
        std::size_t offset;
        std::size_t width;
        std::uint64_t value;
    };
    // Device ids are eight bytes apart from offset 40, so the fifth sits at 40 + 4 * 8 = 72, and
    // the count follows at 80.
    const Field fields[] = {
        { "clock source", 8, 4, 0x01020304 },
        { "sample rate", 12, 4, 96000 },
        { "bus state", 16, 4, 0xA0B0C0D0 },
        { "buffer size", 20, 4, 0x11223344 },
        { "minimum buffer size", 24, 4, 32 },
        { "maximum buffer size", 28, 4, 4096 },
        { "first device id", 40, 8, 0x0102030405060708ull },
        { "fifth device id", 72, 8, 0x010203040506070Cull },
        { "device count", 80, 4, 5 },
    };
    for (const auto& f : fields)
    {
        std::uint64_t read = 0;
        // Assembles the value least significant byte first; for example 96000 = 0x17700 reads from
        // the bytes 00 77 01 00 at offset 12.
        for (std::size_t i = 0; i < f.width; ++i)
            read |= static_cast<std::uint64_t> (bytes[f.offset + i]) << (8 * i);
        EXPECT_EQ (read, f.value) << f.name;
    }

    // Bytes outside the listed fields, such as 0 and 84, must survive fromBytes and then toBytes
    // unchanged.
    auto raw = bytes;
    raw[0] = 0xEE; // not interpreted, but kept
    raw[84] = 0x7F;
    const auto back = tcat::tDcpPAL_BusConfigGet::fromBytes (raw.data());
    EXPECT_EQ (back.toBytes(), raw);
    EXPECT_EQ (back.sampleRate, 96000u);
    EXPECT_EQ (back.deviceIds[4], 0x010203040506070Cull);
}

//==============================================================================
// Start

struct StartCase
{
    const char* name;
    std::function<void (fake::FakeBus&)> arrange;
    /** Empty: the root driver starts. */
    std::string failure;
};

TEST_F (PcieBench, EachStartFailureHasItsTextAndLeavesNoConnectionOrSlot)
{
    // 0x7000 is 28672, the PAL version in the text. A driver minimum of 0x7001 = 28673 therefore
    // fails, while 0x7000 itself starts.
    const StartCase cases[] = {
        { "open refused", [] (fake::FakeBus& b) { b.configure ([] (auto& k) { k.openStatus = status::error; }); },
          "Unable to open connection to IOService" },
        { "version refused", [] (fake::FakeBus& b) { b.configure ([] (auto& k) { k.versionStatus = status::error; }); },
          "Unable to get driver version using: kIoctl_GetVersion" },
        { "minimum API version 0x7001",
          [] (fake::FakeBus& b) { b.configure ([] (auto& k) { k.minimumApiVersion = 0x7001; }); },
          "PAL API version is incompatible with driver. PAL is at 28672, Driver minimum: 28673" },
        { "minimum API version 0x7000",
          [] (fake::FakeBus& b) { b.configure ([] (auto& k) { k.minimumApiVersion = 0x7000; }); }, "" },
        { "notification port refused",
          [] (fake::FakeBus& b) { b.configure ([] (auto& k) { k.setPortStatus = status::error; }); },
          "Unable to set notification port on kext connection" },
        { "bus open command refused",
          [] (fake::FakeBus& b) { b.failCommand (Pal::busCommand::category, Pal::busCommand::open, status::error); },
          "IOConnectCallMethod returned error: -536870212" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case publishes its own service, so one case's refusal does not reach the next.
        const auto s = driver->publish();
        c.arrange (driver->bus (s));
        auto r = makeRoot (s);
        // initialise runs on the loop thread, and failureText yields the thrown text, which the
        // cases expect to be empty on success.
        const auto text = failureText ([&] { loopThread.call ([&] { r->initialise(); }); });
        EXPECT_EQ (text, c.failure);
        EXPECT_EQ (r->isConnected(), c.failure.empty());
        if (c.failure.empty())
        {
            // A started driver holds a slot and the version the fake driver reports; every failing
            // case leaves noSlot.
            EXPECT_NE (r->getNotificationSlot(), Pal::DoveRootDriverOSX::noSlot);
            EXPECT_EQ (r->getDriverVersion(), 0x0003000200010000u);
        }
        else
        {
            EXPECT_EQ (r->getNotificationSlot(), Pal::DoveRootDriverOSX::noSlot);
        }
        // Shutdown runs after every case, failed or not, and must leave no connection open.
        loopThread.call ([&] { r->shutdown(); });
        EXPECT_EQ (driver->openConnections(), 0u);
    }
}

TEST_F (PcieBench, AStartOpensVersionsOpensTheBusAttachesThePortRegistersAndReadsTheBus)
{
    start();
    const auto all = driver->calls();
    std::vector<std::string> sequence;
    // Keeps only opens, version queries, port changes and commands, writing each command as
    // category/index.
    for (const auto& c : all)
        if (c.kind == fake::Call::Kind::open)
            sequence.push_back ("open");
        else if (c.kind == fake::Call::Kind::version)
            sequence.push_back ("version");
        else if (c.kind == fake::Call::Kind::setPort)
            sequence.push_back ("port");
        else if (c.kind == fake::Call::Kind::command)
            sequence.push_back (std::to_string (c.category) + "/" + std::to_string (c.index));
    // Only the first six calls are checked in order; later entries are not.
    ASSERT_GE (sequence.size(), 6u);
    EXPECT_THAT (std::vector<std::string> (sequence.begin(), sequence.begin() + 6),
                 ElementsAre ("open", "version", "1024/1", "port", "1024/3", "1024/4"));

    // The registration: the entry, the reference (generation << 16 | slot) and 0x40.
    const auto registration = std::ranges::find_if (all, [] (const fake::Call& c)
                                                    { return c.kind == fake::Call::Kind::command && c.index == 3; });
    ASSERT_NE (registration, all.end());
    ASSERT_EQ (registration->parameters.size(), 24u);
    // The 24 parameter bytes are read as three 64-bit words.
    std::uint64_t words[3] {};
    std::memcpy (words, registration->parameters.data(), 24);
    // The first word is the address of the static driverCallback.
    EXPECT_EQ (words[0], reinterpret_cast<std::uintptr_t> (&Pal::DoveRootDriverOSX::driverCallback));
    // For generation 1 and slot 3 the word is 0x10003, so its low 16 bits give the slot.
    EXPECT_EQ (words[1] & 0xFFFF, root->getNotificationSlot());
    EXPECT_EQ (words[2], 0x40u);
    EXPECT_EQ (bus().registeredReference(), words[1]);

    EXPECT_THAT (log->matching ("Pal::DoveRootDriver::"),
                 ElementsAre ("VRB:\"++ Pal::DoveRootDriver::initialise()\"",
                              "VRB:\"++ Pal::DoveRootDriver::refreshDevices()\"",
                              "VRB:\"++ Pal::DoveRootDriver::notifyDevicesofBusUpdates()\"",
                              "VRB:\"-- Pal::DoveRootDriver::notifyDevicesofBusUpdates()\"",
                              "VRB:\"++ Pal::DoveRootDriver::sendDeviceNotifications()\"",
                              "VRB:\"-- Pal::DoveRootDriver::sendDeviceNotifications()\"",
                              "VRB:\"-- Pal::DoveRootDriver::initialise()\""));
    // The first bus read moves clock source and sample rate from their zero start, with one info
    // line each.
    EXPECT_THAT (log->matching ("changed from"), ElementsAre ("INF:\"Clock source ID changed from 0 to 1\"",
                                                              "INF:\"Sample rate changed from 0 to 48000\""));
}

TEST_F (PcieBench, ShutdownWithdrawsTheRegistrationDetachesThePortClosesTheBusThenTheConnection)
{
    start();
    const auto from = callCount();
    const auto slot = root->getNotificationSlot();
    loopThread.call ([&] { root->shutdown(); });

    const auto all = driver->calls();
    std::vector<std::string> sequence;
    for (std::size_t i = from; i < all.size(); ++i)
    {
        const auto& c = all[i];
        // A registration command (index 3) is tagged zeros when all 24 parameter bytes are zero,
        // which is how shutdown withdraws it; any other payload shows as ?.
        if (c.kind == fake::Call::Kind::command)
            sequence.push_back (
                std::to_string (c.category) + "/" + std::to_string (c.index) +
                (c.index == 3 ? (c.parameters == std::vector<std::uint8_t> (24, 0) ? " zeros" : " ?") : ""));
        else if (c.kind == fake::Call::Kind::setPort)
            sequence.push_back ("port");
        else if (c.kind == fake::Call::Kind::close)
            sequence.push_back ("close");
    }
    EXPECT_THAT (sequence, ElementsAre ("1024/3 zeros", "port", "1024/2", "close"));
    EXPECT_NE (slot, Pal::DoveRootDriverOSX::noSlot);
    EXPECT_EQ (root->getNotificationSlot(), Pal::DoveRootDriverOSX::noSlot);
    EXPECT_FALSE (root->isConnected());

    // A second shutdown has no connection to close and sends nothing.
    const auto after = callCount();
    loopThread.call ([&] { root->shutdown(); });
    EXPECT_EQ (callCount(), after);
    // After shutdown both reads and writes fail with the closed-connection text; getSampleRate
    // already throws, so setSampleRate is never reached.
    EXPECT_EQ (failureText (
                   [&]
                   {
                       root->getSampleRate();
                       root->setSampleRate (44100);
                   }),
               "The PCIe driver connection is closed");
}

TEST_F (PcieBench, TheNinthRootDriverFindsNoSlotAndAFreedSlotIsTakenAgain)
{
    std::vector<std::shared_ptr<Pal::DoveRootDriverOSX>> eight;
    for (int i = 0; i < 8; ++i)
    {
        auto r = makeRoot (driver->publish());
        loopThread.call ([&] { r->initialise(); });
        eight.push_back (r);
    }
    std::set<std::uint16_t> slots;
    for (const auto& r : eight)
        slots.insert (r->getNotificationSlot());
    // Eight root drivers take slots 0 to 7, the whole range.
    EXPECT_EQ (slots, (std::set<std::uint16_t> { 0, 1, 2, 3, 4, 5, 6, 7 }));

    auto ninth = makeRoot (driver->publish());
    EXPECT_EQ (failureText ([&] { loopThread.call ([&] { ninth->initialise(); }); }),
               "Maximum number of notification slots have been used");
    EXPECT_FALSE (ninth->isConnected());

    // Freeing one slot lets the ninth driver start on its next initialise, taking slot 3.
    loopThread.call ([&] { eight[3]->shutdown(); });
    loopThread.call ([&] { ninth->initialise(); });
    EXPECT_EQ (ninth->getNotificationSlot(), 3u);
}

TEST_F (PcieBench, ARefusedRegistrationLeavesADriverThatWorksWithoutNotifications)
{
    bus().attachQuietly (kalmoraTwo(), 1);
    // Only the registration command fails; open, version and port still succeed.
    bus().failCommand (Pal::busCommand::category, Pal::busCommand::registerNotification, status::error);
    start();

    EXPECT_TRUE (root->isConnected());
    EXPECT_EQ (root->getNotificationSlot(), Pal::DoveRootDriverOSX::noSlot);
    EXPECT_EQ (bus().registeredReference(), std::nullopt);
    EXPECT_EQ (root->getDevices().size(), 1u);
    // Reads and capability checks still go through commands without notifications.
    EXPECT_EQ (root->getSampleRate(), 48000u);
    EXPECT_TRUE (root->canSampleRate (96000));

    // Bus changes are not heard until the application reads again.
    bus().changeSampleRate (96000);
    // With no registration nothing is delivered, so after settling the old rate remains until
    // refreshBusConfig reads the bus itself.
    loopThread.settle();
    EXPECT_EQ (root->getSampleRate(), 48000u);
    loopThread.call ([&] { root->refreshBusConfig(); });
    EXPECT_EQ (root->getSampleRate(), 96000u);

    // Nothing to withdraw at shutdown.
    bus().clearFailures();
    const auto from = callCount();
    loopThread.call ([&] { root->shutdown(); });
    // Only the bus close is sent; there is no zeroed registration to send.
    EXPECT_THAT (commands (from), ElementsAre ("0:1024/2"));
}

//==============================================================================
// Commands

TEST_F (PcieBench, ACallersMistakeIsAnInvalidArgumentWithItsText)
{
    start();
    std::array<std::uint8_t, 4> buffer {};
    std::size_t capacity = buffer.size();
    struct Case
    {
        const char* name;
        std::function<void()> command;
        std::string text;
    };
    // Each case breaks one precondition of dcpCommand: parameter bytes announced with a null
    // pointer, a null capacity, or a null buffer with a capacity.
    const Case cases[] = {
        { "parameters missing", [&] { root->dcpCommand (0, 0x400, 4, nullptr, 3, buffer.data(), &capacity); },
          "Expected 3 bytes" },
        { "no capacity", [&] { root->dcpCommand (0, 0x400, 4, nullptr, 0, buffer.data(), nullptr); },
          "No response size provided" },
        { "no buffer", [&] { root->dcpCommand (0, 0x400, 4, nullptr, 0, nullptr, &capacity); },
          "No destination provided for response" },
    };
    for (const auto& c : cases)
    {
        // Comparing call counts shows that the argument checks run before anything is sent to the
        // driver.
        const auto from = callCount();
        // Each command runs twice, once to check the exception type and once to read its text.
        EXPECT_THROW (c.command(), std::invalid_argument) << c.name;
        EXPECT_EQ (failureText (c.command), c.text) << c.name;
        EXPECT_EQ (callCount(), from) << c.name << ": nothing reaches the driver";
    }
}

TEST_F (PcieBench, EveryStatusAndResultCodeOfTheDriverHasItsAnswer)
{
    bus().attachQuietly (kalmoraTwo(), 1);
    start();

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::string text; // empty: no error
        bool invalidArgument = false;
        std::size_t received = 0;
    };
    // received is the size written back. Success reports all 88 bytes, while notReadable counts as
    // no error with nothing received, even when a result code is also set.
    const Case cases[] = {
        { "success", [] {}, "", false, 88 },
        { "not readable", [&] { bus().failCommand (0, 2, status::notReadable); }, "", false, 0 },
        { "not readable whatever the result code",
          [&]
          {
              bus().answerResult (0, 2, 9);
              bus().failCommand (0, 2, status::notReadable);
          },
          "", false, 0 },
        { "bad argument", [&] { bus().failCommand (0, 2, status::badArgument); },
          "IOConnectCallMethod returned kIOReturnBadArgument", true },
        { "another status", [&] { bus().failCommand (0, 2, status::error); },
          "IOConnectCallMethod returned error: -536870212" },
        { "a positive status", [&] { bus().failCommand (0, 2, 5); }, "IOConnectCallMethod returned error: 5" },
        { "a device result code", [&] { bus().answerResult (0, 2, 7); }, "Device returned error code: 7" },
        { "a large device result code", [&] { bus().answerResult (0, 2, 0xFFFFFFF0u); },
          "Device returned error code: 4294967280" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        bus().clearFailures();
        c.arrange();
        // The buffer is filled with 0xAA and its full size passed as capacity; size is checked
        // only when no error was expected.
        std::array<std::uint8_t, 88> answer {};
        answer.fill (0xAA);
        std::size_t size = answer.size();
        bool wasInvalid = false;
        std::string text;
        // std::invalid_argument is not a std::runtime_error, so it needs its own handler;
        // wasInvalid tells the two apart, and only kIOReturnBadArgument is expected to take it.
        try
        {
            root->dcpCommand (1, 0, 2, nullptr, 0, answer.data(), &size);
        }
        catch (const std::invalid_argument& e)
        {
            wasInvalid = true;
            text = e.what();
        }
        catch (const std::runtime_error& e)
        {
            text = e.what();
        }
        EXPECT_EQ (text, c.text);
        EXPECT_EQ (wasInvalid, c.invalidArgument);
        if (c.text.empty())
        {
            EXPECT_EQ (size, c.received);
        }
    }
    bus().clearFailures();
}

TEST_F (PcieBench, TheBusCommandsCarryTheirWordAndCanSampleRateReadsTheAnswer)
{
    start();
    const auto from = driver->calls().size();
    EXPECT_TRUE (root->canSampleRate (96000));
    root->setSampleRate (44100);
    root->setClockSource (2);
    root->setBufferSize (128);

    std::vector<std::string> sent;
    const auto all = driver->calls();
    for (std::size_t i = from; i < all.size(); ++i)
        // The driver's notifications of the changes make the loop thread read the bus meanwhile.
        if (all[i].kind == fake::Call::Kind::command && all[i].deviceId == 0 && all[i].index != 4)
            sent.push_back (std::to_string (all[i].index) + ":" +
                            std::to_string (all[i].parameters.size() == 4 ? Pal::le::get32 (all[i].parameters.data())
                                                                          : 0xFFFFFFFFu));
    // For example, setSampleRate (44100) goes out as index 5 carrying 44100.
    EXPECT_THAT (sent, ElementsAre ("11:96000", "5:44100", "6:2", "9:128"));

    // Nothing arriving means "not possible".
    bus().failCommand (0x400, 11, status::notReadable);
    EXPECT_FALSE (root->canSampleRate (96000));
    bus().clearFailures();
}

//==============================================================================
// Notifications and slots

TEST_F (PcieBench, ANotificationIsHandledOnlyWithThreeArgumentsAndTheReferenceOfALiveSlot)
{
    start();
    // The low 16 bits are the slot and the bits above are the generation; 0x20001, for example,
    // would be slot 1 of generation 2.
    const auto reference = *bus().registeredReference();
    const auto slot = reference & 0xFFFF;
    const auto generation = reference >> 16;

    // A second driver, started and shut down: its slot is free and its reference stale.
    auto other = makeRoot (driver->publish());
    loopThread.call ([&] { other->initialise(); });
    const auto staleReference = *driver->bus (other->getService()).registeredReference();
    loopThread.call ([&] { other->shutdown(); });

    struct Case
    {
        const char* name;
        std::function<void()> send;
        bool handled;
    };
    const Case cases[] = {
        { "the registered reference",
          [&]
          {
              bus().notify (0x08);
              bus().notify (0x10);
          },
          true },
        { "two arguments",
          [&]
          {
              bus().notify (0x08, 0, 0, 2);
              bus().notify (0x10, 0, 0, 2);
          },
          false },
        { "four arguments",
          [&]
          {
              bus().notify (0x08, 0, 0, 4);
              bus().notify (0x10, 0, 0, 4);
          },
          false },
        { "a slot past the last",
          [&]
          {
              // Slot 8 is one past the eight slots 0 to 7.
              bus().notifyWithReference ((generation << 16) | 8, 0x08);
              bus().notifyWithReference ((generation << 16) | 8, 0x10);
          },
          false },
        { "the slot with another generation",
          [&]
          {
              // The right slot, with a generation one higher than the live one.
              bus().notifyWithReference (((generation + 1) << 16) | slot, 0x08);
              bus().notifyWithReference (((generation + 1) << 16) | slot, 0x10);
          },
          false },
        { "a freed slot",
          [&]
          {
              bus().notifyWithReference (staleReference, 0x08);
              bus().notifyWithReference (staleReference, 0x10);
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto from = callCount();
        c.send();
        // Counted after settle, so any work the notifications started on the loop is included.
        loopThread.settle();
        EXPECT_EQ (commands (from).size(), c.handled ? 1u : 0u) << "a handled 0x08 then 0x10 reads the bus once";
    }

    // The freed slot taken again by a new driver: the old reference names another generation.
    auto reused = makeRoot (driver->publish());
    loopThread.call ([&] { reused->initialise(); });
    // The reused slot must equal the stale one's, or the check below would prove nothing.
    ASSERT_EQ (reused->getNotificationSlot(), staleReference & 0xFFFF);
    const auto from = callCount();
    bus().notifyWithReference (staleReference, 0x08);
    bus().notifyWithReference (staleReference, 0x10);
    loopThread.settle();
    EXPECT_TRUE (commands (from).empty());
}

TEST_F (PcieBench, UpdateCompleteWithNothingOutdatedOnlyMarksTheDriverReady)
{
    bus().attachQuietly (kalmoraTwo(), 1);
    start();
    // Not ready after start; the update-complete flag 0x10 is what marks the driver ready.
    EXPECT_FALSE (root->isReady());
    const auto from = callCount();
    journal.clear();
    bus().notify (0x10);
    loopThread.settle();
    EXPECT_TRUE (root->isReady());
    // No flag marked anything outdated, so nothing is sent and nothing is journaled.
    EXPECT_TRUE (commands (from).empty());
    EXPECT_TRUE (journal.events().empty());
}

TEST_F (PcieBench, EachFlagRefreshesWhatItMarksOutdated)
{
    bus().attachQuietly (kalmoraTwo(), 1);
    start();

    struct Case
    {
        std::uint32_t flags;
        std::vector<std::string> commands;
    };
    // A flag alone sends nothing; the refresh it marks runs when 0x10 follows. Flags 0x01, 0x02
    // and 0x08 each end in one bus read, 1024/4.
    const Case cases[] = {
        { 0x01, { "0:1024/4" } }, // the bus, then the list (no new device: no command)
        { 0x02, { "0:1024/4" } },
        { 0x08, { "0:1024/4" } },
        { 0x04, {} }, // no meaning
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flags);
        const auto from = callCount();
        bus().notify (c.flags);
        loopThread.settle();
        EXPECT_TRUE (commands (from).empty()) << "nothing before update complete";
        bus().notify (0x10);
        loopThread.settle();
        EXPECT_EQ (commands (from), c.commands);
    }
}

TEST_F (PcieBench, AnExceptionInANotificationGoesToStandardError)
{
    start();
    // The bus read fails, so the refresh that 0x10 starts throws inside the notification handler.
    bus().failCommand (0x400, 4, status::error);
    testing::internal::CaptureStderr();
    bus().notify (0x08);
    bus().notify (0x10);
    loopThread.settle();
    // The handler writes exactly this one line, and the loop goes on.
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "Unhandled error in driver notification handler\n");
    bus().clearFailures();

    // The notification was lost, the driver still works: the next one reads the bus.
    bus().changeSampleRate (44100);
    loopThread.settle();
    EXPECT_EQ (root->getSampleRate(), 44100u);
}

//==============================================================================
// The bus configuration

TEST_F (PcieBench, ABusConfigurationListingMoreThanFiveDevicesUsesTheFirstFiveAndWarns)
{
    // Five units with ids 1 to 5; the configuration adds ids 6 and 7 and reports a count of 7.
    for (std::uint64_t id = 1; id <= 5; ++id)
        bus().attachQuietly (kalmoraTwo(), id);
    bus().configure (
        [] (auto& k)
        {
            k.extraDeviceIds = { 6, 7 };
            k.reportedDeviceCount = 7;
        });
    start();

    // One warning, giving both the reported count and the count used.
    EXPECT_EQ (log->matching ("only the first"),
               std::vector<std::string> { "WRN:\"Bus configuration lists 7 devices; only the first 5 are used\"" });
    EXPECT_EQ (root->getDevices().size(), 5u);
    // Ids past the first five are not kept waiting as new devices.
    EXPECT_TRUE (root->getIdsOfNewDevices().empty());
    std::vector<std::uint64_t> ids;
    for (const auto& d : root->getDevices())
        ids.push_back (d->getDeviceId());
    EXPECT_THAT (ids, ElementsAre (1, 2, 3, 4, 5));
}

TEST_F (PcieBench, AShortConfigurationAnswerLeavesTheConfigurationAsItWas)
{
    start();
    const auto before = root->busConfig().toBytes();
    // One byte short of the 88-byte configuration.
    bus().configure ([] (auto& k) { k.busConfigBytes = 87; });
    bus().changeSampleRate (96000);
    loopThread.settle();
    // The whole previous configuration is kept, not only the sample rate.
    EXPECT_EQ (root->busConfig().toBytes(), before);
    EXPECT_EQ (root->getSampleRate(), 48000u);
    EXPECT_EQ (
        log->matching ("previous one is kept"),
        std::vector<std::string> { "WRN:\"Bus configuration answered 87 of 88 bytes; the previous one is kept\"" });

    // reset restores the full answer, and the next change brings in both the skipped rate of 96000
    // and the new buffer size of 512.
    bus().configure ([] (auto& k) { k.busConfigBytes.reset(); });
    bus().changeBufferSize (512);
    loopThread.settle();
    EXPECT_EQ (root->getSampleRate(), 96000u);
    EXPECT_EQ (root->getBufferSize(), 512u);
}

TEST_F (PcieBench, ApplicationThreadsReadAConsistentConfigurationWhileTheLoopThreadRewritesIt)
{
    start();
    std::atomic<bool> done { false };
    std::atomic<int> inconsistent { 0 };
    auto reader = std::async (std::launch::async,
                              [&]
                              {
                                  while (! done)
                                  {
                                      // Each value read must be one of the two the loop alternates
                                      // between; a half-written read would show some other value.
                                      const auto config = root->busConfig();
                                      const auto rate = root->getSampleRate();
                                      if ((config.sampleRate != 48000 && config.sampleRate != 96000) ||
                                          (rate != 48000 && rate != 96000))
                                          ++inconsistent;
                                      if (config.bufferSize != 256 && config.bufferSize != 512)
                                          ++inconsistent;
                                  }
                              });
    // Fifty rounds alternate 96000/512 and 48000/256; i = 49 is odd, so the last round leaves
    // 48000.
    for (int i = 0; i < 50; ++i)
    {
        bus().changeSampleRate (i % 2 == 0 ? 96000 : 48000);
        bus().changeBufferSize (i % 2 == 0 ? 512 : 256);
        loopThread.settle();
    }
    // done is atomic so the reader sees the stop, and get rethrows anything the reader threw.
    done = true;
    reader.get();
    EXPECT_EQ (inconsistent, 0);
    EXPECT_EQ (root->getSampleRate(), 48000u);
}

TEST_F (PcieBench, TheBusGettersAnswerTheConfiguration)
{
    start();
    EXPECT_EQ (root->getSampleRate(), 48000u);
    EXPECT_EQ (root->getClockSource(), 1u);
    EXPECT_EQ (root->getBufferSize(), 256u);
    EXPECT_EQ (root->getMinBufferSize(), 32u);
    EXPECT_EQ (root->getMaxBufferSize(), 2048u);

    journal.clear();
    bus().changeClockSource (3);
    loopThread.settle();
    EXPECT_EQ (root->getClockSource(), 3u);
    // The first line comes from the start's initial read, from 0 to 1.
    EXPECT_EQ (log->matching ("Clock source ID changed"),
               (std::vector<std::string> { "INF:\"Clock source ID changed from 0 to 1\"",
                                           "INF:\"Clock source ID changed from 1 to 3\"" }));
}

//==============================================================================
// Devices

TEST_F (PcieBench, ARefreshRemovesTheDeviceThatLeftAddsTheNewOneAndKeepsTheOneThatStayed)
{
    bus().attachQuietly (kalmoraTwo(), 1);
    bus().attachQuietly (kalmoraTwo(), 3);
    start();
    const auto first = root->getDevices();
    ASSERT_EQ (first.size(), 2u);
    // After the first read, devices are listed in id order: 1, then 3.
    const auto one = first[0];
    const auto three = first[1];
    ASSERT_EQ (three->getDeviceId(), 3u);

    journal.clear();
    // Unit 3 leaves and unit 2 arrives without notifications; 0x01 followed by 0x10 makes one
    // refresh see both changes.
    bus().detachQuietly (3);
    bus().attachQuietly (kalmoraTwo(), 2);
    bus().notify (0x01);
    bus().notify (0x10);
    loopThread.settle();

    const auto events = journal.events();
    // The leaving device is unmounted and removed before the new one is asked about, added and
    // mounted.
    EXPECT_THAT (
        std::vector<std::string> (events.begin(), events.begin() + 5),
        ElementsAre ("dev 3 unmount", "dev 3 removed", "supportsUsbDevice 5a02", "dev 2 added", "dev 2 mount"));
    const auto now = root->getDevices();
    ASSERT_EQ (now.size(), 2u);
    // The device that stayed is the same object, not a new one.
    EXPECT_EQ (now[0], one);
    EXPECT_EQ (now[1]->getDeviceId(), 2u);

    EXPECT_EQ (log->matching ("Removing device"),
               std::vector<std::string> { "INF:\"Removing device: @" + pointerText (three.get()) + "\"" });
    EXPECT_EQ (log->matching ("Adding device").back(), "INF:\"Adding device: @" + pointerText (now[1].get()) + "\"");
    // The removed device is no longer available through this root driver; the kept one still is.
    EXPECT_FALSE (root->deviceIsAvailable (*three));
    EXPECT_TRUE (root->deviceIsAvailable (*one));
}

struct AdmissionCase
{
    const char* name;
    std::uint32_t productId;
    bool hasDelegate;
    bool usbSupported;
    bool refuseAll;
    bool admitted;
    /** supportsUsbDevice questions per refresh. */
    std::size_t questions;
};

TEST_F (PcieBench, AdmissionFollowsTheProductIdAndTheDelegate)
{
    // The always-admitted id skips the delegate's question but still needs a delegate. Any other
    // id needs USB support and a yes from supportsUsbDevice; without USB support nothing is asked.
    const AdmissionCase cases[] = {
        { "the always-admitted id, whatever the delegate", Pal::alwaysAdmittedPcieProductId, true, false, true, true,
          0 },
        { "a supported product", kalmoraTwoProduct, true, true, false, true, 1 },
        { "a refused product", kalmoraTwoProduct, true, true, true, false, 1 },
        { "no USB support", kalmoraTwoProduct, true, false, false, false, 0 },
        { "no delegate", Pal::alwaysAdmittedPcieProductId, false, true, false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        journal.clear();
        delegate.usbSupported = c.usbSupported;
        delegate.refuseAll = c.refuseAll;
        const auto s = driver->publish();
        auto unit = kalmoraTwo();
        unit->withState ([&] (emu::DeviceState& state) { state.productId = c.productId; });
        driver->bus (s).attachQuietly (unit, 1);

        const auto addingLines = log->count ("Adding device");
        auto r = makeRoot (s, nullptr, c.hasDelegate);
        loopThread.call ([&] { r->initialise(); });
        EXPECT_EQ (r->getDevices().size(), c.admitted ? 1u : 0u);
        EXPECT_EQ (journal.count ("dev 1 added"), c.admitted ? 1u : 0u);
        EXPECT_EQ (log->count ("Adding device") - addingLines, c.admitted ? 1u : 0u);
        EXPECT_EQ (journal.count ("supportsUsbDevice 5a02"), c.questions);
        if (! c.hasDelegate)
        {
            EXPECT_TRUE (std::ranges::none_of (
                driver->calls(), [&] (const fake::Call& call)
                { return call.service == s && call.kind == fake::Call::Kind::command && call.deviceId == 1; }))
                << "no command reaches a device nobody will hear of";
        }

        // Refused or not, a device not listed is created and asked about again on every refresh.
        driver->bus (s).notify (0x01);
        driver->bus (s).notify (0x10);
        loopThread.settle();
        // Admitted devices are not asked again, while refused ones are; for example, the refused
        // product goes from one question to two.
        EXPECT_EQ (journal.count ("supportsUsbDevice 5a02"), c.admitted ? c.questions : 2 * c.questions);
        EXPECT_EQ (journal.count ("dev 1 added"), c.admitted ? 1u : 0u);

        // removeAllDevices (false) drops the devices without removal lines before shutdown, so the
        // next case starts empty.
        loopThread.call (
            [&]
            {
                r->removeAllDevices (false);
                r->shutdown();
            });
    }
}

TEST_F (PcieBench, ADeviceWhoseProductIdDoesNotArriveWholeIsNotAdmittedThisTime)
{
    bus().attachQuietly (kalmoraTwo(), 1);
    // notReadable counts as no error but delivers zero bytes, so the product id arrives
    // incomplete.
    bus().failCommand (0, 2, status::notReadable, 1);
    start();
    EXPECT_TRUE (root->getDevices().empty());
    EXPECT_TRUE (journal.events().empty()) << "no product id was read, so nobody is asked";
    // The product id read was still sent to device 1.
    EXPECT_THAT (commands(), testing::Contains ("1:0/2"));

    bus().clearFailures();
    // Once the failure is cleared, a device-list refresh admits the device.
    bus().notify (0x01);
    bus().notify (0x10);
    loopThread.settle();
    EXPECT_EQ (root->getDevices().size(), 1u);
    EXPECT_EQ (journal.count ("dev 1 added"), 1u);
}

TEST_F (PcieBench, ADeviceThatFailsToStartIsLoggedAnnouncedAsRemovedAndDropped)
{
    bus().attachQuietly (kalmoraTwo(), 1);
    // The device's start fails after it was added and mounted, so it also gets unmount and removed
    // lines.
    bus().failCommand (6, 4, status::error, 1);
    start();

    EXPECT_TRUE (root->getDevices().empty());
    // The announced device is taken from the delegate, because the root driver no longer lists it.
    const auto added = delegate.announcedWithId (1);
    ASSERT_NE (added, nullptr);
    EXPECT_EQ (log->matching ("Error creating device"),
               std::vector<std::string> { "ERR:\"Error creating device: @" + pointerText (added.get()) + "\"" });
    EXPECT_THAT (journal.events(), ElementsAre ("supportsUsbDevice 5a02", "dev 1 added", "dev 1 mount", "dev 1 unmount",
                                                "dev 1 removed"));
    bus().clearFailures();
}

struct RemovalCase
{
    const char* name;
    bool announce;
    std::vector<std::string> events;
};

TEST_F (PcieBench, RemovingAllDevicesShutsEachDownAndAnnouncesItOnlyWhenAsked)
{
    const RemovalCase cases[] = {
        { "the service disappeared", true, { "dev 1 unmount", "dev 1 removed", "dev 2 unmount", "dev 2 removed" } },
        { "the system shuts down", false, { "dev 1 unmount", "dev 2 unmount" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = driver->publish();
        driver->bus (s).attachQuietly (kalmoraTwo(), 1);
        driver->bus (s).attachQuietly (kalmoraTwo(), 2);
        auto r = makeRoot (s);
        loopThread.call ([&] { r->initialise(); });
        const auto devices = r->getDevices();
        ASSERT_EQ (devices.size(), 2u);

        journal.clear();
        const auto lines = log->count ("Removing device");
        // announce decides only whether removals are announced; each device is unmounted either
        // way, in list order.
        loopThread.call ([&] { r->removeAllDevices (c.announce); });
        EXPECT_EQ (journal.events(), c.events);
        EXPECT_TRUE (r->getDevices().empty());
        // Two log lines either way, the last one naming the second device.
        EXPECT_EQ (log->count ("Removing device"), lines + 2);
        EXPECT_EQ (log->matching ("Removing device").back(),
                   "INF:\"Removing device: @" + pointerText (devices[1].get()) + "\"");
        loopThread.call ([&] { r->shutdown(); });
    }
}

TEST_F (PcieBench, ADeviceThatCannotBeAskedIsSkippedAloneAndTriedAgainAtTheNextBusUpdate)
{
    bus().attachQuietly (kalmoraTwo(), 1);
    bus().attachQuietly (kalmoraTwo(), 2);
    bus().attachQuietly (kalmoraTwo(), 3);
    // Unlike notReadable, an error status is a failure; here only device 2 ends up skipped, while
    // devices 1 and 3 are admitted.
    bus().failCommand (0, 2, status::error, 2);
    start();

    // The bus and its healthy devices stay.
    EXPECT_TRUE (root->isConnected());
    const auto admitted = root->getDevices();
    ASSERT_EQ (admitted.size(), 2u);
    EXPECT_EQ (admitted[0]->getDeviceId(), 1u);
    EXPECT_EQ (admitted[1]->getDeviceId(), 3u);
    EXPECT_EQ (journal.count ("dev 2 added"), 0u);
    const auto skipped = log->matching ("Skipping device 2");
    ASSERT_EQ (skipped.size(), 1u);
    EXPECT_THAT (skipped.front(), HasSubstr ("IOConnectCallMethod returned error: -536870212")) << "with its cause";

    // A bus update that changes only the configuration still asks it again.
    bus().clearFailures();
    journal.clear();
    bus().notify (0x08);
    bus().notify (0x10);
    loopThread.settle();
    const auto now = root->getDevices();
    ASSERT_EQ (now.size(), 3u);
    // The retried device is appended after those already listed, so it comes third.
    EXPECT_EQ (now[2]->getDeviceId(), 2u);
    EXPECT_EQ (journal.count ("dev 2 added"), 1u);
    EXPECT_EQ (journal.count ("dev 1 added") + journal.count ("dev 3 added"), 0u) << "the others stay as they were";

    // Nothing is left to retry: a later bus update asks nobody again.
    const auto questions = journal.count ("supportsUsbDevice 5a02");
    bus().notify (0x08);
    bus().notify (0x10);
    loopThread.settle();
    EXPECT_EQ (journal.count ("supportsUsbDevice 5a02"), questions);
}

} // namespace
