// The feed that moves a meter from the model's levels: a change is drawn at once, the ticks run only
// while something can still move, from the blanks of the meter's window, and levels that stand still
// cost nothing.
#include <widgets/LevelMeterFeed.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include "MeterDecibels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace
{

using kalmora::LevelMeter;
using kalmora::LevelMeterFeed;
using kalmora::MeterFrameSchedule;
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

/** Blanks at a display's rate for one second, the levels changing at the times given; answers the
    times of the blanks that ticked. */
std::vector<double> ticksOver (double blankHz, std::vector<double> changes = {})
{
    MeterFrameSchedule schedule (1000.0 / 60.0);
    std::vector<double> ticks;
    std::ranges::reverse (changes);
    for (double now = 1000.0; now < 2000.0; now += 1000.0 / blankHz)
    {
        while (! changes.empty() && changes.back() + 1000.0 <= now)
        {
            schedule.levelsChanged();
            changes.pop_back();
        }
        if (schedule.isDue (now))
            ticks.push_back (now - 1000.0);
    }
    return ticks;
}

TEST (MeterFrameSchedule, BarsFallAtTheRefreshRateWhateverTheDisplaysRate)
{
    // Displays that blank faster tick at the blank nearest each period's end; a slower one at every blank.
    for (const auto& [blankHz, ticksPerSecond] :
         { std::pair { 60.0, 60 }, { 100.0, 60 }, { 120.0, 60 }, { 144.0, 60 }, { 240.0, 60 }, { 50.0, 50 } })
    {
        const auto ticks = ticksOver (blankHz);
        EXPECT_NEAR (static_cast<int> (ticks.size()), ticksPerSecond, 1) << blankHz << " Hz";

        // Each tick at most a blank before or after its period's end.
        for (std::size_t index = 1; index < ticks.size(); ++index)
        {
            const auto gap = ticks[index] - ticks[index - 1];
            EXPECT_GE (gap, 1000.0 / 60.0 - 1000.0 / blankHz - 1e-6) << blankHz << " Hz at " << ticks[index];
            EXPECT_LE (gap, std::max (1000.0 / 60.0, 1000.0 / blankHz) + 1000.0 / blankHz + 1e-6)
                << blankHz << " Hz at " << ticks[index];
        }
    }
}

TEST (MeterFrameSchedule, AChangeTicksAtTheNextBlankAndReadingsSetThePace)
{
    // A change a millisecond after a tick is drawn at the next blank, not a period later.
    const auto early = ticksOver (240.0, { 1.0 });
    ASSERT_GE (early.size(), 2U);
    EXPECT_NEAR (early[1], 1000.0 / 240.0, 1e-6);

    // Readings 60 times a second on a display that blanks 100 times: one tick for each reading, at the
    // blank after it, and none between.
    std::vector<double> readings;
    for (double at = 5.0; at < 1000.0; at += 1000.0 / 60.0)
        readings.push_back (at);
    const auto ticks = ticksOver (100.0, readings);
    EXPECT_EQ (ticks.size(), readings.size() + 1) << "the first blank, then one a reading";
    for (std::size_t index = 1; index < ticks.size(); ++index)
    {
        const auto reading = readings[index - 1];
        EXPECT_GE (ticks[index], reading) << "tick " << index;
        EXPECT_LT (ticks[index], reading + 10.0) << "tick " << index;
    }
}

/** A device's levels as the mediator hands them over: they wait here until the model collects them,
    unless nobody collects. */
struct WaitingLevels : kalmora::Model::MeterLevelsSource
{
    explicit WaitingLevels (kalmora::Model& modelToFeed)
        : model (modelToFeed)
    {
        model.setMeterLevelsSource (*this);
    }
    ~WaitingLevels() override { model.clearMeterLevelsSource (*this); }

    void arrive (float decibels)
    {
        waiting = { levelOf (decibels) };
        if (! collected)
            collectMeterLevels();
    }

    void setMeterLevelsCollected (bool isCollected) override { collected = isCollected; }
    void collectMeterLevels() override
    {
        if (waiting.has_value())
            model.setMeterLevels (MixerChannelRole::host, *std::exchange (waiting, std::nullopt));
    }

    kalmora::Model& model;
    std::optional<std::vector<utils::Level>> waiting;
    bool collected = false;
};

TEST_F (LevelMeterFeedTest, OnAWindowTheBlanksCollectAndTickUntilTheBarRests)
{
    WaitingLevels device (model);
    testsupport::TestWindow window (300, 200);
    meter.setBounds (10, 20, 20, 100);
    window.getContent().addAndMakeVisible (meter);

    device.arrive (-30.0f);
    feed.start();
    ASSERT_TRUE (feed.isTicking());
    EXPECT_TRUE (device.collected) << "a feed that ticks on a window collects the levels";

    // A reading waits for the window's next blank, which takes it and draws it.
    device.arrive (-6.0f);
    EXPECT_NEAR (shown(), -30.0f, 0.01f);
    ASSERT_TRUE (pumpUntil ([this] { return shown() > -29.0f; }, "a blank collects and ticks"));
    EXPECT_NEAR (shown(), -6.0f, 0.01f);

    // The unit falls silent: the blanks keep ticking while the bar falls, and stop once it rests; the
    // levels then come by themselves again.
    device.arrive (-100.0f);
    now += 1'600;
    ASSERT_TRUE (pumpUntil ([this] { return ! feed.isTicking(); }, "the bar rests and the ticks stop"));
    EXPECT_EQ (meter.getMeter (0).getDrawnExtent(), 0);
    EXPECT_FALSE (device.collected);

    // Off its window a ticking feed does not collect: no blank would come to take the levels.
    device.arrive (-10.0f);
    ASSERT_TRUE (feed.isTicking());
    EXPECT_TRUE (device.collected);
    window.getContent().removeChildComponent (&meter);
    EXPECT_FALSE (device.collected);
    device.arrive (-3.0f);
    EXPECT_NEAR (model.getMeterLevels (MixerChannelRole::host)[0].toGain(), levelOf (-3.0f).toGain(), 1e-6f);
}

} // namespace
