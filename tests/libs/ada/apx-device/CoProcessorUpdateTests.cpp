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

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

using namespace apxtest;
using kalmora::emulator::Emulator;
using kalmora::emulator::Model;
using State = apx::Esp32FirmwareUpdateStateMachine::State;

namespace
{

/** A time-out that fires only when the test fires it: each shot the updater arms is kept, also once
    stopped or replaced, since a real shot may already be on its way then. */
class HandFiredTimer : public apx::TransferTimer
{
public:
    // Every shot is kept, and stop does nothing, so a stopped or replaced time-out can still be
    // fired later.
    void start (utils::Seconds delay, std::function<void()> timedOut) override
    {
        std::lock_guard lock (mutex);
        shots.push_back ({ delay, std::move (timedOut) });
    }

    void stop() override {}

    /** Runs the time-out of the shot armed by the updater's n-th start (from 0) on the calling thread. */
    void fire (std::size_t n)
    {
        // The callback is copied under the lock and run outside it, so a time-out that arms a new
        // shot can take the lock again. at throws std::out_of_range if shot n was never armed.
        std::function<void()> timedOut;
        {
            std::lock_guard lock (mutex);
            timedOut = shots.at (n).timedOut;
        }
        timedOut();
    }

    // Lists the delays in the order the shots were armed.
    std::vector<utils::Seconds> delays() const
    {
        std::lock_guard lock (mutex);
        std::vector<utils::Seconds> result;
        for (const auto& shot : shots)
            result.push_back (shot.delay);
        return result;
    }

private:
    struct Shot
    {
        utils::Seconds delay;
        std::function<void()> timedOut;
    };

    mutable std::mutex mutex;
    std::vector<Shot> shots;
};

// Wraps a single-processor strategy in the multi-processor decorator. When handFired is given, the
// decorator gets a HandFiredTimer, and its address is written out so the test can fire it.
class MultiProcessorFactory : public ada::ApxDeviceStrategyFactory
{
public:
    explicit MultiProcessorFactory (utils::Seconds t, HandFiredTimer** handFired = nullptr)
        : timeOut (t)
        , handFiredTimer (handFired)
    {
    }

    std::unique_ptr<ada::ApxDeviceStrategy>
    makeDeviceStrategy (Pal::Device& device, const ada::ApxDevice::ChangeBroadcaster& broadcaster) override
    {
        auto inner = std::make_unique<ada::SingleProcessorDeviceStrategy> (device, broadcaster);
        if (handFiredTimer == nullptr)
            return std::make_unique<ada::MultiProcessorDeviceDecorator> (std::move (inner), device, broadcaster,
                                                                         timeOut);

        auto timer = std::make_unique<HandFiredTimer>();
        *handFiredTimer = timer.get();
        return std::make_unique<ada::MultiProcessorDeviceDecorator> (std::move (inner), device, broadcaster, timeOut,
                                                                     std::move (timer));
    }

    utils::Seconds timeOut;
    HandFiredTimer** handFiredTimer;
};

// Deterministic bytes of (i * 31 + seed) mod 256, so different seeds give different images. For
// seed 1 the image starts 1, 32, 63.
std::vector<std::byte> makeImage (std::size_t size, int seed)
{
    std::vector<std::byte> image (size);
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<std::byte> ((i * 31 + static_cast<std::size_t> (seed)) & 0xFF);
    return image;
}

// Converted to uint8_t to compare against the co-processor's recorded image.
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
    /** With a hand-fired time-out the test decides when a transfer times out; otherwise the product's
        timer fires it after the given time. */
    void mountWithTimeOut (utils::Seconds timeOut, HandFiredTimer** handFired = nullptr)
    {
        // The device is built here, not with the fixture, so each test chooses its own time-out
        // and timer.
        device = std::make_shared<ada::ApxDevice> (face, std::make_unique<MultiProcessorFactory> (timeOut, handFired));
        // The device's notification words reach the delegate, never inside the command that caused them.
        emulator.setNotificationHandler ([this] (std::uint32_t bits) { device->userDcpReceived (bits); });
        face->initialise();
        ASSERT_TRUE (device->isMounted());
        device->addListener (listener);
    }

    void TearDown() override
    {
        // The handler is cleared first, so no notification word reaches the device after it has
        // been released.
        emulator.setNotificationHandler (nullptr);
        if (device)
            device->removeListener (listener);
        device.reset();
        face->shutdown();
    }

    // Returns only whether the start was accepted. The transfer's outcome arrives later as a
    // listener event.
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
    // 2500 bytes in 1024-byte chunks gives 1024, 1024 and 2500 - 2048 = 452, which is three
    // chunks.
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
    // Other bits are set in the same notification word as the handshake bits.
    coProcessor.setExtraBits (0x00200008);
    ASSERT_TRUE (update (makeImage (1500, 2)));
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateSucceeded ESP32");
}

