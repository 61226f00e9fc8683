/*
 * Tests that AutoUpdater is a thin layer over the process-wide update framework.
 * RecordingFramework is installed in place of that framework for each test and writes down every
 * call by name, in order. Each test then checks exactly which framework calls one AutoUpdater
 * operation makes. The flag for automatic checks lives in the framework, not in the updater.
 */
#include <updater/AutoUpdater.h>
#include <updater/UpdateFramework.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr auto feedAddress = "https://releases.example.invalid/com.example.app/kalmora-zez.release.mac.xml";
constexpr auto publicKey = "-----BEGIN PUBLIC KEY-----\nnot a key\n-----END PUBLIC KEY-----\n";

/** Writes down every call it gets, in order; its automatic-check flag is a plain field. */
class RecordingFramework : public autoUpdate::UpdateFramework
{
public:
    // Every call, as text, in the order it arrived. Tests clear it to look at one operation alone.
    std::vector<std::string> calls;
    bool automaticChecks = false;

    void setFeedUrl (const juce::URL& feed) override
    {
        calls.push_back ("setFeedUrl " + feed.toString (false).toStdString());
    }

    void resetUpdateCycle() override { calls.push_back ("resetUpdateCycle"); }
    void checkForUpdatesInBackground() override { calls.push_back ("checkForUpdatesInBackground"); }
    void checkForUpdates() override { calls.push_back ("checkForUpdates"); }
    void bringWindowsToFront() override { calls.push_back ("bringWindowsToFront"); }

    bool automaticallyChecksForUpdates() const override { return automaticChecks; }

    void setAutomaticallyChecksForUpdates (bool enabled) override
    {
        calls.push_back (std::string ("setAutomaticallyChecksForUpdates ") + (enabled ? "true" : "false"));
        automaticChecks = enabled;
    }
};

/** The recording framework stands in for the process-wide one while a test runs. */
struct AutoUpdaterTest : public ::testing::Test
{
    // Puts back the framework that was installed before, so later tests see the original.
    ~AutoUpdaterTest() override { autoUpdate::installUpdateFramework (previous); }

    RecordingFramework framework;
    // Initialised after `framework`, so its address is valid when installed.
    // installUpdateFramework returns the framework it replaced.
    autoUpdate::UpdateFramework* const previous = autoUpdate::installUpdateFramework (&framework);
};

// Construction makes exactly two calls: first the feed URL, then the reset of the update cycle.
TEST_F (AutoUpdaterTest, ConstructionSetsTheFeedThenRestartsTheCycleAndNothingElse)
{
    const autoUpdate::AutoUpdater updater ({ feedAddress, publicKey });

    EXPECT_THAT (framework.calls, ElementsAre (std::string ("setFeedUrl ") + feedAddress, "resetUpdateCycle"));
}

// A background check is one call. The interactive check also brings the framework's windows to the
// front, after the check.
TEST_F (AutoUpdaterTest, EachCheckIsOneFrameworkCheckAndTheInteractiveOneRaisesItsWindows)
{
    autoUpdate::AutoUpdater updater ({ feedAddress, publicKey });

    framework.calls.clear();
    updater.checkForUpdatesInBackground();
    EXPECT_THAT (framework.calls, ElementsAre ("checkForUpdatesInBackground"));

    framework.calls.clear();
    updater.checkForUpdates();
    EXPECT_THAT (framework.calls, ElementsAre ("checkForUpdates", "bringWindowsToFront"));
}

// isAutoUpdateEnabled reads the framework's flag at each call, with no copy kept in the updater.
// Setting the flag goes through the framework too.
TEST_F (AutoUpdaterTest, TheAutomaticCheckFlagIsTheFrameworks)
{
    autoUpdate::AutoUpdater updater ({ feedAddress, publicKey });

    framework.automaticChecks = true;
    EXPECT_TRUE (updater.isAutoUpdateEnabled());
    framework.automaticChecks = false;
    EXPECT_FALSE (updater.isAutoUpdateEnabled());

    framework.calls.clear();
    updater.setAutoUpdateEnabled (true);
    EXPECT_THAT (framework.calls, ElementsAre ("setAutomaticallyChecksForUpdates true"));
    EXPECT_TRUE (updater.isAutoUpdateEnabled());
}

// Changing the feed makes one call and does not reset the update cycle.
TEST_F (AutoUpdaterTest, SetFeedUrlOnlyPointsTheFrameworkElsewhere)
{
    autoUpdate::AutoUpdater updater ({ feedAddress, publicKey });
    framework.calls.clear();

    updater.setFeedUrl ("https://mirror.example.invalid/feed.xml");

    EXPECT_THAT (framework.calls, ElementsAre ("setFeedUrl https://mirror.example.invalid/feed.xml"));
}

// Destroying the updater makes no framework calls.
TEST_F (AutoUpdaterTest, DestructionLeavesTheFrameworkAlone)
{
    {
        const autoUpdate::AutoUpdater updater ({ feedAddress, publicKey });
        framework.calls.clear();
    }

    EXPECT_THAT (framework.calls, IsEmpty());
}

} // namespace
