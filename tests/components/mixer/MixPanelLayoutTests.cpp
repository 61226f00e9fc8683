/*
 * Pins the pixel layout of the mixer's channel strip and of both mix panels. The strip test sizes
 * one ChannelStripComponent and compares each child's rectangle with values built from the name
 * label's measured height. The panel tests size a KalmoraOneMixPanel or KalmoraTwoMixPanel, then
 * use expectRow to check the roles, bounds and mute visibility of its strips in order, the bounds
 * of its separators, and their order among the panel's children. The fixture installs the Kalmora
 * look-and-feel and connects a Kalmora Two; each test adds its strip or panel to the fixture's
 * parent component before sizing it.
 */
#include <mixer/MixPanel.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{

using kalmora::ChannelStripComponent;
using kalmora::MixerChannelRole;
using Rect = juce::Rectangle<int>;

class MixLayoutTest : public testsupport::UiTest
{
protected:
    MixLayoutTest()
    {
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
        connectKalmoraTwo();
    }

    juce::Component parent;
};

TEST_F (MixLayoutTest, AStripStacksFaderOverMeterAboveItsMuteButtonAndName)
{
    ChannelStripComponent strip (model, MixerChannelRole::host);
    parent.addAndMakeVisible (strip);
    // The label row height is the label's minimum height at an effectively unbounded width,
    // rounded up to whole pixels. Every expected rectangle below is offset by it, so the table
    // holds whatever height the font gives.
    const auto name = static_cast<int> (std::ceil (strip.getNameLabel().getMinimumHeight (10'000'000.0f)));
    ASSERT_GT (name, 0);

    // The painter keeps 10 below the fader column, 15 stay free above the 30 x 20 button, the meter's lamp
    // is 14 high, and the fader is the bar area grown by 0, 2, 8, 6 (top, left, bottom, right).
    const struct
    {
        // Each row holds a strip size and the expected bounds of its name label, mute button,
        // level meter and fader, in the strip's own coordinates.
        int width, height;
        Rect label, mute, meter, fader;
    } cases[] {
        { 80,
          300,
          { 0, 300 - name, 80, name },
          { 25, 270 - name, 30, 20 },
          { 25, 0, 30, 255 - name },
          { 23, 14, 38, 249 - name } },
        // Odd differences: halves round towards zero.
        { 57,
          251,
          { 0, 251 - name, 57, name },
          { 13, 221 - name, 30, 20 },
          { 13, 0, 30, 206 - name },
          { 11, 14, 38, 200 - name } },
        // Narrower than the button: its left edge goes left of the strip by half the difference.
        { 25,
          200,
          { 0, 200 - name, 25, name },
          { -2, 170 - name, 30, 20 },
          { -2, 0, 30, 155 - name },
          { -4, 14, 38, 149 - name } },
    };

    // Hiding the mute button must not move anything: both passes expect the same rectangles, and
    // only the button's visibility differs.
    for (const bool muteShown : { true, false })
    {
        strip.setMuteButtonIsVisible (muteShown);
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (juce::String (testCase.width) + " x " + juce::String (testCase.height) +
                          (muteShown ? "" : ", mute hidden"));
            // The non-zero origin checks that children are placed in the strip's coordinates,
            // whatever its position in the parent. Trace for 80 x 300: the button is centred at
            // (80 - 30) / 2 = 25 and sits 10 + 20 above the label, at 270 - name; the meter stops
            // 15 above it, so it is 255 - name high.
            strip.setBounds (7, 3, testCase.width, testCase.height);
            EXPECT_EQ (strip.getNameLabel().getBounds(), testCase.label);
            EXPECT_EQ (strip.getMuteButton().getBounds(), testCase.mute);
            EXPECT_EQ (strip.getMuteButton().isVisible(), muteShown);
            EXPECT_EQ (strip.getLevelMeter().getBounds(), testCase.meter);
            EXPECT_EQ (strip.getFader().getBounds(), testCase.fader);
        }
    }
}

