/*
 * Checks how kalmora::LookAndFeel draws framework controls in both the light and the dark colour
 * scheme. Those controls are popup menus and their items, scroll bars, tab buttons, plain buttons
 * and combo boxes, and alert windows. Each fixture sets the model's scheme from the test
 * parameter, then installs a look and feel built on that model. Drawings go into transparent ARGB
 * images, so any pixel with alpha was painted. Palette gives the scheme colours the checks expect;
 * pixelIs samples single pixels against them, and paintedBounds finds the painted region. Alert
 * boxes are opened as real modal windows, snapshotted, and answered by a button click.
 */
#include <testsupport/ui/TestWindow.h>

#include "widgets/ComboBox.h"
#include "widgets/LookAndFeel.h"

#include <model/ColourScheme.h>
#include <trelvane/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <ostream>

namespace
{

using kalmora::ColourScheme;
using testsupport::pixelIs;

// The scheme colours behind the colour ids the framework controls read.
struct Palette
{
    explicit Palette (ColourScheme::Role role)
        : scheme (ColourScheme::fromRole (role, false))
    {
    }

    // Scheme colours are packed ARGB values, wrapped into juce::Colour here.
    juce::Colour at (int index) const { return juce::Colour (scheme.getColour (index)); }

    juce::Colour surfaceLight() const { return at (1); } // id 1
    juce::Colour text() const { return at (5); }         // id 5
    juce::Colour outline() const { return at (6); }      // id 9
    juce::Colour highlight() const { return at (11); }   // id 26
    juce::Colour thumb() const { return at (12); }       // scroll-bar thumb
    // This reads the same entry as outline(), so the track and outline checks expect one colour.
    juce::Colour track() const { return at (6); }        // scroll-bar track

    ColourScheme scheme;
};

class FrameworkDrawingTest : public testsupport::UiTest, public ::testing::WithParamInterface<ColourScheme::Role>
{
protected:
    FrameworkDrawingTest()
    {
        // The scheme is set first, so the look and feel is built from a model already in the
        // tested scheme.
        model.setColourScheme (GetParam());
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }

    kalmora::LookAndFeel& lookAndFeel() { return dynamic_cast<kalmora::LookAndFeel&> (*getInstalledLookAndFeel()); }

    const Palette palette { GetParam() };
    const juce::String theme = GetParam() == ColourScheme::Dark ? "dark" : "light";
};

juce::Image transparentImage (int width, int height)
{
    // The final true clears the image to transparent, so every unpainted pixel has zero alpha.
    return juce::Image (juce::Image::ARGB, width, height, true);
}

// The smallest rectangle holding every pixel with some alpha, within the area.
juce::Rectangle<int> paintedBounds (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starts empty. The first painted pixel seeds it, and each later one widens it by union. For
    // example, pixels at (2,3) and (5,3) give x 2, y 3, width 4, height 1.
    juce::Rectangle<int> bounds;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bounds.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    return bounds;
}

TEST_P (FrameworkDrawingTest, TheMenuBackgroundIsTheTargetsSurfaceWithAnOutlineAndNoUnpaintedCorners)
{
    testsupport::TestWindow window;
    auto& comboBox = window.add (std::make_unique<kalmora::ComboBox>(), { 10, 10, 160, 32 });
    // Only the target is given; the background reads its colours from that component.
    const auto options = juce::PopupMenu::Options().withTargetComponent (&comboBox.getBox());

    auto image = transparentImage (160, 80);
    {
        juce::Graphics g (image);
        lookAndFeel().drawPopupMenuBackgroundWithOptions (g, 160, 80, options);
    }

    EXPECT_TRUE (pixelIs (image, 80, 0, palette.outline(), "the outline along the top"));
    EXPECT_TRUE (pixelIs (image, 3, 3, palette.surfaceLight(), "the surface at the target's top-left corner", 8));
    // This build's windows are never semi-transparent: an opaque menu window shows every pixel.
    if (! juce::Desktop::canUseSemiTransparentWindows())
    {
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 255) << "the corner outside the rounded shape";
    }
}

