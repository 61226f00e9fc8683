/*
 * Checks how LevelMeter behaves: how each bar's envelope falls after a level, how the clip lamp
 * latches under a predicate the owner can replace, where the lamp and bars go for each orientation
 * and channel configuration, and which roles the bars take. LevelMeterTest drives time through a
 * counter the meter reads, so every envelope value is exact. ClipLampTest puts the meter between
 * two focusable siblings in a real TestWindow, so clicks, keys, focus moves and accessibility all
 * go through the desktop. Both fixtures install the Kalmora look and feel before they build any
 * meter.
 */
#include <testsupport/ui/TestWindow.h>

#include <widgets/LevelMeter.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include "MeterDecibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using kalmora::ChannelConfiguration;
using kalmora::LevelMeter;
using trelvane::Orientation;
using Role = LevelMeter::Meter::Role;

using metertest::decibelsOf;
using metertest::levelOf;

/** A meter on a millisecond counter the test moves, inside a parent so that it finds its painters. */
class LevelMeterTest : public testsupport::UiTest
{
protected:
    // The look and feel goes in before the meter is parented, and the meter sits inside a parent,
    // which is where it finds its painters.
    LevelMeterTest()
    {
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        parent.setBounds (0, 0, 300, 200);
        parent.addAndMakeVisible (meter);
        meter.setBounds (10, 20, 20, 100);
    }

    std::uint32_t now = 100'000;
    juce::Component parent;
    // The meter reads time through this lambda, so a test moves the clock just by assigning to
    // now.
    LevelMeter meter { [this] { return now; } };
};

