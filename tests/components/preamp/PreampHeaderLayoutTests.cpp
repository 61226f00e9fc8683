/*
 * Checks the preamp header helpers: PreampHeaderLayout places title, extra flex items and action
 * button in one fixed left-to-right order whatever order they were added in, calculateLabelBounds
 * sizes a caption to its text and centres it under an anchor, and the title widgets carry fixed
 * settings. The fixture installs the look and feel in its constructor so every widget built in a
 * test finds it.
 */
#include "preamp/PreampHeaderLayout.h"

#include <base-components/Colours.h>
#include <widgets/LookAndFeel.h>

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

using kalmora::PreampHeaderLayout;

class PreampHeaderTest : public testsupport::UiTest
{
protected:
    PreampHeaderTest() { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }
};

TEST_F (PreampHeaderTest, TheRowReadsTitleExtrasActionWhateverTheOrderOfTheCalls)
{
    using Step = std::function<void (PreampHeaderLayout&)>;

    kalmora::PreampTitleLabel title;
    kalmora::EnhanceEditButton action;
    juce::Component gap, control;

    const Step addTitle = [&] (PreampHeaderLayout& layout) { layout.withTitle (title); };
    const Step addAction = [&] (PreampHeaderLayout& layout) { layout.withActionButton (action); };
    // The control asks for an order of its own: it still sits among the extras.
    const Step addExtras = [&] (PreampHeaderLayout& layout)
    {
        layout.withAdditionalFlexItems (
            { juce::FlexItem (gap).withFlex (1.0f), juce::FlexItem (control).withWidth (36.0f).withOrder (7) });
    };

    // Four call orders, including extras before everything and title last; all must give the same
    // bounds.
    const std::vector<std::vector<Step>> orders {
        { addTitle, addAction, addExtras },
        { addAction, addTitle, addExtras },
        { addExtras, addTitle, addAction },
        { addExtras, addAction, addTitle },
    };

    for (size_t i = 0; i < orders.size(); ++i)
    {
        SCOPED_TRACE (i);
        // A fresh layout per order while the widgets are reused, so each performLayout overwrites
        // the previous bounds.
        PreampHeaderLayout layout;
        for (const auto& step : orders[i])
            step (layout);

        layout.performLayout ({ 10, 5, 300, 30 });

        const auto actionWidth = action.getMinimumRequiredWidth();
        // The area runs from x 10 to 310: the title starts 2 px in at 12 and is 52 wide, the
        // action sits flush at the right edge, the control sits 8 px left of it, and the gap fills
        // the space between title and control.
        EXPECT_EQ (title.getBounds(), juce::Rectangle<int> (12, 5, 52, 30));
        EXPECT_EQ (action.getBounds(), juce::Rectangle<int> (310 - actionWidth, 5, actionWidth, 30));
        EXPECT_EQ (control.getBounds(), juce::Rectangle<int> (310 - actionWidth - 8 - 36, 5, 36, 30));
        EXPECT_EQ (gap.getX(), title.getRight());
        EXPECT_EQ (gap.getRight(), control.getX());
    }
}

TEST_F (PreampHeaderTest, ACaptionIsAsWideAsItsTextAndCentredUnderItsAnchor)
{
    trelvane::Label caption ("Auto Gain", trelvane::fontIds::body);
    // Rounded up so a fractional text width still fits inside whole pixels.
    const auto width = static_cast<int> (std::ceil (caption.getMinimumWidth()));
    ASSERT_GT (width, 0);

    const juce::Rectangle<int> row { 0, 70, 400, 16 };
    const auto bounds = kalmora::calculateLabelBounds (caption, row, { 100, 20, 51, 40 });

    // Both halves are whole pixels, each rounded down: 51 / 2 is 25.
    EXPECT_EQ (bounds, juce::Rectangle<int> (100 + 25 - width / 2, 70, width, 16));
}

TEST_F (PreampHeaderTest, TheTitleWidgetsCarryTheirSettings)
{
    kalmora::PreampTitleLabel title;
    EXPECT_FALSE (title.isAccessible());
    EXPECT_EQ (title.getFontId(), 0x0F000002);
    EXPECT_EQ (title.getJustificationType().getFlags(), 33);

    kalmora::PreampEnhanceButton enhance;
    EXPECT_EQ (enhance.getInnerButton().getTitle(), "Enhance");
    EXPECT_EQ (enhance.findColour (kalmora::Button::toggledFillColourId), kalmora::colours::green);
    EXPECT_EQ (enhance.findColour (kalmora::Button::toggledContentColourId), kalmora::colours::neutral07);
    // Enhance is padded 3 px on every side, while Edit below has 3 px at top and bottom and 8 px
    // at left and right.
    EXPECT_EQ (enhance.getPadding(), juce::BorderSize<int> (3));

    kalmora::EnhanceEditButton edit;
    EXPECT_EQ (edit.getComponentID(), "enhanceEditButton");
    EXPECT_EQ (edit.getInnerButton().getTitle(), "Edit");
    // The Edit button draws no text of its own while its inner button still reports the title
    // "Edit" to screen readers.
    EXPECT_TRUE (edit.getText().isEmpty());
    EXPECT_EQ (edit.getStyle(), kalmora::Button::Style::flat);
    EXPECT_EQ (edit.getPadding(), juce::BorderSize<int> (3, 8, 3, 8));
}

} // namespace