// One template serves both panel types. It expects every strip except Show Mix to show its mute
// button, and it checks the separators only after the strip count has matched.
template <typename Panel>
void expectRow (Panel& panel, const std::vector<MixerChannelRole>& roles, const std::vector<Rect>& strips,
                const std::vector<Rect>& separators)
{
    const auto actual = panel.getChannelStrips();
    ASSERT_EQ (actual.size(), roles.size());
    for (size_t i = 0; i < roles.size(); ++i)
    {
        SCOPED_TRACE (roles[i].getName());
        EXPECT_EQ (actual[i]->getRole(), roles[i]);
        EXPECT_EQ (actual[i]->getBounds(), strips[i]);
        EXPECT_EQ (actual[i]->getMuteButton().isVisible(), roles[i] != MixerChannelRole::showMix);
    }

    const auto actualSeparators = panel.getSeparators();
    ASSERT_EQ (actualSeparators.size(), separators.size());
    for (size_t i = 0; i < separators.size(); ++i)
        EXPECT_EQ (actualSeparators[i]->getBounds(), separators[i]) << "separator " << i + 1;

    // Children in member order: the strips, then the separators.
    std::vector<juce::Component*> expectedOrder (actual.begin(), actual.end());
    expectedOrder.insert (expectedOrder.end(), actualSeparators.begin(), actualSeparators.end());
    std::vector<juce::Component*> childOrder;
    // Children that are neither strips nor separators are skipped, so only the relative order of
    // strips and separators is compared.
    for (auto* child : panel.getChildren())
        if (std::find (expectedOrder.begin(), expectedOrder.end(), child) != expectedOrder.end())
            childOrder.push_back (child);
    EXPECT_EQ (childOrder, expectedOrder);
}

TEST_F (MixLayoutTest, TheKalmoraOneRowIsHostAuxLoopbacksShowMixBetweenFivePixelSeparators)
{
    kalmora::KalmoraOneMixPanel panel (model);
    EXPECT_EQ (panel.getTitle(), "Mix");
    parent.addAndMakeVisible (panel);

    // 405 wide: 15 of separators and five strips of 78; 40 of header above, 15 free below.
    panel.setBounds (0, 0, 405, 300);
    // Separators sit between Host and Aux, between Aux and Loopback 1, and between Loopback 2 and
    // Show Mix. The two loopbacks touch: 166 + 78 = 244.
    expectRow (
        panel,
        { MixerChannelRole::host, MixerChannelRole::aux, MixerChannelRole::loopback1, MixerChannelRole::loopback2,
          MixerChannelRole::showMix },
        { { 0, 40, 78, 245 }, { 83, 40, 78, 245 }, { 166, 40, 78, 245 }, { 244, 40, 78, 245 }, { 327, 40, 78, 245 } },
        { { 78, 40, 5, 245 }, { 161, 40, 5, 245 }, { 322, 40, 5, 245 } });
}

TEST_F (MixLayoutTest, TheKalmoraTwoRowAddsGuestAfterHostAndBluetoothAfterAux)
{
    kalmora::KalmoraTwoMixPanel panel (model);
    EXPECT_EQ (panel.getTitle(), "Mix");
    parent.addAndMakeVisible (panel);

    // 825 = seven strips of 115 plus four separators of 5, and 345 = 400 - 40 - 15. Host and Guest
    // touch, as do the two loopbacks.
    panel.setBounds (0, 0, 825, 400);
    expectRow (panel,
               { MixerChannelRole::host, MixerChannelRole::guest, MixerChannelRole::aux, MixerChannelRole::bluetooth,
                 MixerChannelRole::loopback1, MixerChannelRole::loopback2, MixerChannelRole::showMix },
               { { 0, 40, 115, 345 },
                 { 115, 40, 115, 345 },
                 { 235, 40, 115, 345 },
                 { 355, 40, 115, 345 },
                 { 475, 40, 115, 345 },
                 { 590, 40, 115, 345 },
                 { 710, 40, 115, 345 } },
               { { 230, 40, 5, 345 }, { 350, 40, 5, 345 }, { 470, 40, 5, 345 }, { 705, 40, 5, 345 } });
}

TEST_F (MixLayoutTest, APanelUnderFortyHighGivesItAllToTheHeader)
{
    kalmora::KalmoraOneMixPanel panel (model);
    parent.addAndMakeVisible (panel);

    // The strips' top is the height less the 15 kept free below, capped at 40 and floored at 0. So
    // 50 gives 35, 55 gives 40 and 10 gives 0, and the strips are zero high in every case.
    const struct
    {
        int height, stripsTop;
    } cases[] { { 50, 35 }, { 55, 40 }, { 10, 0 } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.height);
        panel.setBounds (0, 0, 405, testCase.height);
        for (auto* strip : panel.getChannelStrips())
        {
            EXPECT_EQ (strip->getY(), testCase.stripsTop);
            EXPECT_EQ (strip->getHeight(), 0);
        }
    }
}

} // namespace