TEST_F (LevelMeterTest, EachBarFallsFromItsPeakToMinus60DecibelsIn1500Milliseconds)
{
    // A step with no pushedDecibels only moves the clock and then reads the envelope.
    struct Step
    {
        std::uint32_t atMs;
        std::optional<float> pushedDecibels;
        float envelopeDecibels;
    };

    // The fall always takes 1500 ms from the last peak to -60 dB, so its slope depends on the
    // peak. From 0 dB it drops 0.04 dB per ms, giving -20 at 500 ms. A -10 dB push at 500 ms
    // restarts it at 50 dB over 1500 ms: -35 after 750 ms and -60 at 2000 ms. A -30 push while the
    // fall stands at -20 changes nothing. In the hidden case, -30 falls 30 dB over 1500 ms, so it
    // reads -45 at 750 ms.
    const struct
    {
        const char* name;
        ChannelConfiguration configuration;
        int channel;
        std::vector<Step> steps;
    } cases[] {
        { "a mono peak of 0 dB",
          ChannelConfiguration::mono,
          0,
          { { 0, 0.0f, 0.0f }, { 500, {}, -20.0f }, { 750, {}, -30.0f }, { 1500, {}, -60.0f }, { 5000, {}, -60.0f } } },
        { "a louder level on the right restarts its fall",
          ChannelConfiguration::stereo,
          1,
          { { 0, 0.0f, 0.0f }, { 500, -10.0f, -10.0f }, { 1250, {}, -35.0f }, { 2000, {}, -60.0f } } },
        { "a quieter level leaves the fall alone",
          ChannelConfiguration::stereo,
          0,
          { { 0, 0.0f, 0.0f }, { 500, -30.0f, -20.0f } } },
        // The second bar takes its levels while mono hides it.
        { "the hidden second bar", ChannelConfiguration::mono, 1, { { 0, -30.0f, -30.0f }, { 750, {}, -45.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a fresh meter, with no parent, so both bars start from silence at -60 dB
        // whatever earlier cases did.
        LevelMeter fresh { [this] { return now; } };
        fresh.setChannelConfiguration (c.configuration);
        const auto start = now;

        for (const auto& step : c.steps)
        {
            now = start + step.atMs;
            if (step.pushedDecibels)
                fresh.setLevel (c.channel, levelOf (*step.pushedDecibels));
            EXPECT_NEAR (decibelsOf (fresh.getMeter (c.channel).getEnvelope()), step.envelopeDecibels, 1e-3f)
                << "at " << step.atMs << " ms";
        }
        // Only the pushed channel moves; the other bar stays at the -60 dB floor whether it is
        // shown or hidden.
        EXPECT_NEAR (decibelsOf (fresh.getMeter (1 - c.channel).getEnvelope()), -60.0f, 1e-3f) << "the other bar";
    }
}

TEST_F (LevelMeterTest, ALevelFrom0DbfsLatchesTheLampWithoutCallingTheOwner)
{
    // The lamp lights for a gain of 1.0 or more on channel 0 or 1. Negative gains and channels
    // outside 0..1 leave it dark, and a dark lamp is also disabled.
    const struct
    {
        const char* name;
        int channel;
        float gain;
        bool lit;
    } cases[] {
        { "0 dBFS", 0, 1.0f, true },
        { "just below", 0, 0.999f, false },
        { "above", 1, 2.0f, true },
        { "silence", 0, 0.0f, false },
        { "a negative gain", 1, -2.0f, false },
        { "a channel past the second", 2, 1.0f, false },
        { "a negative channel", -1, 1.0f, false },
    };

    // This callback belongs to the owner; setLevel must never reach it, which the final count of 0
    // checks.
    int calls = 0;
    meter.onClipIndicatorClicked = [&calls] { ++calls; };
    auto& lamp = meter.getClipIndicator();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a cleared lamp, so a case that lit it cannot carry over into the
        // next.
        meter.clearClipIndicator();
        meter.setLevel (c.channel, utils::Level (c.gain));
        EXPECT_EQ (lamp.getToggleState(), c.lit);
        EXPECT_EQ (lamp.isEnabled(), c.lit);
    }
    EXPECT_EQ (calls, 0);

    // Latched: quieter levels leave it lit until it is cleared.
    meter.setLevel (0, utils::Level (1.0f));
    // A gain of 0.1 alone would not light the lamp, so the lamp staying lit here comes from the
    // 1.0 just before.
    meter.setLevel (0, utils::Level (0.1f));
    EXPECT_TRUE (lamp.getToggleState());
    meter.clearClipIndicator();
    EXPECT_FALSE (lamp.getToggleState());
    EXPECT_FALSE (lamp.isEnabled());
}

TEST_F (LevelMeterTest, TheClippingPredicateIsTheOwnersToChangeOrTurnOff)
{
    auto& lamp = meter.getClipIndicator();

    // This predicate replaces the default threshold; it uses >=, so a gain of exactly 0.5 lights
    // the lamp.
    meter.setClippingPredicate ([] (utils::Level level) { return level >= utils::Level (0.5f); });
    meter.setLevel (0, utils::Level (0.5f));
    EXPECT_TRUE (lamp.getToggleState());

    meter.clearClipIndicator();
    // An empty predicate turns clipping off, so even a gain of 4 leaves the lamp dark.
    meter.setClippingPredicate ({});
    meter.setLevel (0, utils::Level (4.0f));
    EXPECT_FALSE (lamp.getToggleState());
}

TEST_F (LevelMeterTest, LaysOutTheLampAndTheBarsByOrientationAndChannels)
{
    using R = juce::Rectangle<int>;
    // Vertical stereo at 20x100 works out as follows. The lamp takes the top 14 rows across the
    // full width. The bars start at y 14 and are 84 high, leaving 2 at the bottom. Across, there
    // are 2 of margin, a 7-wide bar, a 2 gap, a second bar at x 11 and 2 of margin: 2+7+2+7+2 =
    // 20. In mono the single bar is 16 wide. Horizontally, the lamp takes the rightmost 24 and the
    // bars run from x 2 to 176. A meter smaller than its lamp gives the lamp everything and its
    // bar a width or height of 0.
    const struct
    {
        const char* name;
        Orientation orientation;
        ChannelConfiguration configuration;
        int width, height;
        R lamp, first;
        std::optional<R> second;
    } cases[] {
        { "vertical stereo",
          Orientation::vertical,
          ChannelConfiguration::stereo,
          20,
          100,
          { 0, 0, 20, 14 },
          { 2, 14, 7, 84 },
          R { 11, 14, 7, 84 } },
        { "vertical mono",
          Orientation::vertical,
          ChannelConfiguration::mono,
          20,
          100,
          { 0, 0, 20, 14 },
          { 2, 14, 16, 84 },
          {} },
        { "horizontal mono",
          Orientation::horizontal,
          ChannelConfiguration::mono,
          200,
          20,
          { 176, 0, 24, 20 },
          { 2, 2, 174, 16 },
          {} },
        { "horizontal stereo",
          Orientation::horizontal,
          ChannelConfiguration::stereo,
          200,
          20,
          { 176, 0, 24, 20 },
          { 2, 2, 174, 7 },
          R { 2, 11, 174, 7 } },
        { "horizontal, narrower than the lamp",
          Orientation::horizontal,
          ChannelConfiguration::mono,
          20,
          30,
          { 0, 0, 20, 30 },
          { 2, 2, 0, 26 },
          {} },
        { "vertical, lower than the lamp",
          Orientation::vertical,
          ChannelConfiguration::mono,
          20,
          10,
          { 0, 0, 20, 10 },
          { 2, 10, 16, 0 },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The fixture's meter is reused across cases, so each case sets configuration, orientation
        // and size before reading the layout.
        meter.setChannelConfiguration (c.configuration);
        meter.setOrientation (c.orientation);
        meter.setSize (c.width, c.height);

        EXPECT_EQ (meter.getClipIndicator().getBounds(), c.lamp);
        EXPECT_EQ (meter.getMeter (0).getBounds(), c.first);
        EXPECT_EQ (meter.getMeter (1).isVisible(), c.second.has_value());
        if (c.second)
        {
            EXPECT_EQ (meter.getMeter (1).getBounds(), *c.second);
        }
        for (auto* child : meter.getChildren())
        {
            // The surface cutout is found by its type among the children and must cover the whole
            // meter in every case.
            if (dynamic_cast<kalmora::SurfaceCutout*> (child) != nullptr)
            {
                EXPECT_EQ (child->getBounds(), meter.getLocalBounds()) << "the cutout";
            }
        }
        EXPECT_EQ (meter.getClipIndicator().getOrientation(), c.orientation);
        EXPECT_EQ (meter.getMeter (1).getOrientation(), c.orientation);
    }

    // The pages line their sliders up with the bars, in the parent's coordinates.
    meter.setOrientation (Orientation::vertical);
    meter.setBounds (10, 20, 20, 100);
    // getMeterBounds spans the meter's full width below the lamp, in the parent's coordinates: x
    // 10, y 20 + 14 = 34, and height 100 - 14 = 86.
    EXPECT_EQ (meter.getMeterBounds(), R (10, 34, 20, 86));
}

TEST_F (LevelMeterTest, StereoMakesTheBarsLeftAndRightAndMonoHidesTheSecond)
{
    // A new meter is mono, with the second bar hidden.
    EXPECT_EQ (meter.getMeter (0).getRole(), Role::mono);
    EXPECT_FALSE (meter.getMeter (1).isVisible());

    meter.setChannelConfiguration (ChannelConfiguration::stereo);
    EXPECT_EQ (meter.getMeter (0).getRole(), Role::left);
    EXPECT_EQ (meter.getMeter (1).getRole(), Role::right);
    EXPECT_TRUE (meter.getMeter (1).isVisible());

    meter.setChannelConfiguration (ChannelConfiguration::mono);
    EXPECT_EQ (meter.getMeter (0).getRole(), Role::mono);
    // Going back to mono leaves the second bar's role at right and only hides it.
    EXPECT_EQ (meter.getMeter (1).getRole(), Role::right);
    EXPECT_FALSE (meter.getMeter (1).isVisible());
}

/** A meter between two buttons in a window, so clicks, keys and focus go the desktop's way. */
class ClipLampTest : public testsupport::UiTest
{
protected:
    ClipLampTest()
    {
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        // The siblings are added before and after the meter, so window order gives focus somewhere
        // to go when the lamp gives it up.
        before = &window.add (makeFocusable(), { 0, 0, 40, 20 });
        meter = &window.add (std::make_unique<LevelMeter>(), { 50, 0, 20, 100 });
        after = &window.add (makeFocusable(), { 80, 0, 40, 20 });
        // The click callback only counts, so each test can check exactly how many times the owner
        // was asked.
        meter->onClipIndicatorClicked = [this] { ++clicks; };
    }

    kalmora::ClipIndicator& lamp() { return meter->getClipIndicator(); }

    static std::unique_ptr<juce::Component> makeFocusable()
    {
        auto component = std::make_unique<juce::Component>();
        component->setWantsKeyboardFocus (true);
        return component;
    }

    testsupport::TestWindow window;
    juce::Component* before = nullptr;
    LevelMeter* meter = nullptr;
    juce::Component* after = nullptr;
    int clicks = 0;
};

TEST_F (ClipLampTest, AClickOnTheLitLampAsksTheOwnerAndLeavesItLit)
{
    // Unlit, the lamp takes no click.
    window.click (lamp());
    // The click goes through the message queue, so the queue is drained before counting; an unlit
    // lamp must not reach the owner.
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (clicks, 0);

    meter->setLevel (0, utils::Level (1.0f));
    window.click (lamp());
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (clicks, 1);
    // The owner is asked, but the lamp stays lit; clearing it is left to the owner.
    EXPECT_TRUE (lamp().getToggleState());
}

TEST_F (ClipLampTest, ReturnAndSpaceClickTheFocusedLitLamp)
{
    EXPECT_FALSE (window.focus (lamp())) << "an unlit lamp takes no focus";

    // Channel 1 clipping lights the same single lamp that channel 0 does.
    meter->setLevel (1, utils::Level (1.0f));
    ASSERT_TRUE (window.focus (lamp()));
    for (const auto key : { juce::KeyPress::returnKey, juce::KeyPress::spaceKey })
    {
        SCOPED_TRACE (key);
        // Clicks are counted per key, so each key press must add exactly one.
        const auto before = clicks;
        EXPECT_TRUE (window.pressKey (juce::KeyPress (key)));
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (clicks, before + 1);
    }
    EXPECT_TRUE (lamp().getToggleState());
}

TEST_F (ClipLampTest, ClearingTheFocusedLampMovesTheFocusToTheMetersNextSibling)
{
    meter->setLevel (0, utils::Level (1.0f));
    ASSERT_TRUE (window.focus (lamp()));

    // Clearing disables the lamp, so the focus it held moves on to the meter's next sibling,
    // after.
    meter->clearClipIndicator();
    EXPECT_FALSE (lamp().getToggleState());
    EXPECT_TRUE (after->hasKeyboardFocus (false));

    // Focus elsewhere stays where it is.
    meter->setLevel (0, utils::Level (1.0f));
    ASSERT_TRUE (window.focus (*before));
    meter->clearClipIndicator();
    EXPECT_TRUE (before->hasKeyboardFocus (false));
}

TEST_F (ClipLampTest, TheOwnerMayDeleteTheMeterWhenItsLampIsClicked)
{
    auto owned = std::make_unique<LevelMeter>();
    window.getContent().addAndMakeVisible (*owned);
    owned->setBounds (200, 0, 20, 100);
    std::vector<std::string> log;
    // The callback goes on with its own captures after the meter, and the callback's holder, are gone.
    owned->onClipIndicatorClicked = [&owned, &log, note = std::string ("dismissed")]
    {
        owned.reset();
        log.push_back (note);
    };
    owned->setLevel (0, utils::Level (1.0f));

    window.click (owned->getClipIndicator());
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (owned, nullptr);
    EXPECT_EQ (log, std::vector<std::string> { "dismissed" });
}

TEST_F (ClipLampTest, AssistiveTechnologySeesOnlyTheLitLampAsAButton)
{
    // Collects the accessibility handlers in the window that belong to the meter or to any
    // component inside it.
    const auto elementsOfTheMeter = [this]
    {
        std::vector<juce::AccessibilityHandler*> found;
        for (auto* element : window.getAccessibleElements())
            if (meter->isParentOf (&element->getComponent()) || &element->getComponent() == meter)
                found.push_back (element);
        return found;
    };

    // While dark, nothing of the meter is visible to assistive technology, and the bars are never
    // accessible.
    EXPECT_TRUE (elementsOfTheMeter().empty());
    for (int channel : { 0, 1 })
        EXPECT_FALSE (meter->getMeter (channel).isAccessible());

    // Once lit, the lamp is the only element, shown as a button, and its help text matches its
    // tooltip.
    meter->setLevel (0, utils::Level (1.0f));
    const auto elements = elementsOfTheMeter();
    ASSERT_EQ (elements.size(), 1u);
    EXPECT_EQ (&elements.front()->getComponent(), &lamp());
    EXPECT_EQ (elements.front()->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ (elements.front()->getTitle(), "Clip Indicator");
    EXPECT_EQ (elements.front()->getHelp(), "This channel was too loud. Click to dismiss all clip indicators.");
    EXPECT_EQ (lamp().getTooltip(), "This channel was too loud. Click to dismiss all clip indicators.");
}

} // namespace
