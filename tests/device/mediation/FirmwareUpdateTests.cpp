// The firmware update sequence over a fake Kalmora Two, its waits on a clock the tests move.
#include "MediatorFixture.h"

#include <testsupport/LogCapture.h>
#include <testsupport/RecordingModelListener.h>
#include <testsupport/SteppedClock.h>

#include <BinaryData.h>

#include <cstring>

namespace
{

using namespace mediationtest;
using namespace std::chrono_literals;

// The log text written when an update times out; tests count log lines that contain it.
const char* const timedOutLine = "did not come back from its update";

// Each test's update waits run on a SteppedClock, so time passes only when a test calls advance.
class FirmwareUpdateTest : public MediatorTest
{
protected:
    // By default the time-out is 60 s and the image is written 5 ms after the update starts.
    FirmwareUpdateTest() { restart ({ .updateTimeout = 60s, .firmwareWriteDelay = 5ms }); }

    /** A new model and mediator, whose update waits run on the test's clock. */
    void restart (kalmora::DeviceUpdateTiming timing, kalmora::FirmwareImageSource images = testFirmwareImage)
    {
        // The timer maker comes from the test clock, so the mediator's waits fire only when the
        // clock is stepped.
        timing.makeTimer = clock.timerMaker();
        model = kalmora::Model();
        mediator = std::make_unique<kalmora::DeviceMediator> (timing, images);
        mediator->setModel (model);
    }

    /** Lets what was posted run (an update starts its waits there), then moves the clock on. */
    void advance (std::chrono::milliseconds by)
    {
        // The loop is drained first, because the update starts its timers from posted tasks;
        // stepping the clock before they exist would move time past nothing.
        drainMessageLoop();
        clock.advance (by);
    }

    static std::shared_ptr<FakeDevice> kalmoraTwo (const std::string& firmwareVersion)
    {
        auto device = std::make_shared<FakeDevice>();
        configure (*device,
                   [&] (FakeDevice::State& s)
                   {
                       s.productId = ada::kalmoraTwoProductId;
                       s.firmwareVersion = firmwareVersion;
                   });
        return device;
    }

    // The number of times the fake has been reset, read from its state.
    static int resets (FakeDevice& device)
    {
        return device.withState ([] (FakeDevice::State& s) { return s.resetCount; });
    }

    // Counts every image write the fake has recorded, whether made before or after the last mark.
    static int writesOfImage (const std::shared_ptr<FakeDevice>& device)
    {
        const auto all = device->recordedCalls();
        return static_cast<int> (
            std::ranges::count (all, std::string ("updateFirmwareSegment"), &FakeDeviceCall::operation));
    }

    testsupport::SteppedClock clock;
};

TEST_F (FirmwareUpdateTest, TheSequenceRunsInOrderForEachFirmwareVersion)
{
    struct Case
    {
        const char* version;
        bool factoryResetAsked;
        std::vector<std::string> expected;
    };

    // Versions below 1755.0 get restoreFactoryDefaults before the image write. Other versions get
    // the write alone, 1800.3 included, except 1769.0, which gets no write. An explicit factory
    // reset adds the restore even without a write.
    const std::vector<Case> cases {
        { "1754.9",
          false,
          { "setMsdMode", "getFirmwareVersion", "restoreFactoryDefaults", "updateFirmwareSegment", "reset" } },
        { "1755.0", false, { "setMsdMode", "getFirmwareVersion", "updateFirmwareSegment", "reset" } },
        { "1800.3", false, { "setMsdMode", "getFirmwareVersion", "updateFirmwareSegment", "reset" } },
        { "1769.0", false, { "setMsdMode", "getFirmwareVersion", "reset" } },
        { "1769.0", true, { "setMsdMode", "getFirmwareVersion", "restoreFactoryDefaults", "reset" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.version) + (c.factoryResetAsked ? " with a factory reset asked" : ""));
        restart ({ .updateTimeout = 60s, .firmwareWriteDelay = 5ms });
        fake = kalmoraTwo (c.version);
        connect();
        mark();

        if (c.factoryResetAsked)
            model.restoreFactoryDefaults();
        else
            model.updateDevice();

        // 5 ms is the write delay, so the delayed write comes due with this step.
        advance (5ms);
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return resets (*fake) == 1; }, "the device is reset"));
        fake->waitUntilIdle();
        EXPECT_EQ (names (calls()), c.expected);

        const auto& all = calls();
        // When a write was made, it must target the App_Upgrade segment with bytes identical to
        // the test image for the Kalmora Two.
        const auto write = std::ranges::find (all, std::string ("updateFirmwareSegment"), &FakeDeviceCall::operation);
        if (write != all.end())
        {
            const auto [segment, image] = write->argumentsAs<ada::FirmwareSegment, std::vector<std::byte>>();
            EXPECT_EQ (segment.name, "App_Upgrade");
            const auto expected = testFirmwareImage (kalmora::deviceConstants::kalmoraTwo);
            ASSERT_EQ (image.size(), expected.getSize());
            EXPECT_EQ (std::memcmp (image.data(), expected.getData(), image.size()), 0);
        }
    }
}

