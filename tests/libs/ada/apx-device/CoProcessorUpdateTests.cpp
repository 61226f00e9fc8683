// The co-processor image handshake end to end: a mounted control-protocol device whose strategy is
// the multi-processor decorator, the emulator's co-processor answering on category 9, and the device
// notifications carried back through the device's delegate, as the platform would.
#include "TestSupport.h"

#include <ada/apx-device/ApxDevice.h>
#include <ada/apx-device/ApxDeviceDecorator.h>
#include <ada/apx-device/ApxDeviceStrategyFactory.h>
#include <ada/apx-device/SingleProcessorDeviceStrategy.h>
#include <kalmora-emulator/co-processor/CoProcessor.h>
#include <testsupport/RecordingDeviceListener.h>
#include <utils/TaskSequencerTimer.h>

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace apxtest;
using kalmora::emulator::Emulator;
using kalmora::emulator::Fault;
using kalmora::emulator::Model;
using kalmora::emulator::ReplyGate;
using State = apx::Esp32FirmwareUpdateStateMachine::State;

namespace
{

class MultiProcessorFactory : public ada::ApxDeviceStrategyFactory
{
public:
    explicit MultiProcessorFactory (utils::Seconds t)
        : timeOut (t)
    {
    }

    std::unique_ptr<ada::ApxDeviceStrategy>
    makeDeviceStrategy (Pal::Device& device, const ada::ApxDevice::ChangeBroadcaster& broadcaster) override
    {
        return std::make_unique<ada::MultiProcessorDeviceDecorator> (
            std::make_unique<ada::SingleProcessorDeviceStrategy> (device, broadcaster), device, broadcaster, timeOut);
    }

