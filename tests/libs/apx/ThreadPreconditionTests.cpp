/*
 * Checks that AppSpace, in builds with assertions on, reports exactly one failure when read from a
 * thread other than the one that created it, and none when read on the creating thread.
 */
#include <apx/AppSpace.h>
#include <testsupport/Failures.h>
#include <utils/Debug.h>

#include "TestDocuments.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

TEST (AppSpaceThreadRules, UseOffTheThreadThatMadeItIsReported)
{
    // The check relies on assertions, so without them there is nothing to observe.
    if (! KALMORA_ASSERTIONS)
        GTEST_SKIP() << "assertions are off in this build";

    apx::test::EmulatedDevice device;
    apx::AppSpace space (device.proxy, apx::test::parseDocument (apx::test::testDocumentJson()));

    const auto readVersion = [&space] { (void)space.get<int> ("version", apx::appspace::indexOfFirstElement); };
    const auto failures = testsupport::failuresDuring ([&] { std::thread (readVersion).join(); });

    EXPECT_TRUE (testsupport::isOneFailureSaying (failures, "only on the thread that made it"))
        << ::testing::PrintToString (failures);
    EXPECT_TRUE (testsupport::failuresDuring (readVersion).empty());
}

} // namespace
