/*
 * Checks the AppSpace message observer, which receives one MessageEvent for each applied parameter
 * write or device message, and finishAutoGainIf, which ends a channel's auto gain run on demand.
 * The fixture installs an observer that appends every event to seen, so each test starts with an
 * empty record on a fresh Two.
 */
#include "AppSpaceTestSupport.h"

#include <gmock/gmock.h>

using namespace kalmora::emulator;
using namespace kalmora::emulator::appspace;
using namespace kalmora::emulator::appspace::test;

namespace
{

class MessageObserver : public testing::Test
{
protected:
    MessageObserver()
    {
        device.appSpace.setMessageObserver ([this] (const AppSpace::MessageEvent& event) { seen.push_back (event); });
    }

    Device device { Model::Two };
    std::vector<AppSpace::MessageEvent> seen;
};

TEST_F (MessageObserver, SeesAppliedParameterWritesWithTheStoredValue)
{
    // 99 is above the gain range, so the event reports the stored value 70 rather than the
    // requested one.
    device.parameterWrite (1, 99, message::preampGain);
    ASSERT_EQ (seen.size(), 1u);
    EXPECT_EQ (seen[0].message, message::preampGain);
    EXPECT_EQ (seen[0].member, "preampGainStage");
    EXPECT_EQ (seen[0].element, 1);
    EXPECT_EQ (seen[0].value, 70) << "the value as clamped into the member's range";

    device.parameterWrite (3, 1, message::phantomPower);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[1].element, 3) << "the bit of a bit field";
    EXPECT_EQ (seen[1].value, 1);
}

TEST_F (MessageObserver, SeesDirectAndFlashMessagesButNotIgnoredWrites)
{
    // Channel 9 is outside the Two's preamps, so the write is ignored and no event is raised.
    device.parameterWrite (9, 1, message::autoGain);
    EXPECT_TRUE (seen.empty()) << "a write naming no element was not applied";

    // A direct message reports its member but no element; the deferred flash message reports no
    // member.
    ASSERT_EQ (device.message (message::msd).result, result::ok);
    ASSERT_EQ (device.message (message::flashCtrlDeferred).result, result::ok);
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0].member, "enableMSD");
    EXPECT_FALSE (seen[0].element.has_value());
    EXPECT_EQ (seen[1].message, message::flashCtrlDeferred);
    EXPECT_TRUE (seen[1].member.empty());

    // An empty observer stops delivery, so the later message adds nothing.
    device.appSpace.setMessageObserver ({});
    device.message (message::msd);
    EXPECT_EQ (seen.size(), 2u);
}

TEST_F (MessageObserver, FinishingAutoGainOnlyWhileItRunsAndIsWanted)
{
    // finishAutoGainIf returns false when no run is active or when the predicate refuses, and in
    // that case the run keeps going. Otherwise it stores the gain and exit status, clears the
    // in-progress flag and raises one combined notification.
    EXPECT_FALSE (device.appSpace.finishAutoGainIf (0, 30, 0, [] { return true; })) << "not running";
    device.parameterWrite (0, 1, message::autoGain);
    EXPECT_FALSE (device.appSpace.finishAutoGainIf (0, 30, 0, [] { return false; }));
    EXPECT_EQ (device.appSpace.get ("autogainInProgress", { 0 }), 1);
    device.clearNotifications();

    EXPECT_TRUE (device.appSpace.finishAutoGainIf (0, 30, 2, [] { return true; }));
    EXPECT_EQ (device.appSpace.get ("preampGainStage", { 0 }), 30);
    EXPECT_EQ (device.appSpace.get ("autogainExitStatus", { 0 }), 2);
    EXPECT_EQ (device.appSpace.get ("autogainInProgress", { 0 }), 0);
    EXPECT_THAT (device.notifications(), testing::ElementsAre (notification::inputs | notification::autoGain));
}

} // namespace
