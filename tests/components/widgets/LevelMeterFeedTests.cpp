// The feed that moves a meter from the model's levels: a change is drawn at once, the timer runs only
// while something can still move, and levels that stand still cost nothing.
#include <widgets/LevelMeterFeed.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include "MeterDecibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

namespace
{

using kalmora::LevelMeter;
using kalmora::LevelMeterFeed;
using kalmora::MixerChannelRole;

using metertest::decibelsOf;
using metertest::levelOf;

/** A Kalmora Two's host meter fed from the model, on a millisecond counter the test moves. */
class LevelMeterFeedTest : public testsupport::UiTest
{
protected:
    LevelMeterFeedTest()
    {
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        connectKalmoraTwo();
        parent.setBounds (0, 0, 300, 200);
        parent.addAndMakeVisible (meter);
        meter.setBounds (10, 20, 20, 100);
    }

    void setHost (float decibels) { model.setMeterLevels (MixerChannelRole::host, { levelOf (decibels) }); }
    float shown() const { return decibelsOf (meter.getMeter (0).getEnvelope()); }

    std::uint32_t now = 100'000;
    juce::Component parent;
    LevelMeter meter { [this] { return now; } };
    LevelMeterFeed feed { model, MixerChannelRole::host, meter };
};

TEST_F (LevelMeterFeedTest, AChangeIsDrawnAtOnceAndStandingLevelsStopTheTimer)
{
    setHost (-6.0f);
    EXPECT_NEAR (shown(), -60.0f, 1e-3f) << "not started: the meter hears nothing";
    EXPECT_FALSE (feed.isTicking());

    feed.start();
    EXPECT_NEAR (shown(), -6.0f, 1e-3f) << "a start pushes what the model holds";
    EXPECT_TRUE (feed.isTicking());

    // Nothing changed and the bar stands at the level: the timer has nothing to do.
    now += 16;
    feed.tick();
    EXPECT_FALSE (feed.isTicking());

    // A change while the timer stands is drawn in the same call, and the timer runs again.
    now += 500;
    setHost (-3.0f);
    EXPECT_NEAR (shown(), -3.0f, 1e-3f);
    EXPECT_TRUE (feed.isTicking());
}

TEST_F (LevelMeterFeedTest, AfterTheLastChangeTheTimerRunsUntilTheBarHasFallenToTheBottom)
{
    feed.start();
    setHost (0.0f);
    now += 16;
    feed.tick();

    // The unit falls silent: its level stands still from now on, and the bar falls in 1500 ms.
    model.setMeterLevels (MixerChannelRole::host, { utils::Level (0.0f) });
    for (const auto& [atMs, decibels] : { std::pair { 500, -20.0f }, { 1000, -40.0f }, { 1400, -56.0f } })
    {
        now = 100'016 + static_cast<std::uint32_t> (atMs);
        feed.tick();
        EXPECT_TRUE (feed.isTicking()) << "at " << atMs << " ms";
        EXPECT_NEAR (shown(), decibels, 0.01f) << "at " << atMs << " ms";
    }

    now = 100'016 + 1'600;
    feed.tick();
    EXPECT_EQ (meter.getMeter (0).getDrawnExtent(), 0);
    EXPECT_FALSE (feed.isTicking()) << "a silent meter at the bottom needs no timer";
}

TEST_F (LevelMeterFeedTest, AStoppedFeedLeavesTheMeterAsItIs)
{
    feed.start();
    setHost (-10.0f);
    feed.tick();
    feed.stop();
    EXPECT_FALSE (feed.isTicking());

    setHost (0.0f);
    feed.tick();
    EXPECT_NEAR (shown(), -10.0f, 1e-3f);
    EXPECT_FALSE (feed.isTicking());
}

} // namespace
