/*
 * Checks the panel's geometry, which corners it rounds, the colours it paints, and that it stays
 * out of the way of input and accessibility. The geometry test reads the fill and border paths
 * from a panel with no parent. The painting test puts the panel in a parent that carries the
 * maker's look and feel, then samples a snapshot of the parent at chosen pixels.
 */
#include <trelvane/BorderedPanel.h>
#include <trelvane/LookAndFeel.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

using trelvane::BorderedPanel;
using trelvane::Corners;

// The border path is inset by half the thickness on each side, so a stroke of that thickness
// centred on it stays within the bounds. At thickness 10 the 100 by 40 panel gives 5 + 90 + 5
// across and 5 + 30 + 5 down.
TEST (BorderedPanel, TheBorderPathLiesInsideTheBounds)
{
    const struct
    {
        float thickness;
        juce::Rectangle<float> borderBounds;
    } cases[] {
        { 2.0f, { 1.0f, 1.0f, 98.0f, 38.0f } },
        { 10.0f, { 5.0f, 5.0f, 90.0f, 30.0f } },
        { 200.0f, { 100.0f, 100.0f, 0.0f, 0.0f } },
    };

    BorderedPanel panel;
    panel.setBounds (0, 0, 100, 40);
    EXPECT_EQ (panel.getBorderThickness(), 2.0f);
    EXPECT_EQ (panel.getFillPath().getBounds(), juce::Rectangle<float> (0.0f, 0.0f, 100.0f, 40.0f));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "thickness " << c.thickness);
        panel.setBorderThickness (c.thickness);
        const auto bounds = panel.getBorderPath().getBounds();
        EXPECT_EQ (bounds.getWidth(), c.borderBounds.getWidth());
        EXPECT_EQ (bounds.getHeight(), c.borderBounds.getHeight());
        // At thickness 200 the inset of 100 is larger than both sides, so only a zero size is
        // expected and the position of the empty rectangle is not checked.
        if (! c.borderBounds.isEmpty())
        {
            EXPECT_EQ (bounds, c.borderBounds);
        }
    }
}

TEST (BorderedPanel, RoundsOnlyTheChosenCorners)
{
    // The first two flags select the two top corners, and the fourth flag on its own gives
    // bottom-right.
    const auto topOnly = BorderedPanel::buildCornersToRound (true, true, false, false);
    EXPECT_EQ (topOnly, (BorderedPanel::CornerSet { Corners::topLeft, Corners::topRight }));
    EXPECT_EQ (BorderedPanel::buildCornersToRound (false, false, false, true),
               BorderedPanel::CornerSet { Corners::bottomRight });

    // Maker defaults: a white fill and a black border.
    trelvane::LookAndFeel lookAndFeel;
    juce::Component parent;
    parent.setLookAndFeel (&lookAndFeel);
    parent.setBounds (0, 0, 100, 40);
    BorderedPanel panel;
    parent.addAndMakeVisible (panel);
    panel.setBounds (parent.getLocalBounds());
    panel.setCornerRadius (12.0f);
    panel.setCornersToRound (topOnly);

    EXPECT_TRUE (panel.shouldRoundCorner (Corners::topRight));
    EXPECT_FALSE (panel.shouldRoundCorner (Corners::bottomLeft));

    // With a 12 pixel radius, the two top corner pixels fall outside the rounded outline and stay
    // transparent. The square bottom corners and the top edge lie inside the default 2 pixel
    // border.
    const auto image = parent.createComponentSnapshot (parent.getLocalBounds(), true, 1.0f);
    const struct
    {
        int x, y;
        juce::Colour expected;
        const char* what;
    } probes[] {
        { 0, 0, juce::Colours::transparentBlack, "the rounded top-left corner" },
        { 99, 0, juce::Colours::transparentBlack, "the rounded top-right corner" },
        { 0, 39, juce::Colours::black, "the square bottom-left corner, in the border" },
        { 99, 39, juce::Colours::black, "the square bottom-right corner, in the border" },
        { 50, 0, juce::Colours::black, "the top edge" },
        { 50, 20, juce::Colours::white, "the middle" },
    };
    // Edges are anti-aliased by a step or two.
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getAlpha() - b.getAlpha()) <= 3 && std::abs (a.getRed() - b.getRed()) <= 3 &&
               std::abs (a.getGreen() - b.getGreen()) <= 3 && std::abs (a.getBlue() - b.getBlue()) <= 3;
    };
    for (const auto& p : probes)
        EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), p.expected))
            << p.what << ": " << image.getPixelAt (p.x, p.y).toDisplayString (true) << " at " << p.x << ", " << p.y;

    // Detaches the panel and clears the look and feel pointer before the locals are destroyed.
    parent.removeChildComponent (&panel);
    parent.setLookAndFeel (nullptr);
}

TEST (BorderedPanel, IsDecorationOnly)
{
    juce::Component parent;
    parent.setBounds (0, 0, 100, 40);
    // getComponentAt only answers for a visible component, so without this the parent would return
    // null rather than itself.
    parent.setVisible (true);
    BorderedPanel panel;
    parent.addAndMakeVisible (panel);
    panel.setBounds (parent.getLocalBounds());

    // Clicks go through to whatever lies under it, and assistive technology skips it with its canvases.
    EXPECT_EQ (parent.getComponentAt (50, 20), &parent);
    EXPECT_FALSE (panel.isAccessible());
    // Each child of the panel covers the whole panel and is also hidden from assistive technology.
    for (auto* child : panel.getChildren())
    {
        EXPECT_FALSE (child->isAccessible());
        EXPECT_EQ (child->getBounds(), panel.getLocalBounds());
    }
}

} // namespace