TEST_F (CoProcessorUpdateTest, AStalledTransferTimesOutAndTheNextStartIsAccepted)
{
    HandFiredTimer* timeOuts = nullptr;
    mountWithTimeOut (std::chrono::seconds (60), &timeOuts);
    ASSERT_NE (timeOuts, nullptr);
    // Never asked for a chunk, the transfer has no word still on its way when it times out.
    coProcessor.stallAfterChunks (0);
    ASSERT_TRUE (update (makeImage (3000, 3)));
    // Shot 0 is the time-out armed by this first start.
    timeOuts->fire (0);
    ASSERT_TRUE (listener.waitForEvents (1));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateFailed ESP32, Firmware update timed out.");

    coProcessor.stallAfterChunks (std::nullopt);
    const auto image = makeImage (3000, 4);
    ASSERT_TRUE (update (image));
    ASSERT_TRUE (listener.waitForEvents (2));
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateSucceeded ESP32");
    EXPECT_EQ (coProcessor.status().lastImage, asBytes (image));

    // The first transfer's time-out, once more and late, must not fail the second.
    timeOuts->fire (0);
    // An empty task, waited on, acts as a barrier: any event the late time-out queued has been
    // delivered by now.
    device->getTaskSequencer().push ([] {}).wait();
    EXPECT_EQ (listener.events().size(), 2u) << "a late time-out of the first transfer must not fail the second";
    // Two starts, each arming one 60-second shot, with no extra arming per chunk.
    EXPECT_EQ (timeOuts->delays(), (std::vector<utils::Seconds> { std::chrono::seconds (60), std::chrono::seconds (60) }))
        << "each start arms the whole transfer's time-out once";
}

TEST_F (CoProcessorUpdateTest, TheProductTimerFailsAStalledTransferOnItsOwn)
{
    const utils::Seconds timeOut = std::chrono::milliseconds (50);
    mountWithTimeOut (timeOut);
    coProcessor.stallAfterChunks (0);
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE (update (makeImage (3000, 5)));
    ASSERT_TRUE (listener.waitForEvents (1));
    // The failure must not come before the real timer's 50 ms have passed.
    EXPECT_GE (std::chrono::steady_clock::now() - started, timeOut) << "timed out before its time";
    EXPECT_EQ (lastEvent(), "onFirmwareUpdateFailed ESP32, Firmware update timed out.");

    // A failed transfer leaves the next start free.
    coProcessor.stallAfterChunks (std::nullopt);
    ASSERT_TRUE (update (makeImage (10, 6)));
}

