/*
 * Checks by single-pixel probes what the product's button look and feel paints for push, toggle,
 * radio, link and check box buttons, and how separators and radio groups draw. Expected colours
 * come from the hand-written SchemeColours table, not from the look and feel. Each test sets the
 * scheme on the model and then installs a new look and feel built from it. Button cases paint
 * through paintButton alone onto a cleared image, while separators and groups are snapshotted with
 * their children. Hover cases go through a TestWindow, so the mouse state arrives as a real event.
 */
#include <testsupport/ui/TestWindow.h>

#include "widgets/ButtonLookAndFeel.h"
#include "widgets/CheckBox.h"
#include "widgets/HyperlinkButton.h"
#include "widgets/LookAndFeel.h"
#include "widgets/PushButton.h"
#include "widgets/RadioButton.h"
#include "widgets/RadioGroup.h"
#include "widgets/Separator.h"
#include "widgets/ToggleButton.h"

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using kalmora::Button;
using kalmora::ColourScheme;

// Scheme colours written out from the palette, so the probes do not read them from the code under test.
struct SchemeColours
{
    // The scheme set on the model; name only labels the trace.
    ColourScheme::Role role;
    const char* name;
    juce::Colour surfaceCentre; // colour id 2, where the surface gradient ends
    juce::Colour outline;       // colour id 9
    juce::Colour hover;         // colour id 26
};

const SchemeColours light { ColourScheme::Light, "light", juce::Colour (0xfff4f4f4), juce::Colour (0xffd0d0d0),
                            juce::Colour (0x33000000) };
const SchemeColours dark { ColourScheme::Dark, "dark", juce::Colour (0xff2b2b2b), juce::Colour (0xff565656),
                           juce::Colour (0x33ffffff) };
const juce::Colour red { 0xffce383d };  // colour id 27, the toggled fill in both schemes
const juce::Colour blue { 0xff5aa9e6 }; // colour id 17, a selected radio segment

class ButtonPainterTest : public testsupport::UiTest
{
protected:
    // The scheme is set before the look and feel is built from the model, and each call replaces
    // the previous default.
    void useScheme (const SchemeColours& scheme)
    {
        model.setColourScheme (scheme.role);
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }
};

// What the painter alone draws for the button, on a transparent image.
juce::Image paintedBy (const kalmora::ButtonLookAndFeel& painter, const Button& button)
{
    // Cleared to transparent, so any pixel the painter leaves alone reads as transparentBlack.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    // Only paintButton runs, so neither children nor the component's own paint add anything to the
    // image.
    painter.paintButton (g, button);
    return image;
}

const kalmora::ButtonLookAndFeel& productPainter (juce::Component& component)
{
    // A reference dynamic_cast throws std::bad_cast when the component's look and feel is not a
    // ButtonLookAndFeel, which fails the test.
    return dynamic_cast<const kalmora::ButtonLookAndFeel&> (component.getLookAndFeel());
}

TEST_F (ButtonPainterTest, EachStyleFillsItsShapeAndOutline)
{
    // Untoggled flat buttons and link buttons paint nothing at either probe, a link even when
    // toggled. Toggled flat and raised buttons fill and outline in red, and a selected radio
    // button in blue.
    const struct
    {
        const char* what;
        std::function<std::unique_ptr<Button>()> make;
        bool toggled;
        std::function<juce::Colour (const SchemeColours&)> centre;
        std::function<juce::Colour (const SchemeColours&)> topEdge;
    } cases[] {
        { "flat", [] { return std::make_unique<kalmora::PushButton>(); }, false,
          [] (auto&) { return juce::Colours::transparentBlack; },
          [] (auto&) { return juce::Colours::transparentBlack; } },
        { "flat, toggled", [] { return std::make_unique<kalmora::PushButton>(); }, true, [] (auto&) { return red; },
          [] (auto&) { return red; } },
        { "raised", [] { return std::make_unique<kalmora::ToggleButton>(); }, false,
          [] (auto& s) { return s.surfaceCentre; }, [] (auto& s) { return s.outline; } },
        { "raised, toggled", [] { return std::make_unique<kalmora::ToggleButton>(); }, true, [] (auto&) { return red; },
          [] (auto&) { return red; } },
        { "radio, selected", [] { return std::make_unique<kalmora::RadioButton>(); }, true, [] (auto&) { return blue; },
          [] (auto&) { return blue; } },
        { "link", [] { return std::make_unique<kalmora::HyperlinkButton> (nullptr); }, true,
          [] (auto&) { return juce::Colours::transparentBlack; },
          [] (auto&) { return juce::Colours::transparentBlack; } },
    };

    for (const auto& scheme : { light, dark })
    {
        useScheme (scheme);
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (std::string (testCase.what) + ", " + scheme.name);
            auto button = testCase.make();
            // On a 60 × 24 button the probes sit at (30, 12), the centre, and at (30, 0), the top
            // row.
            button->setBounds (0, 0, 60, 24);
            button->setToggleState (testCase.toggled, juce::dontSendNotification);

            const auto image = paintedBy (productPainter (*button), *button);
            EXPECT_TRUE (testsupport::pixelIs (image, 30, 12, testCase.centre (scheme), "the centre"));
            EXPECT_TRUE (testsupport::pixelIs (image, 30, 0, testCase.topEdge (scheme), "the top edge"));
        }
    }
}