TEST_F (FirmwareUpdateTest, TheTimeOutCountsFromTheStartAndClearsTheFlag)
{
    // The write is still to come when the time-out clears the flag.
    restart ({ .updateTimeout = 10ms, .firmwareWriteDelay = 200ms });
    fake = kalmoraTwo ("1755.0");
    connect();
    const testsupport::LogCapture log;

    model.updateDevice();
    ASSERT_TRUE (model.isDeviceUpdateInProgress());

    // At 9 ms the update is still in progress and nothing has been logged.
    advance (9ms);
    drainMessageLoop();
    EXPECT_TRUE (model.isDeviceUpdateInProgress()) << "a millisecond short of the time-out";
    EXPECT_TRUE (log.linesContaining (timedOutLine).empty());

    // At 10 ms the flag clears and one time-out line is logged, but no image has been written yet.
    advance (1ms);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return ! model.isDeviceUpdateInProgress(); },
                                                   "the update flag is cleared"));
    EXPECT_EQ (writesOfImage (fake), 0);
    EXPECT_EQ (log.linesContaining (timedOutLine).size(), 1u);

    // The clock then reaches 200 ms, and the delayed write and the reset still happen after the
    // time-out.
    advance (190ms);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return resets (*fake) == 1; }, "the device is reset"));
    EXPECT_EQ (writesOfImage (fake), 1);
}

TEST_F (FirmwareUpdateTest, ADeviceBackInTimeEndsTheUpdateAndTheTimeOutNeverFires)
{
    restart ({ .updateTimeout = 100ms, .firmwareWriteDelay = 5ms });
    fake = kalmoraTwo ("1755.0");
    connect();
    const testsupport::LogCapture log;
    testsupport::RecordingModelListener listener (model);

    model.updateDevice();
    advance (5ms);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return resets (*fake) == 1; }, "the device is reset"));

    // It leaves and comes back updated.
    mediator->clearDevice();
    configure (*fake, [] (FakeDevice::State& s) { s.firmwareVersion = "1769.0"; });
    connect();
    EXPECT_FALSE (model.isDeviceUpdateInProgress());

    // Moving well past the 100 ms time-out shows that its timer was dropped: the end is announced
    // once and no time-out is logged.
    advance (300ms);
    drainMessageLoop();
    EXPECT_EQ (std::ranges::count (listener.calls, std::string ("modelDeviceUpdateEnded()")), 1);
    EXPECT_TRUE (log.linesContaining (timedOutLine).empty());
}

TEST_F (FirmwareUpdateTest, AnUpdateWithNoDeviceEndsOnceItsStartWasAnnounced)
{
    testsupport::RecordingModelListener listener (model);
    std::vector<bool> flagSeenByListeners;
    // Records the flag as each listener callback sees it, to check that the flag is set before the
    // start is announced and cleared before the end is.
    listener.onCall = [&] (const std::string&) { flagSeenByListeners.push_back (model.isDeviceUpdateInProgress()); };

    model.updateDevice();
    drainMessageLoop();

    EXPECT_FALSE (model.isDeviceUpdateInProgress());
    EXPECT_EQ (listener.calls, (std::vector<std::string> { "modelDeviceUpdateStarted()", "modelDeviceUpdateEnded()" }));
    EXPECT_EQ (flagSeenByListeners, (std::vector<bool> { true, false }));
}

TEST_F (FirmwareUpdateTest, TheDelayedWriteLeavesADeviceThatCameSinceAlone)
{
    // The write is due 50 ms after the start; the device is swapped before that.
    restart ({ .updateTimeout = 60s, .firmwareWriteDelay = 50ms });
    fake = kalmoraTwo ("1755.0");
    connect();
    model.updateDevice();

    // Before the write is due, the device leaves and another outdated one arrives.
    auto second = kalmoraTwo ("1755.0");
    mediator->clearDevice();
    connect (second);
    // Both devices are marked after the swap, so any write or reset that the first update's timer
    // makes on either of them shows up.
    mark (second);
    mark (fake);

    advance (250ms);
    drainMessageLoop();
    fake->waitUntilIdle();
    second->waitUntilIdle();

    EXPECT_EQ (names (writes (second)), std::vector<std::string> {});
    EXPECT_EQ (resets (*second), 0);
    EXPECT_EQ (names (writes (fake)), std::vector<std::string> {});
    EXPECT_EQ (resets (*fake), 0);
}

const char* const noImageLine = "no firmware image in this build";