TEST_P (FrameworkDrawingTest, AHighlightedItemIsInsetByOneAndATickSitsCentredInTheLeftPadding)
{
    // The first 20 of the 200 columns are the left padding that holds the tick, so the tick should
    // centre near (10, 15).
    const juce::Rectangle<int> area { 0, 0, 200, 30 };
    juce::PopupMenu::Item item ("Singing");
    item.isTicked = true;

    auto image = transparentImage (area.getWidth(), area.getHeight());
    {
        juce::Graphics g (image);
        lookAndFeel().drawPopupMenuItemWithOptions (g, area, true, item, {});
    }

    EXPECT_EQ (image.getPixelAt (0, 15).getAlpha(), 0) << "the highlight is inset by one pixel";
    EXPECT_TRUE (pixelIs (image, 100, 2, palette.highlight(), "the highlight"));

    // The tick alone, without the highlight.
    auto tickImage = transparentImage (area.getWidth(), area.getHeight());
    {
        juce::Graphics g (tickImage);
        lookAndFeel().drawPopupMenuItemWithOptions (g, area, false, item, {});
    }
    // The tick's side is 0.55 of the menu font height. For example, a 16-pixel font gives 8.8, so
    // the painted tick may span from 6.8 up to ceil(8.8) + 1 = 10 pixels.
    const auto side = lookAndFeel().getPopupMenuFont().getHeight() * 0.55f;
    // Only the padding columns are searched, so the text's pixels cannot widen the tick's bounds.
    const auto tick = paintedBounds (tickImage, { 0, 0, 20, 30 });
    ASSERT_FALSE (tick.isEmpty()) << "a ticked item shows a tick";
    EXPECT_NEAR (tick.toFloat().getCentreX(), 10.0f, 1.0f);
    EXPECT_NEAR (tick.toFloat().getCentreY(), 15.0f, 1.0f);
    EXPECT_LE (static_cast<float> (std::max (tick.getWidth(), tick.getHeight())), std::ceil (side) + 1.0f);
    EXPECT_GE (static_cast<float> (std::max (tick.getWidth(), tick.getHeight())), side - 2.0f);

    // The text starts after the left padding; an unticked item leaves the padding empty.
    EXPECT_FALSE (paintedBounds (tickImage, { 20, 0, 180, 30 }).isEmpty());
    item.isTicked = false;
    auto plainImage = transparentImage (area.getWidth(), area.getHeight());
    {
        juce::Graphics g (plainImage);
        lookAndFeel().drawPopupMenuItemWithOptions (g, area, false, item, {});
    }
    // With no tick, the padding holds no painted pixel at all.
    EXPECT_TRUE (paintedBounds (plainImage, { 0, 0, 20, 30 }).isEmpty());
}

TEST_P (FrameworkDrawingTest, TheIdealItemSizeIsTheTextInTheBodyFontPlusThePadding)
{
    const auto font = lookAndFeel().getPopupMenuFont();
    for (const auto* text : { "Speech", "A much longer preset name" })
    {
        int width = 0;
        int height = 0;
        // 99 is passed as the standard item height, yet the expected height ignores it. Width is
        // the text width plus 30, and height is 12 plus the font height rounded up; for example, a
        // 15.2-pixel font gives 12 + 16 = 28.
        lookAndFeel().getIdealPopupMenuItemSizeWithOptions (text, false, 99, width, height, {});
        EXPECT_EQ (width, font.getStringWidth (text) + 30) << text;
        EXPECT_EQ (height, 12 + static_cast<int> (std::ceil (font.getHeight()))) << text;
    }
}

TEST_P (FrameworkDrawingTest, AScrollBarThumbIsAPillInsetByTwoBesideAOnePixelTrackLine)
{
    // A vertical bar 12 wide and 200 tall; its bounds, not the 50,50,1,1 area, decide where things
    // go.
    juce::ScrollBar bar (true);
    bar.setBounds (0, 0, 12, 200);

    auto image = transparentImage (12, 200);
    {
        juce::Graphics g (image);
        // The bar's own bounds count, not the area passed in.
        lookAndFeel().drawScrollbar (g, bar, 50, 50, 1, 1, true, 30, 100, true, true);
    }

    // The thumb starts at 30 with size 100, covering rows 30 to 130. Inset by two, the pill starts
    // at row 32, so row 33 is thumb and row 30 is background. Column 0 is the track line, and
    // column 11 lies past the thumb's right inset.
    const auto background = bar.findColour (juce::ScrollBar::backgroundColourId);
    EXPECT_TRUE (pixelIs (image, 0, 100, palette.track(), "the track line at the left edge"));
    EXPECT_TRUE (pixelIs (image, 1, 100, background, "beside the track line"));
    EXPECT_TRUE (pixelIs (image, 6, 80, palette.thumb(), "the thumb's middle"));
    EXPECT_TRUE (pixelIs (image, 6, 33, palette.thumb(), "the thumb's top, two in"));
    EXPECT_TRUE (pixelIs (image, 6, 30, background, "above the thumb"));
    EXPECT_TRUE (pixelIs (image, 2, 32, background, "the pill's rounded corner", 40));
    EXPECT_TRUE (pixelIs (image, 11, 80, background, "right of the thumb"));
}

TEST_P (FrameworkDrawingTest, ATabButtonDrawsOnlyAnUnderlineAndOnlyWhenSelectedOrHovered)
{
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setBounds (0, 0, 300, 30);
    bar.addTab ("Input", juce::Colours::transparentBlack, -1);
    bar.addTab ("Output", juce::Colours::transparentBlack, -1);
    // Tab 0 is selected. Tab 1 is not, and with both mouse flags false it is not hovered either.
    bar.setCurrentTabIndex (0);

    // Each tab is drawn at its own size into a fresh transparent image.
    const auto draw = [&] (int index)
    {
        auto& button = *bar.getTabButton (index);
        auto image = transparentImage (button.getWidth(), button.getHeight());
        juce::Graphics g (image);
        lookAndFeel().drawTabButton (button, g, false, false);
        return image;
    };

    const auto selected = draw (0);
    const auto height = selected.getHeight();
    // The underline fills the bottom two rows, and everything above them must stay unpainted.
    EXPECT_TRUE (pixelIs (selected, 10, height - 1, palette.outline(), "the underline"));
    EXPECT_TRUE (pixelIs (selected, 10, height - 2, palette.outline(), "the underline's second row"));
    EXPECT_TRUE (paintedBounds (selected, { 0, 0, selected.getWidth(), height - 2 }).isEmpty())
        << "no text and no outline";

    const auto other = draw (1);
    EXPECT_TRUE (paintedBounds (other, other.getBounds()).isEmpty()) << "neither selected nor hovered";
}