    utils::Seconds timeOut;
};

std::vector<std::byte> makeImage (std::size_t size, int seed)
{
    std::vector<std::byte> image (size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::byte> ((i * 31 + static_cast<std::size_t> (seed)) & 0xFF);
    return image;
}

std::vector<std::uint8_t> asBytes (const std::vector<std::byte>& image)
{
    std::vector<std::uint8_t> bytes;
    for (auto b : image)
        bytes.push_back (static_cast<std::uint8_t> (b));
    return bytes;
}

class CoProcessorUpdateTest : public ::testing::Test
{
protected:
    void mountWithTimeOut (utils::Seconds timeOut)
    {
        device = std::make_shared<ada::ApxDevice> (face, std::make_unique<MultiProcessorFactory> (timeOut));
        // The device's notification words reach the delegate, never inside the command that caused them.
        emulator.setNotificationHandler ([this] (std::uint32_t bits) { device->userDcpReceived (bits); });
        face->initialise();
        ASSERT_TRUE (device->isMounted());
        device->addListener (listener);
    }

    void TearDown() override
    {
        emulator.setNotificationHandler (nullptr);
        if (device)
            device->removeListener (listener);
        device.reset();
        face->shutdown();
    }

    ada::Result<void> update (const std::vector<std::byte>& image)
    {
        return device->getTaskSequencer()
            .push ([this, image] { return device->updateFirmwareSegment ({ "ESP32" }, image); })
            .get();
    }

    std::vector<std::string> segments()
    {
        auto list = device->getTaskSequencer().push ([this] { return device->getFirmwareSegments(); }).get();
        std::vector<std::string> names;
        for (const auto& s : list.value())
            names.push_back (s.name);
        return names;
    }

    std::string lastEvent()
    {
        const auto events = listener.events();
        return events.empty() ? std::string() : events.back().callback + " " + events.back().arguments;
    }

    Emulator emulator { Emulator::Options { Model::One, 5, 1024 } };
    kalmora::emulator::coprocessor::CoProcessor coProcessor { emulator };
    std::shared_ptr<TestFace> face = std::make_shared<TestFace> (emulator);
    std::shared_ptr<ada::ApxDevice> device;
    testsupport::RecordingDeviceListener listener;
};

TEST_F (CoProcessorUpdateTest, AnImageIsSentChunkByChunkAndSucceedsWithoutTouchingTheFlash)
{
    mountWithTimeOut (std::chrono::seconds (60));
    EXPECT_EQ (segments(), (std::vector<std::string> { "App_Upgrade", "App_Env", "App_Settings", "ESP32" }));

    emulator.clearCommands();
    const auto image = makeImage (2500, 1);
    ASSERT_TRUE (update (image));
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateSucceeded ESP32");

    const auto status = coProcessor.status();
    EXPECT_EQ (status.completedImages, 1u);
    EXPECT_EQ (status.chunksReceived, 3u);
    EXPECT_EQ (status.protocolErrors, 0u);
    EXPECT_EQ (status.lastImage, asBytes (image));

    std::vector<std::size_t> chunkSizes;
    for (const auto& command : emulator.commands())
    {
        EXPECT_NE (command.category, 4) << "a flash command was sent";
        if (command.category == 9 && command.index == 1)
            chunkSizes.push_back (command.payload.size());
    }
    EXPECT_EQ (chunkSizes, (std::vector<std::size_t> { 1024, 1024, 452 }));
}

TEST_F (CoProcessorUpdateTest, HandshakeWordsSharingTheWordWithOtherBitsStillCount)
{
    mountWithTimeOut (std::chrono::seconds (60));
    coProcessor.setExtraBits (0x00200008);
    ASSERT_TRUE (update (makeImage (1500, 2)));
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateSucceeded ESP32");
}

TEST_F (CoProcessorUpdateTest, AStalledTransferTimesOutAndTheNextStartIsAccepted)
{
    mountWithTimeOut (std::chrono::milliseconds (200));
    coProcessor.stallAfterChunks (1);
    ASSERT_TRUE (update (makeImage (3000, 3)));
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateFailed ESP32, Firmware update timed out.");

    coProcessor.stallAfterChunks (std::nullopt);
    const auto image = makeImage (3000, 4);
    ASSERT_TRUE (update (image));
    ASSERT_TRUE (listener.waitForEvents (2));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateSucceeded ESP32");
    EXPECT_EQ (coProcessor.status().lastImage, asBytes (image));
    EXPECT_EQ (listener.events().size(), 2u) << "a late time-out of the first transfer must not fail the second";
}

TEST_F (CoProcessorUpdateTest, AStartWhileSendingSendsNothingAndLeavesTheRunningTransferAlone)
{
    mountWithTimeOut (std::chrono::seconds (60));
    coProcessor.stallAfterChunks (1);
    const auto first = makeImage (2100, 5);
    ASSERT_TRUE (update (first));

    EXPECT_EQ (errorText (update (makeImage (10, 6))), "Invoked update while already sending firmware");
    EXPECT_EQ (coProcessor.status().starts, 1u);

    coProcessor.resume();
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateSucceeded ESP32");
    EXPECT_EQ (coProcessor.status().lastImage, asBytes (first));
}

TEST_F (CoProcessorUpdateTest, DeviceSideFailuresEndTheTransferAndAllowANewStart)
{
    mountWithTimeOut (std::chrono::seconds (60));

    coProcessor.failTransfers (true);
    ASSERT_TRUE (update (makeImage (1024, 7)));
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateFailed ESP32, Received error dcp notification");

    // A request for a chunk after the last one is an error, never a read past the image.
    coProcessor.failTransfers (false);
    coProcessor.askBeyondTheEnd (true);
    ASSERT_TRUE (update (makeImage (1024, 8)));
    ASSERT_TRUE (listener.waitForEvents (2));
    EXPECT_EQ (lastEvent(),
               "onFirmwareUpdateFailed ESP32, Received next block dcp notification after the whole image was sent");
    EXPECT_EQ (coProcessor.status().chunksReceived, 1u);
    EXPECT_EQ (coProcessor.status().protocolErrors, 0u);

    coProcessor.askBeyondTheEnd (false);
    ASSERT_TRUE (update (makeImage (10, 9)));
    ASSERT_TRUE (listener.waitForEvents (3));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateSucceeded ESP32");
}

/** Where an updater used on its own posts its events: a device that only runs listeners. */
class EventSink : public ada::Device::Implementation
{
public:
    const utils::TaskSequencer& getTaskSequencer() const override { return sequencer; }

private:
    utils::TaskSequencer sequencer;
};

TEST (Esp32FirmwareUpdater, ATimeOutOfAnEarlierTransferLeavesTheNextOneAlone)
{
    using N = apx::DfuNotification;
    const auto word = [] (N n) { return static_cast<std::uint32_t> (n); };
    // The second transfer must see its chunk request and end within this too, two thread hand-offs
    // after it starts, which a sanitizer on a loaded machine can stretch past 100 ms.
    const utils::Seconds timeOut = std::chrono::milliseconds (300);

    Emulator emulator { Emulator::Options { Model::One, 5, 1024 } };
    kalmora::emulator::coprocessor::CoProcessor coProcessor { emulator };
    const auto face = std::make_shared<TestFace> (emulator);
    face->initialise();
    EventSink sink;
    testsupport::RecordingDeviceListener listener;
    sink.addListener (listener);
    apx::Esp32FirmwareUpdater updater (*face, ada::ChangeBroadcaster (&sink), timeOut);
    utils::TaskSequencer clockThread;
    utils::TaskSequencerTimer clock (clockThread);

    // The late time-out waits for the updater's lock, and the lock goes to whoever takes it first, so
    // each round gives it one chance to meet the second transfer.
    for (int round = 0; round < 6; ++round)
    {
        // The first transfer's only chunk is held in flight until well after its time-out has fired;
        // the handshake words are handed over by this test, as the platform would.
        auto gate = std::make_shared<ReplyGate>();
        emulator.addFault (Fault::slowReply (9, 1, gate));
        // The updater lives on the device's task thread, as in the product.
        auto& deviceThread = sink.getTaskSequencer();
        const auto firstImage = makeImage (100, round);
        ASSERT_TRUE (deviceThread.push ([&] { return updater.startUpdate (firstImage); }).get());
        std::promise<void> wellPastTheTimeOut;
        clock.singleShotTimerStart (timeOut * 2, [&] { wellPastTheTimeOut.set_value(); });

        // Then, at once, the first ends and the second starts; the late time-out has its chance while
        // the second waits for its first chunk request.
        ada::Result<void> second;
        const auto secondImage = makeImage (100, round + 100);
        std::thread handshake (
            [&]
            {
                deviceThread
                    .push (
                        [&]
                        {
                            updater.apxDfuReceived (word (N::nextBlock));
                            updater.apxDfuReceived (word (N::finished));
                            second = updater.startUpdate (secondImage);
                        })
                    .wait();
                deviceThread
                    .push (
                        [&]
                        {
                            updater.apxDfuReceived (word (N::nextBlock));
                            updater.apxDfuReceived (word (N::finished));
                        })
                    .wait();
            });
        EXPECT_TRUE (gate->waitUntilHeld (std::chrono::seconds (10)));
        wellPastTheTimeOut.get_future().wait();
        gate->release();
        handshake.join();

        // Had the first transfer's time-out been taken before that transfer ended, it failed on its
        // own: either way the second one succeeds.
        ASSERT_TRUE (second) << errorText (second);
        sink.getTaskSequencer().push ([] {}).wait();
        const auto events = listener.events();
        ASSERT_FALSE (events.empty());
        ASSERT_EQ (events.back().callback + " " + events.back().arguments, "onFirmwareUpdateSucceeded ESP32")
            << "round " << round;
        ASSERT_EQ (updater.getState(), State::idle);
        ASSERT_EQ (coProcessor.status().lastImage, asBytes (secondImage));
    }
    sink.removeListener (listener);
}

// The state machine's table, with a delegate that records.
class RecordingDelegate : public apx::Esp32FirmwareUpdateStateMachine::Delegate
{
public:
    void sendNextChunk (const std::vector<std::byte>& chunk) override
    {
        log.push_back ("chunk " + std::to_string (chunk.size()));
    }
    void updateSuccess() override { log.push_back ("success"); }
    void updateError (const ada::Error& error) override
    {
        log.push_back (ada::result::description (ada::Result<void> (std::unexpected (error))));
    }
    std::vector<std::string> log;
};

TEST (Esp32FirmwareUpdateStateMachine, NotificationsThatDoNotFitTheStateAreReportedAndChangeNothing)
{
    using N = apx::DfuNotification;
    struct Row
    {
        State start;
        N notification;
        std::string reported;
        State end;
    };
    for (const auto& row : std::vector<Row> {
             { State::idle, N::nextBlock, "Received next block dcp notification in invalid state", State::idle },
             { State::idle, N::finished, "Received finished notification in invalid state", State::idle },
             { State::idle, N::error, "Received error dcp notification", State::failed },
             { State::failed, N::nextBlock, "Received next block dcp notification in invalid state", State::failed },
             { State::failed, N::finished, "Received finished notification in invalid state", State::failed },
             { State::sending, N::error, "Received error dcp notification", State::failed },
             { State::sending, N::finished, "success", State::idle },
             { State::sending, N::nextBlock, "chunk 1024", State::sending } })
    {
        RecordingDelegate delegate;
        apx::Esp32FirmwareUpdateStateMachine machine (delegate);
        if (row.start != State::idle)
        {
            ASSERT_TRUE (machine.startUpdate (makeImage (2048, 0)));
        }
        if (row.start == State::failed)
            machine.processDcpReceived (N::error);
        delegate.log.clear();

        machine.processDcpReceived (row.notification);
        EXPECT_EQ (delegate.log, std::vector<std::string> { row.reported });
        EXPECT_EQ (machine.getState(), row.end);
    }
}

TEST (Esp32FirmwareUpdater, FindsTheHandshakeBitInPriorityOrder)
{
    using N = apx::DfuNotification;
    EXPECT_EQ (apx::findDfuNotification (0xE0000000), N::error);
    EXPECT_EQ (apx::findDfuNotification (0x60000000), N::finished);
    EXPECT_EQ (apx::findDfuNotification (0x20000001), N::nextBlock);
    EXPECT_EQ (apx::findDfuNotification (0x1FFFFFFF), std::nullopt);
}

} // namespace
