/*
 * Tests the panel component. The cases cover the layout of its header row, how its title reaches
 * the label and assistive technology, ownership of its header button, which elements are
 * accessible and how keyboard focus reaches them, and a drop shadow that the panel adds as a
 * second child of its parent and that follows the panel. Two further tests check the themed
 * rounded gradient background and that the panel, progress bar and cutout draw nothing when the
 * look and feel lacks their painters. PanelTest installs the product look and feel and owns one
 * panel; the table-driven layout test builds a fresh panel for each row.
 */
#include "PanelsTestSupport.h"

#include <widgets/Button.h>
#include <widgets/PanelComponent.h>
#include <widgets/ProgressBar.h>
#include <widgets/PushButton.h>
#include <widgets/SurfaceCutout.h>

#include <trelvane/Label.h>

#include <optional>

namespace
{

using testsupport::pixelIs;

// Colour ids read from the installed look and feel as the light and dark ends of the expected
// surface gradient.
constexpr int surfaceLightColourId = 1;
constexpr int surfaceDarkColourId = 2;

/** A header button whose minimum width the test chooses. */
class SizedButton : public kalmora::Button
{
public:
    // Lets a layout case fix the button's minimum width directly, independent of any text.
    explicit SizedButton (int width)
        : minimumWidth (width)
    {
    }

    int getMinimumRequiredWidth() const override { return minimumWidth; }

private:
    int minimumWidth;
};

class PanelTest : public testsupport::UiTest
{
protected:
    PanelTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    // Finds the title label by its component ID; the result is null if there is no such child or
    // it is not a trelvane::Label.
    trelvane::Label* findTitleLabel() const
    {
        return dynamic_cast<trelvane::Label*> (panel.findChildWithID (kalmora::PanelComponent::ChildComponentIds::titleLabel));
    }

    kalmora::PanelComponent panel;
};

// In the first row (400 x 300, header 48, button 80) the row is inset 10 on the left and 8 on the
// right, top and bottom. The button therefore sits at 400 - 8 - 80 = 312 and is 48 - 16 = 32 high,
// and the title spans x = 10 to 312, 302 wide. Rows that are too narrow or too low expect widths
// and heights of zero rather than negative ones, and a button wider than the row takes the whole
// row.
TEST_F (PanelTest, TheHeaderRowPutsTheButtonFlushRightAndTheTitleInWhatIsLeft)
{
    const struct
    {
        int width;
        int height;
        int headerHeight;
        std::optional<int> buttonMinimumWidth;
        juce::Rectangle<int> button;
        juce::Rectangle<int> title;
    } cases[] {
        { 400, 300, 48, 80, { 312, 8, 80, 32 }, { 10, 8, 302, 32 } },
        { 400, 300, 48, std::nullopt, {}, { 10, 8, 382, 32 } },
        { 400, 30, 48, std::nullopt, {}, { 10, 8, 382, 14 } },  // a panel lower than the header row
        { 100, 300, 48, 200, { 10, 8, 82, 32 }, { 10, 8, 0, 32 } }, // a button wider than the row
        { 400, 300, 10, 80, { 312, 8, 80, 0 }, { 10, 8, 302, 0 } },  // a row lower than the padding
        { 12, 300, 48, 80, { 10, 8, 0, 32 }, { 10, 8, 0, 32 } },    // a panel narrower than the padding
    };

    for (const auto& c : cases)
    {
        // Labels any failure with the row's size and header height, since all rows run in one
        // test.
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height << ", header " << c.headerHeight);
        kalmora::PanelComponent subject;
        subject.setBounds (0, 0, c.width, c.height);
        if (c.buttonMinimumWidth)
            subject.setPanelHeaderButton (std::make_unique<SizedButton> (*c.buttonMinimumWidth));

        subject.setPanelHeaderHeight (c.headerHeight);

        // A row without a button checks only the title.
        if (auto* button = subject.getPanelHeaderButton())
        {
            EXPECT_EQ (button->getBounds(), c.button);
            // BorderSize takes top, left, bottom, right, so the button is expected to have 3
            // pixels of padding above and below and 9 on each side.
            EXPECT_EQ (button->getPadding(), juce::BorderSize<int> (3, 9, 3, 9));
        }
        auto* title = subject.findChildWithID (kalmora::PanelComponent::ChildComponentIds::titleLabel);
        ASSERT_NE (title, nullptr);
        EXPECT_EQ (title->getBounds(), c.title);
    }
}