TEST_F (FirmwareUpdateTest, WithoutAnImageNoUpdateIsOfferedStartedOrWritten)
{
    struct Case
    {
        const char* name;
        const char* version;
        bool inMassStorageMode;
    };

    // Without an image, neither an outdated device nor one in mass-storage mode should prompt for
    // an update.
    const Case cases[] { { "outdated", "1755.0", false }, { "in mass-storage mode", "1769.0", true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restart ({ .updateTimeout = 60s, .firmwareWriteDelay = 5ms }, noFirmwareImage);
        const testsupport::LogCapture log;
        fake = kalmoraTwo (c.version);
        configure (*fake, [&] (FakeDevice::State& s) { s.msdMode = c.inMassStorageMode; });
        connect();

        EXPECT_EQ (model.isDeviceInMsdMode(), c.inMassStorageMode);
        EXPECT_TRUE (model.deviceSpecificationKnown()) << "the device is shown, not the update prompt";
        EXPECT_FALSE (model.deviceNeedsUpdate());
        EXPECT_FALSE (model.deviceFirmwareNeedsUpdate());
        mark();

        model.updateDevice();
        advance (50ms);
        drainMessageLoop();
        fake->waitUntilIdle();

        EXPECT_FALSE (model.isDeviceUpdateInProgress());
        // updateDevice makes no device call and no reset, and the missing image is logged.
        EXPECT_EQ (names (calls()), std::vector<std::string> {});
        EXPECT_EQ (resets (*fake), 0);
        EXPECT_FALSE (log.linesContaining (noImageLine).empty());
    }
}

TEST_F (FirmwareUpdateTest, TheMissingImageIsLoggedOnceWhateverComes)
{
    restart ({ .updateTimeout = 60s, .firmwareWriteDelay = 5ms }, noFirmwareImage);
    const testsupport::LogCapture log;
    fake = kalmoraTwo ("1755.0");

    connect();
    mediator->clearDevice();
    // The same device connects twice, yet the missing image is logged only once.
    connect();

    EXPECT_EQ (log.linesContaining (noImageLine).size(), 1u);
}

TEST_F (FirmwareUpdateTest, AFactoryResetWithoutAnImageErasesAndResetsButWritesNothing)
{
    restart ({ .updateTimeout = 60s, .firmwareWriteDelay = 5ms }, noFirmwareImage);
    fake = kalmoraTwo ("1755.0");
    connect();
    mark();

    model.restoreFactoryDefaults();
    advance (5ms);

    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return resets (*fake) == 1; }, "the device is reset"));
    fake->waitUntilIdle();
    // The device is erased and reset, but no segment is written because there is no image to
    // write.
    EXPECT_EQ (names (calls()),
               (std::vector<std::string> { "setMsdMode", "getFirmwareVersion", "restoreFactoryDefaults", "reset" }));
}

TEST_F (FirmwareUpdateTest, AFirmwareThatCouldNotBeReadIsNotOutdated)
{
    // A failed read of either the version or the encryption flag makes the firmware count as
    // unknown rather than outdated.
    for (const char* failing : { "getFirmwareVersion", "getFirmwareIsEncrypted" })
    {
        SCOPED_TRACE (failing);
        restart ({ .updateTimeout = 60s, .firmwareWriteDelay = 5ms });
        const testsupport::LogCapture log;
        fake = kalmoraTwo ("1755.0");
        fake->failOperation (failing, ada::Error (ada::Exception ("read failed")));

        connect();

        EXPECT_FALSE (model.deviceNeedsUpdate());
        EXPECT_TRUE (model.deviceSpecificationKnown()) << "the device is shown, not the update prompt";
        EXPECT_EQ (log.linesContaining ("could not be read").size(), 1u);

        // Even when an update is asked for, nothing is written over a firmware nobody knows.
        mark();
        model.updateDevice();
        advance (5ms);
        // An update still resets the device but writes no image over a firmware whose version
        // could not be read.
        ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return resets (*fake) == 1; }, "the device is reset"));
        fake->waitUntilIdle();
        EXPECT_EQ (writesOfImage (fake), 0);
    }
}

TEST (FirmwareImages, AreTheModelsOwnOrNoneAtAll)
{
    const auto one = kalmora::getBinaryFirmwareDataForDeviceType (kalmora::deviceConstants::kalmoraOne);
    const auto two = kalmora::getBinaryFirmwareDataForDeviceType (kalmora::deviceConstants::kalmoraTwo);
    // Device type 2 has no image, so it gets an empty block.
    EXPECT_EQ (
        kalmora::getBinaryFirmwareDataForDeviceType (static_cast<kalmora::deviceConstants::DeviceType> (2)).getSize(),
        0u);

    // When this build flag is set, embedded data is present, but neither model's accessor returns
    // it.
    if (KALMORA_FIRMWARE_PLACEHOLDERS)
    {
        // Stand-ins are embedded, but they are no image of any model.
        ASSERT_GT (BinaryData::km1firmware_binSize, 0);
        EXPECT_EQ (one.getSize(), 0u);
        EXPECT_EQ (two.getSize(), 0u);
        return;
    }

    // Otherwise each model has an image of a fixed size, and the Kalmora One image matches the
    // embedded bytes exactly.
    EXPECT_EQ (one.getSize(), 166400u);
    EXPECT_EQ (two.getSize(), 215296u);
    EXPECT_EQ (one,
               juce::MemoryBlock (BinaryData::km1firmware_bin, static_cast<std::size_t> (BinaryData::km1firmware_binSize)));
}

} // namespace
