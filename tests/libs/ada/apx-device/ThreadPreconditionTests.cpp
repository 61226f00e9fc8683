// The control-protocol device reports the thread rules it is used against.
#include "TestSupport.h"

#include <ada/apx-device/ApxDevice.h>
#include <ada/apx-device/ApxDeviceStrategy.h>
#include <ada/apx-device/ApxDeviceStrategyFactory.h>
#include <testsupport/Failures.h>
#include <utils/Debug.h>

#include <gtest/gtest.h>

using apxtest::TestFace;
using kalmora::emulator::Emulator;
using kalmora::emulator::Model;
using testsupport::failuresDuring;
using testsupport::isOneFailureSaying;

namespace
{

// Gives each device a plain base strategy bound to the device's broadcaster, so the tests exercise
// only the device's own thread checks.
class PlainFactory : public ada::ApxDeviceStrategyFactory
{
public:
    std::unique_ptr<ada::ApxDeviceStrategy>
    makeDeviceStrategy (Pal::Device&, const ada::ApxDevice::ChangeBroadcaster& broadcaster) override
    {
        return std::make_unique<ada::ApxDeviceStrategy> (broadcaster);
    }
};

class ApxDeviceThreadRules : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test here expects a reported failure, so builds without assertions skip them
        // instead of failing.
        if (! KALMORA_ASSERTIONS)
            GTEST_SKIP() << "assertions are off in this build";
    }

    void TearDown() override
    {
        // The first test moves the device out, so this reset may act on an empty pointer, which
        // does nothing; the device goes before the face shuts down.
        device.reset();
        face->shutdown();
    }

    Emulator emulator { Emulator::Options { Model::Two, 4711, 1024 } };
    std::shared_ptr<TestFace> face = std::make_shared<TestFace> (emulator);
    // The face is the device's delegate; no mount happens until a test calls initialise on the
    // face.
    std::shared_ptr<ada::ApxDevice> device = std::make_shared<ada::ApxDevice> (face, std::make_unique<PlainFactory>());
};

TEST_F (ApxDeviceThreadRules, ReleasingTheDeviceOnItsOwnTaskThreadIsReported)
{
    const auto failures = failuresDuring (
        [this]
        {
            // The sequencer reference is taken before the capture below moves the device pointer
            // out and leaves the member empty.
            auto& sequencer = device->getTaskSequencer();
            // The task holds the last owner, so the device is destroyed from inside its own task
            // thread; wait blocks until that task has run.
            sequencer.push ([last = std::move (device)]() mutable { last.reset(); }).wait();
        });

    EXPECT_TRUE (isOneFailureSaying (failures, "released off its own task thread"))
        << ::testing::PrintToString (failures);
}

TEST_F (ApxDeviceThreadRules, MountingOnTheTaskThreadIsReportedAndStillMounts)
{
    face->initialise();
    // mount is called from a task already running on the device's task thread, the thread it
    // otherwise waits for.
    const auto failures =
        failuresDuring ([this] { device->getTaskSequencer().push ([this] { device->mount(); }).wait(); });

    EXPECT_TRUE (isOneFailureSaying (failures, "mount() waits for the task thread"))
        << ::testing::PrintToString (failures);
    // The report does not stop the mount: the device still ends up mounted.
    EXPECT_TRUE (device->isMounted());
}

TEST_F (ApxDeviceThreadRules, AStrategyOperationOffTheTaskThreadIsReported)
{
    face->initialise();
    // Called straight from the test's thread, not through the sequencer, so the strategy operation
    // runs off the task thread.
    const auto failures = failuresDuring ([this] { (void)device->getProductName(); });

    EXPECT_TRUE (isOneFailureSaying (failures, "only on the device's task thread"))
        << ::testing::PrintToString (failures);

    // Through the task thread, as the device handle calls it, nothing is reported.
    EXPECT_TRUE (
        failuresDuring ([this] { device->getTaskSequencer().push ([this] { (void)device->getProductName(); }).wait(); })
            .empty());
}

} // namespace