TEST_F (ButtonPainterTest, TheHoverOverlayDarkensALightBaseAndTakesTheSchemeColourOverADarkOne)
{
    // Overlays of alpha 0x33 (0.2): black takes a fifth off each channel, white adds a fifth of the rest.
    const struct
    {
        const char* what;
        const SchemeColours& scheme;
        std::function<std::unique_ptr<Button>()> make;
        bool toggled;
        bool enabled;
        // Expected colours follow the rule above. The light surface gives 0xF4 × 0.8 ≈ 195 = 0xC3.
        // The dark surface gives 0x2B + (255 − 0x2B) / 5 ≈ 85 = 0x55. Red in the dark scheme gives
        // 0xCE × 0.8 ≈ 165 = 0xA5, so red counts as a light base.
        juce::Colour centre;
    } cases[] {
        { "flat over nothing, light", light, [] { return std::make_unique<kalmora::PushButton>(); }, false, true,
          juce::Colour (0x33000000) },
        { "flat over nothing, dark", dark, [] { return std::make_unique<kalmora::PushButton>(); }, false, true,
          juce::Colour (0x33ffffff) },
        { "raised on white, light", light, [] { return std::make_unique<kalmora::ToggleButton>(); }, false, true,
          juce::Colour (0xffc3c3c3) },
        { "raised on dark grey, dark", dark, [] { return std::make_unique<kalmora::ToggleButton>(); }, false, true,
          juce::Colour (0xff555555) },
        { "raised on red, dark", dark, [] { return std::make_unique<kalmora::ToggleButton>(); }, true, true,
          juce::Colour (0xffa52d31) },
        { "flat on red, dark", dark, [] { return std::make_unique<kalmora::PushButton>(); }, true, true,
          juce::Colour (0xffa52d31) },
        { "a selected radio segment shows none", dark, [] { return std::make_unique<kalmora::RadioButton>(); }, true,
          true, blue },
        { "a disabled button shows none", light, [] { return std::make_unique<kalmora::PushButton>(); }, false, false,
          juce::Colours::transparentBlack },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        useScheme (testCase.scheme);
        // A fresh window for each case, so no hover state carries over from the previous button.
        testsupport::TestWindow window;
        auto& button = window.add (testCase.make(), { 20, 20, 60, 24 });
        button.setToggleState (testCase.toggled, juce::dontSendNotification);
        button.setEnabled (testCase.enabled);

        // The hover goes in through the window's peer, so JUCE's own hit testing marks the button
        // as under the mouse.
        window.hover (button);
        // ASSERT ends the case here if the hover did not register, since the colour probe would
        // then prove nothing.
        ASSERT_TRUE (button.isMouseOverOrDragging (true));
        const auto image = paintedBy (productPainter (button), button);
        EXPECT_TRUE (testsupport::pixelIs (image, 30, 12, testCase.centre, "the centre under the mouse"));
    }
}

