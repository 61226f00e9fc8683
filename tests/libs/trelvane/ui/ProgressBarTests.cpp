/*
 * Checks the trelvane progress bar's stored value, drawing, colour lookup, child canvases and
 * accessibility. The fixture sets three progress-bar colours on its own look-and-feel, installs it
 * as the framework default before sizing the bar to 200 x 20, and clears that default in its
 * destructor. The bar is declared after the look-and-feel, so it is destroyed first. Drawing is
 * checked by sampling single pixels of a snapshot at the edges and on either side of the end of
 * the done part.
 */
#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/Snapshots.h>
#include <trelvane/LookAndFeel.h>
#include <trelvane/ProgressBar.h>

#include <gtest/gtest.h>

namespace
{

using testsupport::pixelIs;

// Three distinct opaque colours, so each sampled pixel can be traced to exactly one part.
const auto background = juce::Colour (0xff102030);
const auto outline = juce::Colour (0xffe0c040);
const auto foreground = juce::Colour (0xff40a0f0);

class MakerProgressBarTest : public ::testing::Test
{
protected:
    MakerProgressBarTest()
    {
        lookAndFeel.setColour (trelvane::LookAndFeel::progressBarBackgroundColourId, background);
        lookAndFeel.setColour (trelvane::LookAndFeel::progressBarOutlineColourId, outline);
        lookAndFeel.setColour (trelvane::LookAndFeel::progressBarForegroundColourId, foreground);
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        bar.setBounds (0, 0, 200, 20);
    }

    ~MakerProgressBarTest() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    trelvane::LookAndFeel lookAndFeel;
    trelvane::ProgressBar bar;
};

TEST_F (MakerProgressBarTest, KeepsTheValueAsGivenAndStartsAtZero)
{
    EXPECT_EQ (bar.getNormalisedProgress(), 0.0f);
    // Values outside 0 to 1 are stored as given, not clamped.
    for (const auto value : { 0.25f, -1.0f, 3.0f })
    {
        bar.setNormalisedProgress (value);
        EXPECT_EQ (bar.getNormalisedProgress(), value);
    }
}

TEST_F (MakerProgressBarTest, DrawsTheDonePartInsideAnOutlineOnTheBackground)
{
    bar.setNormalisedProgress (0.25f);
    const auto image = testsupport::snapshotOf (bar);

    EXPECT_TRUE (pixelIs (image, 0, 10, outline, "the outline at the left"));
    EXPECT_TRUE (pixelIs (image, 199, 10, outline, "the outline at the right"));
    EXPECT_TRUE (pixelIs (image, 100, 0, outline, "the outline at the top"));
    EXPECT_TRUE (pixelIs (image, 100, 19, outline, "the outline at the bottom"));
    // At 0.25 of 200 pixels the done part spans x 0 to 49, so 49 is its last pixel and 50 the
    // first still to go.
    EXPECT_TRUE (pixelIs (image, 49, 10, foreground, "the last done pixel"));
    EXPECT_TRUE (pixelIs (image, 50, 10, background, "the first pixel still to go"));
}

TEST_F (MakerProgressBarTest, BarColoursComeFromTheBarOrItsParents)
{
    juce::Component parent;
    parent.addAndMakeVisible (bar);
    const auto ownForeground = juce::Colour (0xff00ff00);
    // The parent supplies only the background and the bar only the foreground, so each sampled
    // half shows which source won.
    parent.setColour (trelvane::LookAndFeel::progressBarBackgroundColourId, juce::Colours::red);
    bar.setColour (trelvane::LookAndFeel::progressBarForegroundColourId, ownForeground);
    bar.setNormalisedProgress (0.5f);

    const auto image = testsupport::snapshotOf (bar);
    EXPECT_TRUE (pixelIs (image, 20, 10, ownForeground, "the done part"));
    EXPECT_TRUE (pixelIs (image, 150, 10, juce::Colours::red, "the part still to go"));
}

TEST_F (MakerProgressBarTest, ItsCanvasesAreDecorativeAndFillTheBar)
{
    ASSERT_EQ (bar.getNumChildComponents(), 2);
    for (auto* canvas : bar.getChildren())
    {
        EXPECT_FALSE (canvas->isAccessible());
        EXPECT_TRUE (canvas->isVisible());
        EXPECT_EQ (canvas->getBounds(), bar.getLocalBounds());
        // Both start true, so the checks below prove that getInterceptsMouseClicks wrote false to
        // each.
        bool self = true;
        bool children = true;
        canvas->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
    }
}

TEST_F (MakerProgressBarTest, AssistiveTechnologySeesOneProgressBarWithoutAValue)
{
    // Made directly: the framework hands handlers out only inside a window.
    const auto handler = bar.createAccessibilityHandler();
    EXPECT_EQ (handler->getRole(), juce::AccessibilityRole::progressBar);
    // Without a value interface, assistive technology gets the role but not the amount done.
    EXPECT_EQ (handler->getValueInterface(), nullptr);
    for (auto* canvas : bar.getChildren())
        EXPECT_FALSE (canvas->isAccessible());
}

} // namespace
