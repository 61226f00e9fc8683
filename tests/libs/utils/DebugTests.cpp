#include <utils/ApplicationInstallerMutex.h>
#include <utils/Debug.h>

#include <gtest/gtest.h>

#include <csignal>

namespace
{

TEST (DebugDeathTest, TrapsOnlyWhenTheAssertionFails)
{
    utils::assertTrue (true);
    utils::assertFalse (false);

    EXPECT_EXIT (utils::assertTrue (false), ::testing::KilledBySignal (SIGTRAP), "");
    EXPECT_EXIT (utils::assertFalse (true), ::testing::KilledBySignal (SIGTRAP), "");
    EXPECT_EXIT (utils::debugBreak(), ::testing::KilledBySignal (SIGTRAP), "");
}

TEST (ApplicationInstallerMutex, CreatesNoSystemWideObject)
{
    // A second holder of the same name must not be refused or interfere.
    const utils::ApplicationInstallerMutex first ("Kalmora Zez");
    const utils::ApplicationInstallerMutex second ("Kalmora Zez");
}

} // namespace