TEST_F (ButtonPainterTest, ACheckBoxDrawsItsBoxInTheIndicatorOrItsWidthWhicheverIsNarrower)
{
    useScheme (light);

    // The outline is 4 wide and clipped to the box, so its inner 2 pixels show along every edge.
    const struct
    {
        const char* what;
        int width;
        int boxRight; // the last column of the box
    } cases[] {
        { "wider than its indicator", 100, 19 },
        { "narrower than its indicator", 12, 11 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        kalmora::CheckBox box;
        box.setIndicatorSize (20);
        // The box is as wide as the indicator or the component, whichever is narrower. Indicator
        // 20 in a 100-wide component gives columns 0 to 19, and a 12-wide component gives columns
        // 0 to 11.
        box.setBounds (0, 0, testCase.width, 30);
        const auto image = paintedBy (productPainter (box), box);

        EXPECT_TRUE (testsupport::pixelIs (image, testCase.boxRight, 15, light.outline, "the box's right edge"));
        // The top and bottom edges are probed at mid-column (boxRight + 1) / 2, which is 10 or 6,
        // on rows 1 and 28 of the 30-high image.
        EXPECT_TRUE (testsupport::pixelIs (image, (testCase.boxRight + 1) / 2, 1, light.outline, "the box's top edge"));
        EXPECT_TRUE (
            testsupport::pixelIs (image, (testCase.boxRight + 1) / 2, 28, light.outline, "the box's bottom edge"));
        // Only when columns remain past the box: 100 > 20 probes column 21, while 12 > 12 is false
        // and skips the probe.
        if (testCase.width > testCase.boxRight + 1)
        {
            EXPECT_TRUE (testsupport::pixelIs (image, testCase.boxRight + 2, 15, juce::Colours::transparentBlack,
                                               "right of the box"));
        }
    }
}

TEST_F (ButtonPainterTest, AToggledCheckBoxShowsTheTickInTheIconColourInsideTheBox)
{
    for (const auto& scheme : { light, dark })
    {
        SCOPED_TRACE (scheme.name);
        useScheme (scheme);
        kalmora::CheckBox box;
        box.setIndicatorSize (30);
        box.setBounds (0, 0, 120, 30);
        // Colour id 5 is read from the check box after the scheme's look and feel is installed, so
        // it follows the scheme.
        const auto iconColour = box.findColour (5);

        const auto countTickPixels = [&]
        {
            // Repaints on every call, so the second count sees the toggled state.
            const auto image = paintedBy (productPainter (box), box);
            // Scans rows and columns 5 to 24 of the 30-square box, counting pixels that match the
            // icon colour within the default tolerance.
            int count = 0;
            // The tick fits in the box less 5 on every side.
            for (int y = 5; y < 25; ++y)
                for (int x = 5; x < 25; ++x)
                    count += testsupport::pixelIs (image, x, y, iconColour, "tick") ? 1 : 0;
            return count;
        };

        EXPECT_EQ (countTickPixels(), 0) << "not ticked";
        box.setToggleState (true, juce::dontSendNotification);
        // More than 10 matching pixels counts as a drawn tick; an unticked box must have none.
        EXPECT_GT (countTickPixels(), 10) << "ticked";
    }
}

TEST_F (ButtonPainterTest, ASeparatorDrawsAVerticalLineThroughItsMiddleWhateverItsProportions)
{
    useScheme (dark);
    // Set directly on the separator through lineColourId, so the probes do not rely on the
    // scheme's colours.
    const juce::Colour line { 0xff00c0ff };

    const struct
    {
        int width;
        int height;
    } cases[] { { 9, 30 }, { 31, 9 }, { 5, 5 } };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (std::to_string (testCase.width) + " x " + std::to_string (testCase.height));
        juce::Component parent;
        kalmora::Separator separator;
        parent.addAndMakeVisible (separator);
        separator.setColour (kalmora::Separator::lineColourId, line);
        separator.setBounds (0, 0, testCase.width, testCase.height);
        const auto image = testsupport::snapshotOf (separator);

        // Integer halving puts the line in columns 4, 15 and 2 for widths 9, 31 and 5, and the
        // line is probed on every row. Columns 0 and width − 1 must stay transparent.
        const auto middle = testCase.width / 2;
        for (int y = 0; y < testCase.height; ++y)
            EXPECT_TRUE (testsupport::pixelIs (image, middle, y, line, "the line"));
        EXPECT_TRUE (testsupport::pixelIs (image, 0, testCase.height / 2, juce::Colours::transparentBlack, "left"));
        EXPECT_TRUE (testsupport::pixelIs (image, testCase.width - 1, testCase.height / 2,
                                           juce::Colours::transparentBlack, "right"));
    }
}

TEST_F (ButtonPainterTest, ARadioGroupSitsOnTheSurfaceWithAnOutlineAndOutlineColouredSeparators)
{
    for (const auto& scheme : { light, dark })
    {
        SCOPED_TRACE (scheme.name);
        useScheme (scheme);
        juce::Component parent;
        kalmora::RadioGroup group;
        parent.addAndMakeVisible (group);
        for (int i = 0; i < 3; ++i)
            group.addButton (std::make_unique<kalmora::RadioButton>());
        // 1 + 100 + 1 + 100 + 1 + 100 + 1 = 304, giving buttons at 1–100, 102–201 and 203–302
        // around separator columns 101 and 202.
        group.setBounds (0, 0, 304, 31);
        const auto image = testsupport::snapshotOf (group);

        // Buttons of 100 from x = 1; the separators' columns at 101 and 202, 3 short of top and bottom.
        EXPECT_TRUE (testsupport::pixelIs (image, 152, 0, scheme.outline, "the top outline"));
        EXPECT_TRUE (testsupport::pixelIs (image, 101, 15, scheme.outline, "the first separator"));
        EXPECT_TRUE (testsupport::pixelIs (image, 202, 15, scheme.outline, "the second separator"));
        // Column 152 lies in the middle button, away from both separators, at mid-height of the
        // 31-high group.
        EXPECT_TRUE (testsupport::pixelIs (image, 152, 15, scheme.surfaceCentre, "the surface at the centre"));
    }
}

} // namespace