// One call must set both the visible label's text and the panel's own title, which assistive
// technology reads.
TEST_F (PanelTest, TheTitleGoesToTheLabelAndToThePanelForAssistiveTechnology)
{
    panel.setPanelTitle ("Settings");

    auto* label = findTitleLabel();
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getText(), "Settings");
    EXPECT_EQ (label->getFontId(), 0x0F000002);
    EXPECT_TRUE (label->isVisible());
    EXPECT_EQ (panel.getTitle(), "Settings");
}

TEST_F (PanelTest, ANewHeaderButtonReplacesAndDeletesTheOldOne)
{
    EXPECT_EQ (panel.getPanelHeaderButton(), nullptr);

    panel.setPanelHeaderButton (std::make_unique<kalmora::Button>());
    // A SafePointer turns null when its component is deleted, so the check after the replacement
    // proves the old button was deleted, not just detached.
    juce::Component::SafePointer<kalmora::Button> first (panel.getPanelHeaderButton());
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getComponentID(), "headerButton");
    EXPECT_EQ (first->getParentComponent(), &panel);
    EXPECT_TRUE (first->isVisible());

    panel.setPanelHeaderButton (std::make_unique<kalmora::Button>());
    EXPECT_EQ (first, nullptr);
    auto* second = panel.getPanelHeaderButton();
    ASSERT_NE (second, nullptr);
    // The new button takes over the same component ID.
    EXPECT_EQ (panel.findChildWithID ("headerButton"), second);
}

TEST_F (PanelTest, AssistiveTechnologySeesThePanelAndItsButtonOnly)
{
    // The panel goes inside a test window because accessibility handlers are only handed out
    // inside a window.
    testsupport::TestWindow window;
    window.getContent().addAndMakeVisible (panel);
    panel.setBounds (0, 0, 300, 200);
    panel.setPanelTitle ("Settings");
    panel.setPanelHeaderButton (std::make_unique<kalmora::Button>());
    panel.setPanelHeaderHeight (48);

    // A focus container, but not a keyboard focus container.
    EXPECT_TRUE (panel.isFocusContainer());
    EXPECT_FALSE (panel.isKeyboardFocusContainer());
    auto* handler = panel.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getTitle(), "Settings");

    // The button's inner framework button is the one element inside; label and background are hidden.
    auto* button = panel.getPanelHeaderButton();
    // The panel's one accessible child must be the header button's inner framework button.
    const auto children = handler->getChildren();
    ASSERT_EQ (children.size(), 1u);
    EXPECT_EQ (&children.front()->getComponent(), &button->getInnerButton());
    EXPECT_EQ (findTitleLabel()->getAccessibilityHandler(), nullptr);
    // Walks every accessible component under the panel and accepts only the panel, the header
    // button, or something inside that button.
    for (auto* element : panelstests::accessibleComponentsUnder (panel))
        EXPECT_TRUE (element == &panel || element == button || button->isParentOf (element))
            << "an element of type " << typeid (*element).name();

    // Keyboard focus reaches the header button from within the panel.
    auto traverser = panel.createKeyboardFocusTraverser();
    ASSERT_NE (traverser, nullptr);
    auto* first = traverser->getDefaultComponent (&panel);
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first == button || button->isParentOf (first));
}

// The panel at (20, 20), 100 x 50, has its bottom edge at y = 70: shadow is expected 3 pixels
// below it at y = 73, but not at y = 95. After the move to (40, 40) the edge is at y = 90 (probe
// at 93). After the resize to 100 x 120 the bottom edge is at y = 160 (probe at 163) and the right
// edge at x = 140 (probe at 143).
TEST_F (PanelTest, TheShadowFollowsMovesAndResizes)
{
    juce::Component parent;
    parent.setBounds (0, 0, 200, 200);
    parent.addAndMakeVisible (panel);
    panel.setBounds (20, 20, 100, 50);

    // Takes a fresh snapshot on each call, so every probe sees the current layout. Alpha up to 8
    // counts as no shadow.
    const auto shadowBelow = [&parent] (int x, int y) { return testsupport::snapshotOf (parent).getPixelAt (x, y).getAlpha() > 8; };
    EXPECT_TRUE (shadowBelow (70, 73)) << "under the bottom edge";
    EXPECT_FALSE (shadowBelow (70, 95));

    panel.setTopLeftPosition (40, 40);
    EXPECT_TRUE (shadowBelow (90, 93)) << "under the moved bottom edge";

    panel.setSize (100, 120);
    EXPECT_TRUE (shadowBelow (90, 163)) << "under the bottom edge after a resize";
    EXPECT_TRUE (shadowBelow (143, 150)) << "beside the right edge after a resize";
}

