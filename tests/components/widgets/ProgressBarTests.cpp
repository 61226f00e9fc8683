/*
 * Compares the maker's trelvane progress bar with the product bar under each colour scheme. Across
 * the middle row, the maker's bar must fill the done fraction in the foreground colour, while the
 * product bar fills what is left, visible only inside a 2-pixel inset. The product bar is also
 * checked for a rounded trough with a shadow under its top edge, and for showing assistive
 * technology a single progress-bar element with no value interface. Both bars sit in one parent of
 * the bar's size and are snapshotted one at a time.
 */
#include "PanelsTestSupport.h"

#include <widgets/ProgressBar.h>

#include <trelvane/LookAndFeel.h>
#include <trelvane/ProgressBar.h>

namespace
{

using panelstests::countPixelsInRow;
using testsupport::pixelIs;

constexpr int barWidth = 200;
constexpr int barHeight = 20;
constexpr int middleRow = barHeight / 2;
// The product bar's foreground shows only inside a rounded inset of 2 pixels.
constexpr int productInset = 2;

class ProgressBarTest : public panelstests::ThemedTest
{
protected:
    ProgressBarTest()
    {
        parent.setBounds (0, 0, barWidth, barHeight);
        // Cast to Component* so both bar types fit in one initializer list.
        for (auto* bar : { static_cast<juce::Component*> (&makerBar), static_cast<juce::Component*> (&productBar) })
        {
            parent.addAndMakeVisible (*bar);
            bar->setBounds (parent.getLocalBounds());
        }
        // Only the fill is counted here; the maker's outline is probed in the maker's own tests.
        makerBar.setColour (trelvane::LookAndFeel::progressBarOutlineColourId, juce::Colours::transparentBlack);
    }

    juce::Colour colourOf (int colourId) const { return getInstalledLookAndFeel()->findColour (colourId); }

    juce::Component parent;
    trelvane::ProgressBar makerBar;
    kalmora::ProgressBar productBar;
};

TEST_P (ProgressBarTest, TheMakersBarFillsWhatIsDoneAndTheProductsWhatIsLeft)
{
    const struct
    {
        float progress;
        int makerFilled;
        int productFilled;
    } cases[] {
        { 0.0f, 0, 200 }, { 0.25f, 50, 150 }, { 0.5f, 100, 100 }, { 1.0f, 200, 0 },
        { -1.0f, 0, 200 }, // below 0 counts as 0
        { 3.0f, 200, 0 },  // above 1 counts as 1
    };

    const auto fill = colourOf (trelvane::LookAndFeel::progressBarForegroundColourId);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "progress " << c.progress);
        makerBar.setNormalisedProgress (c.progress);
        productBar.setNormalisedProgress (c.progress);

        EXPECT_EQ (countPixelsInRow (testsupport::snapshotOf (makerBar), middleRow, fill), c.makerFilled);
        // The inset hides 2 pixels at each end: 150 filled shows clamp(150, 2, 198) - 2 = 148, 200
        // shows 196, and 0 shows 0.
        const auto productVisible = std::clamp (c.productFilled, productInset, barWidth - productInset) - productInset;
        EXPECT_EQ (countPixelsInRow (testsupport::snapshotOf (productBar), middleRow, fill), productVisible);
    }
}

TEST_P (ProgressBarTest, TheProductBarIsARoundedTroughWithAnInnerShadow)
{
    productBar.setNormalisedProgress (1.0f);
    const auto image = snapshotToFile (productBar, "progress-bar-empty-" + kalmora::ColourScheme::getName (GetParam()));
    const auto trough = colourOf (trelvane::LookAndFeel::progressBarBackgroundColourId);

    EXPECT_TRUE (pixelIs (image, 0, 0, juce::Colours::transparentBlack, "the rounded top-left corner"));
    EXPECT_TRUE (pixelIs (image, barWidth - 1, barHeight - 1, juce::Colours::transparentBlack,
                          "the rounded bottom-right corner"));
    // Row 17 at x = 190 is near the bottom-right end, away from the shadowed top edge.
    EXPECT_TRUE (pixelIs (image, 190, barHeight - 3, trough, "the trough away from the shadowed edges"));

    // The shadow falls from the top edge into the trough.
    const auto underTopEdge = image.getPixelAt (100, 2);
    EXPECT_TRUE (panelstests::isDarkerThan (underTopEdge, trough))
        << "under the top edge " << testsupport::describeColour (underTopEdge) << ", trough "
        << testsupport::describeColour (trough);
}

TEST_P (ProgressBarTest, AssistiveTechnologySeesOnlyTheBarAsAProgressBar)
{
    // Accessibility handlers are only handed out inside a window.
    testsupport::TestWindow window;
    window.getContent().addAndMakeVisible (parent);

    const auto elements = panelstests::accessibleComponentsUnder (productBar);
    ASSERT_EQ (elements.size(), 1u);
    EXPECT_EQ (elements.front(), &productBar);
    auto* handler = productBar.getAccessibilityHandler();
    ASSERT_NE (handler, nullptr);
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::progressBar);
    // A null value interface means no numeric value is exposed, only the role.
    EXPECT_EQ (handler->getValueInterface(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Themes, ProgressBarTest,
                          ::testing::Values (kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark),
                          panelstests::themeName);

} // namespace