TEST_P (FrameworkDrawingTest, FrameworkButtonsComboBoxesAndTheirBackgroundsDrawNothing)
{
    juce::TextButton textButton;
    juce::ToggleButton toggleButton;
    juce::ComboBox comboBox;
    for (juce::Component* component :
         { static_cast<juce::Component*> (&textButton), static_cast<juce::Component*> (&toggleButton),
           static_cast<juce::Component*> (&comboBox) })
    {
        component->setBounds (0, 0, 60, 24);
        // The combo box background id is cleared on all three, so only the look and feel's own
        // drawing could leave pixels.
        component->setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
        const auto image = testsupport::snapshotOf (*component);
        EXPECT_TRUE (paintedBounds (image, image.getBounds()).isEmpty()) << component->getName();
    }
}

// Test names end in Light or Dark instead of a parameter index.
INSTANTIATE_TEST_SUITE_P (BothThemes, FrameworkDrawingTest, ::testing::Values (ColourScheme::Light, ColourScheme::Dark),
                          [] (const auto& test) { return test.param == ColourScheme::Dark ? "Dark" : "Light"; });

// Light presses OK and expects 1; Dark presses Cancel and expects 0.
struct AlertCase
{
    ColourScheme::Role role;
    const char* buttonToPress;
    int expectedAnswer;

    // Lets gtest print a case as the name of the button it presses.
    friend void PrintTo (const AlertCase& c, std::ostream* os) { *os << c.buttonToPress; }
};

class AlertWindowTest : public testsupport::UiTest, public ::testing::WithParamInterface<AlertCase>
{
protected:
    AlertWindowTest()
    {
        model.setColourScheme (GetParam().role);
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }

    ~AlertWindowTest() override
    {
        // Each box still modal is made to exit with result 0, and then the queued messages run.
        while (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);
        drainMessages();
    }
};

juce::TextButton* findButton (juce::Component& alert, const juce::String& text)
{
    // Only direct children are searched, matching the button text exactly.
    for (auto* child : alert.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

TEST_P (AlertWindowTest, TheOkCancelBoxWearsTheProductColoursAndAnswersItsCallback)
{
    const auto& param = GetParam();
    const Palette palette { param.role };
    std::optional<int> answer;

    // No associated component is passed. The answer comes later through the modal callback, so the
    // test pumps until it is set.
    juce::NativeMessageBox::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, "Reset the device",
        "Every setting goes back to how it left the factory.", nullptr,
        juce::ModalCallbackFunction::create ([&] (int result) { answer = result; }));
    ASSERT_TRUE (pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; },
                            "the box opens"));

    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    ASSERT_NE (alert, nullptr);
    auto* ok = findButton (*alert, "OK");
    auto* cancel = findButton (*alert, "Cancel");
    ASSERT_NE (ok, nullptr);
    ASSERT_NE (cancel, nullptr);

    const auto image =
        snapshotToFile (*alert, juce::String ("alert-window-") + (param.role == ColourScheme::Dark ? "dark" : "light"));
    EXPECT_TRUE (pixelIs (image, 4, alert->getHeight() - 4, palette.surfaceLight(), "the box's background"));
    EXPECT_TRUE (pixelIs (image, alert->getWidth() / 2, 0, palette.outline(), "the box's outline"));
    EXPECT_TRUE (pixelIs (image, 0, 0, palette.surfaceLight(), "the corner of the opaque window"));
    for (auto* button : { ok, cancel })
    {
        const auto bounds = button->getBounds();
        // The centre of each button's top edge is outline; three pixels in from its left edge is
        // surface, checked with a looser limit of 24.
        EXPECT_TRUE (
            pixelIs (image, bounds.getCentreX(), bounds.getY(), palette.outline(), "the button's outline at its top"));
        EXPECT_TRUE (pixelIs (image, bounds.getX() + 3, bounds.getCentreY(), palette.surfaceLight(),
                              "the button's surface inside its left edge", 24));
    }

    // Pressing the case's button must deliver that case's answer to the callback.
    findButton (*alert, param.buttonToPress)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return answer.has_value(); }, "the answer reaches the callback"));
    EXPECT_EQ (*answer, param.expectedAnswer);
}

INSTANTIATE_TEST_SUITE_P (BothThemes, AlertWindowTest,
                          ::testing::Values (AlertCase { ColourScheme::Light, "OK", 1 },
                                             AlertCase { ColourScheme::Dark, "Cancel", 0 }),
                          [] (const auto& test) { return test.param.role == ColourScheme::Dark ? "Dark" : "Light"; });

} // namespace