TEST_F (PanelTest, AHeaderButtonMayDeleteItsPanelFromItsClickAndTheShadowGoesWithIt)
{
    juce::Component parent;
    auto owned = std::make_unique<kalmora::PanelComponent>();
    parent.addAndMakeVisible (*owned);
    owned->setBounds (0, 0, 300, 200);
    owned->setPanelHeaderButton (std::make_unique<kalmora::PushButton>());
    owned->setPanelHeaderHeight (48);
    // The panel adds its shadow to the parent as a second child.
    ASSERT_EQ (parent.getNumChildComponents(), 2) << "the panel and its shadow";

    // The click handler destroys the panel that owns the button being clicked.
    owned->getPanelHeaderButton()->onClick = [&owned] { owned.reset(); };
    owned->getPanelHeaderButton()->triggerClick();

    // triggerClick delivers the click through the message queue, so the test pumps messages until
    // the panel is gone.
    ASSERT_TRUE (pumpUntil ([&owned] { return owned == nullptr; }, "the close button deleting its panel"));
    // No children are left afterwards, so the shadow was removed together with the panel.
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

// A named subclass so that this suite gets its own theme instantiation.
class ThemedPanelTest : public panelstests::ThemedTest
{
};

// The panel is 200 x 100, so its centre (100, 50) is hypot(100, 50) ≈ 111.8 from the top-left
// corner. Pixel (4, 4) is sampled at its centre, (4.5, 4.5), about 6.4 away, so it is expected
// about 6% of the way from light to dark, within a tolerance of 4. Points at or beyond the centre
// stay fully dark.
TEST_P (ThemedPanelTest, TheBackgroundIsTheRoundedSurfaceGradient)
{
    juce::Component parent;
    parent.setBounds (0, 0, 200, 100);
    kalmora::PanelComponent panel;
    parent.addAndMakeVisible (panel);
    panel.setBounds (parent.getLocalBounds());

    const auto image = snapshotToFile (panel, "panel-" + kalmora::ColourScheme::getName (GetParam()));
    const auto* lookAndFeel = getInstalledLookAndFeel();
    const auto light = lookAndFeel->findColour (surfaceLightColourId);
    const auto dark = lookAndFeel->findColour (surfaceDarkColourId);

    EXPECT_TRUE (pixelIs (image, 0, 0, juce::Colours::transparentBlack, "the rounded top-left corner"));
    EXPECT_TRUE (pixelIs (image, 199, 99, juce::Colours::transparentBlack, "the rounded bottom-right corner"));
    // The gradient runs from the top-left corner to the centre, half the diagonal away.
    const auto halfDiagonal = std::hypot (100.0f, 50.0f);
    EXPECT_TRUE (pixelIs (image, 4, 4, light.interpolatedWith (dark, std::hypot (4.5f, 4.5f) / halfDiagonal),
                          "near the top-left corner", 4));
    EXPECT_TRUE (pixelIs (image, 100, 50, dark, "the centre"));
    EXPECT_TRUE (pixelIs (image, 190, 90, dark, "beyond the centre"));
}

INSTANTIATE_TEST_SUITE_P (Themes, ThemedPanelTest,
                          ::testing::Values (kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark),
                          panelstests::themeName);

TEST (PanelsWithoutTheirPainter, DrawNothingAndTheBarAndCutoutCastNoShadow)
{
    // It knows the shadow colour, which the panel's shadow needs without a painter.
    juce::LookAndFeel_V4 withoutPainters;
    withoutPainters.setColour (6, juce::Colours::black);
    // Installs a look and feel without the product's painter methods as the default, so every
    // widget built below falls back to it.
    juce::LookAndFeel::setDefaultLookAndFeel (&withoutPainters);
    {
        juce::Component parent;
        parent.setBounds (0, 0, 100, 60);
        kalmora::PanelComponent panel;
        kalmora::ProgressBar bar;
        kalmora::SurfaceCutout cutout;
        cutout.setCornerRadius (6.0f);
        for (auto* widget : { static_cast<juce::Component*> (&panel), static_cast<juce::Component*> (&bar),
                              static_cast<juce::Component*> (&cutout) })
        {
            parent.addAndMakeVisible (*widget);
            widget->setBounds (parent.getLocalBounds());
            // Each widget is snapshotted alone, and every probe point must be fully transparent.
            const auto image = testsupport::snapshotOf (*widget);
            for (auto point : { juce::Point<int> (3, 3), juce::Point<int> (50, 2), juce::Point<int> (50, 30) })
                EXPECT_EQ (image.getPixelAt (point.x, point.y).getAlpha(), 0)
                    << typeid (*widget).name() << " at " << point.toString();
            // Removed before the next widget is added, so the parent holds one widget at a time.
            parent.removeChildComponent (widget);
        }
    }
    // Passing nullptr restores the framework's own default look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

} // namespace