TEST_F (CoProcessorUpdateTest, AStartWhileSendingSendsNothingAndLeavesTheRunningTransferAlone)
{
    mountWithTimeOut (std::chrono::seconds (60));
    // After one chunk the co-processor stops asking. The 2100-byte image needs three chunks, so
    // the transfer stays in progress.
    coProcessor.stallAfterChunks (1);
    const auto first = makeImage (2100, 5);
    ASSERT_TRUE (update (first));

    EXPECT_EQ (errorText (update (makeImage (10, 6))), "Invoked update while already sending firmware");
    // A starts count of 1 shows the rejected second start sent nothing to the co-processor.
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
    // A 1024-byte image is a single chunk, after which the co-processor asks for one more.
    coProcessor.askBeyondTheEnd (true);
    ASSERT_TRUE (update (makeImage (1024, 8)));
    ASSERT_TRUE (listener.waitForEvents (2));
    EXPECT_EQ (lastEvent(),
               "onFirmwareUpdateFailed ESP32, Received next block dcp notification after the whole image was sent");
    // Only the one real chunk was received, and the co-processor counted no protocol error.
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
    const utils::Seconds timeOut = std::chrono::seconds (60);
    const std::string timedOut = "onFirmwareUpdateFailed ESP32, Firmware update timed out.";
    const std::string succeeded = "onFirmwareUpdateSucceeded ESP32";

    // When the first transfer's time-out is taken: its lock may go to it at any of these points.
    enum class Moment
    {
        beforeTheFirstFinished,
        betweenTheFirstFinishedAndTheSecondStart,
        afterTheSecondStart
    };
    struct Case
    {
        const char* name;
        Moment moment;
        std::vector<std::string> events;
    };
    for (const auto& c : std::vector<Case> {
             // Before its end it fails the first transfer, whose finished then comes out of turn.
             { "before the first transfer's finished",
               Moment::beforeTheFirstFinished,
               { timedOut, "onFirmwareUpdateFailed ESP32, Received finished notification in invalid state",
                 succeeded } },
             { "between the first transfer's finished and the second start",
               Moment::betweenTheFirstFinishedAndTheSecondStart,
               { succeeded, succeeded } },
             { "after the second start", Moment::afterTheSecondStart, { succeeded, succeeded } } })
    {
        SCOPED_TRACE (c.name);
        Emulator emulator { Emulator::Options { Model::One, 5, 1024 } };
        kalmora::emulator::coprocessor::CoProcessor coProcessor { emulator };
        const auto face = std::make_shared<TestFace> (emulator);
        face->initialise();
        EventSink sink;
        testsupport::RecordingDeviceListener listener;
        sink.addListener (listener);
        auto timer = std::make_unique<HandFiredTimer>();
        auto& timeOuts = *timer;
        // The updater is built directly on the face, with its events broadcast through the sink.
        apx::Esp32FirmwareUpdater updater (*face, ada::ChangeBroadcaster (&sink), timeOut, std::move (timer));

        // The updater lives on the device's task thread, as in the product; the handshake words are
        // handed over by this test, as the platform would, and the time-out is fired from this thread,
        // as from the updater's own.
        const auto onDeviceThread = [&] (auto step) { return sink.getTaskSequencer().push (step).get(); };
        const auto hand = [&] (N notification) { onDeviceThread ([&] { updater.apxDfuReceived (word (notification)); }); };
        // Fires shot 0 only at the moment this case names, so each case times out the first
        // transfer exactly once.
        const auto timeOutOfTheFirstAt = [&] (Moment moment)
        {
            if (moment == c.moment)
                timeOuts.fire (0);
        };

        // A 100-byte image fits in one chunk, so one nextBlock and then finished complete each
        // transfer.
        const auto firstImage = makeImage (100, 1);
        const auto secondImage = makeImage (100, 2);
        ASSERT_TRUE (onDeviceThread ([&] { return updater.startUpdate (firstImage); }));
        hand (N::nextBlock);
        timeOutOfTheFirstAt (Moment::beforeTheFirstFinished);
        hand (N::finished);
        timeOutOfTheFirstAt (Moment::betweenTheFirstFinishedAndTheSecondStart);
        const auto second = onDeviceThread ([&] { return updater.startUpdate (secondImage); });
        ASSERT_TRUE (second) << errorText (second);
        timeOutOfTheFirstAt (Moment::afterTheSecondStart);
        hand (N::nextBlock);
        hand (N::finished);

        // The events were queued on the device's thread before this.
        onDeviceThread ([] {});
        std::vector<std::string> events;
        for (const auto& event : listener.events())
            events.push_back (event.callback + " " + event.arguments);
        EXPECT_EQ (events, c.events);
        // Whatever the moment, the updater ends idle and the second image is the one the
        // co-processor kept.
        EXPECT_EQ (updater.getState(), State::idle);
        EXPECT_EQ (coProcessor.status().lastImage, asBytes (secondImage));
        // Two starts, so two shots were armed, each with the whole transfer's time-out.
        EXPECT_EQ (timeOuts.delays(), (std::vector<utils::Seconds> { timeOut, timeOut }));
        sink.removeListener (listener);
    }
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
        // The error is wrapped in a failed Result so that description can give its text.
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
        // To reach sending the machine starts with a 2048-byte image, so a nextBlock sends a
        // 1024-byte chunk. To reach failed, an error notification follows the start.
        if (row.start != State::idle)
        {
            ASSERT_TRUE (machine.startUpdate (makeImage (2048, 0)));
        }
        if (row.start == State::failed)
            machine.processDcpReceived (N::error);
        // The log is cleared so that only the output of the row's own notification is compared.
        delegate.log.clear();

        machine.processDcpReceived (row.notification);
        EXPECT_EQ (delegate.log, std::vector<std::string> { row.reported });
        EXPECT_EQ (machine.getState(), row.end);
    }
}

TEST (Esp32FirmwareUpdater, FindsTheHandshakeBitInPriorityOrder)
{
    using N = apx::DfuNotification;
    // 0xE0000000 reads as error. Dropping its top bit (0x60000000) reads as finished, and
    // 0x20000001 reads as nextBlock. None of bits 0 to 28 match anything, so the order of
    // precedence is error, then finished, then nextBlock.
    EXPECT_EQ (apx::findDfuNotification (0xE0000000), N::error);
    EXPECT_EQ (apx::findDfuNotification (0x60000000), N::finished);
    EXPECT_EQ (apx::findDfuNotification (0x20000001), N::nextBlock);
    EXPECT_EQ (apx::findDfuNotification (0x1FFFFFFF), std::nullopt);
}

} // namespace
