/*
 * Checks how the fourth generation's FactoryTest turns raw hardware readings into user-interface
 * events. A button counter gives one ButtonClicked per step it rose, capped at
 * maximumClicksPerChange. Knob readings arrive as juce::var objects and become position or angle
 * events. readKnobPositionChange and readKnobAngleChange parse one reading on their own.
 * FactoryTest keeps a last count per button and a last value per knob between calls, and answers
 * an event only when that value changed.
 */
#include <ada/other-family/FactoryTest.h>

#include <gtest/gtest.h>

#include <limits>

namespace
{

using ada::ardentis4thGen::FactoryTest;

// Builds the object-shaped var the knob readers take. The var holds a reference to the
// DynamicObject, so nothing here deletes it.
juce::var reading (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

TEST (FactoryTestTest, ButtonCountersReportOneClickPerCountUpwardsOnly)
{
    struct Step
    {
        int count;
        std::size_t clicks;
    };
    // Up by two, back to zero (nothing, remembered count kept), up again only past the old count.
    const Step steps[] = { { 3, 3 }, { 5, 2 }, { 0, 0 }, { 4, 0 }, { 5, 0 }, { 6, 1 } };

    FactoryTest test;
    const ada::ButtonId button { 2 };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.count);
        const auto events = test.updateButtonClickCount (button, step.count);
        ASSERT_EQ (events.size(), step.clicks);
        for (const auto& event : events)
            EXPECT_EQ (event, ada::HardwareUserInterfaceEvent (ada::ButtonClicked { button }));
    }
    // Another button has its own count.
    EXPECT_EQ (test.updateButtonClickCount (ada::ButtonId { 3 }, 1).size(), 1u);
}

TEST (FactoryTestTest, ACounterFarAheadReportsABoundedNumberOfClicksAndIsRemembered)
{
    FactoryTest test;
    const ada::ButtonId button { 0 };
    // The first reading is 60000 steps ahead and gives only the cap, yet 60000 is still
    // remembered, so 60001 gives exactly 1. A jump to INT_MAX again gives only the cap.
    EXPECT_EQ (test.updateButtonClickCount (button, 60000).size(),
               static_cast<std::size_t> (FactoryTest::maximumClicksPerChange));
    EXPECT_EQ (test.updateButtonClickCount (button, 60001).size(), 1u);
    EXPECT_EQ (test.updateButtonClickCount (button, std::numeric_limits<int>::max()).size(),
               static_cast<std::size_t> (FactoryTest::maximumClicksPerChange));
}

TEST (FactoryTestTest, KnobReadingsReportOnlyWhatChanged)
{
    FactoryTest test;
    // Position events span 0 to 4095. Repeating a reading gives nothing, while another knob or a
    // wiper one step away gives an event.
    const auto first = test.updateRotaryKnobPosition (reading ({ { "potId", 1 }, { "currentWiper", 2000 } }));
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (*first, (ada::BoundedRotaryKnobPositionChanged { ada::RotaryKnobId { 1 }, 0, 4095, 2000 }));
    EXPECT_FALSE (test.updateRotaryKnobPosition (reading ({ { "potId", 1 }, { "currentWiper", 2000 } })));
    EXPECT_TRUE (test.updateRotaryKnobPosition (reading ({ { "potId", 2 }, { "currentWiper", 2000 } })));
    EXPECT_TRUE (test.updateRotaryKnobPosition (reading ({ { "potId", 1 }, { "currentWiper", 2001 } })));

    // Missing properties read as 0.
    EXPECT_EQ (ada::ardentis4thGen::readKnobPositionChange (reading ({})),
               (ada::BoundedRotaryKnobPositionChanged { ada::RotaryKnobId { 0 }, 0, 4095, 0 }));
}

TEST (FactoryTestTest, ContinuousKnobsGiveRadiansWipersAndTheArcsDirection)
{
    using Direction = ada::ContinuousRotaryKnobAngleChanged::Direction;
    struct Case
    {
        int arcLength;
        Direction direction;
    };
    for (const auto& c :
         { Case { 5, Direction::positive }, Case { 0, Direction::none }, Case { -3, Direction::negative } })
    {
        SCOPED_TRACE (c.arcLength);
        // A polar of 180 degrees becomes π radians. The sign of arclength picks the direction,
        // with 0 as none.
        const auto event = ada::ardentis4thGen::readKnobAngleChange (reading (
            { { "potId", 4 }, { "polar", 180 }, { "wiper1", 10 }, { "wiper2", 20 }, { "arclength", c.arcLength } }));
        EXPECT_EQ (event.knob, ada::RotaryKnobId { 4 });
        EXPECT_FLOAT_EQ (event.angle, 3.1415927f);
        EXPECT_EQ (event.wiper1, 10);
        EXPECT_EQ (event.wiper2, 20);
        EXPECT_EQ (event.direction, c.direction);
    }

    FactoryTest test;
    // Only the angle is compared here, so a reading that changes just the wipers gives no event.
    EXPECT_TRUE (test.updateRotaryKnobAngle (reading ({ { "potId", 4 }, { "polar", 90 } })));
    // Same angle, other wipers: nothing new to tell.
    EXPECT_FALSE (test.updateRotaryKnobAngle (reading ({ { "potId", 4 }, { "polar", 90 }, { "wiper1", 7 } })));
    EXPECT_TRUE (test.updateRotaryKnobAngle (reading ({ { "potId", 4 }, { "polar", 91 } })));
}

} // namespace
