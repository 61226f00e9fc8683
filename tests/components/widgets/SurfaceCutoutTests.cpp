/*
 * Checks kalmora::SurfaceCutout under each colour scheme. The corner radius must clip the painted
 * surface. The shadow must appear only on a resize after the cutout has joined a tree with a
 * painter. The look-and-feel must draw the same pixels in thin bands as a plain rounded rectangle.
 * None of the cutout's children may reach assistive technology. A second fixture puts the cutout
 * in a holder over a striped, buffered backdrop and checks that leaving out the area
 * getAreaHiddenFrom reports gives the same window as copying everything, for seven arrangements.
 */
#include "PanelsTestSupport.h"

#include <widgets/ClipAwareComponentImage.h>
#include <widgets/SurfaceCutout.h>

#include <functional>
#include <string>
#include <tuple>

namespace
{

using testsupport::pixelIs;

// The colour id that the tests read from the theme for the expected fill and override on the
// cutout; both uses must name the same id.
constexpr int surfaceColourId = 0;

// A 100 x 60 parent and a cutout that is not yet added to it, so each test chooses when the cutout
// joins the tree.
class SurfaceCutoutTest : public panelstests::ThemedTest
{
protected:
    SurfaceCutoutTest() { parent.setBounds (0, 0, 100, 60); }

    // The expected fill is looked up in the theme installed for this parameter, not on the cutout,
    // so a colour set on the cutout alone is not reflected here.
    juce::Colour surface() const { return getInstalledLookAndFeel()->findColour (surfaceColourId); }

    juce::Component parent;
    kalmora::SurfaceCutout cutout;
};

TEST_P (SurfaceCutoutTest, TheCornerRadiusRoundsTheSurfaceAndItsShadow)
{
    parent.addAndMakeVisible (cutout);
    cutout.setBounds (parent.getLocalBounds());

    const struct
    {
        float radius;
        // With radius 0 the corner pixel (1, 1) is fully painted (255); with radius 12 it falls
        // outside the rounded corner and stays fully transparent (0).
        juce::uint8 cornerAlpha; // at (1, 1)
    } cases[] {
        { 0.0f, 255 },
        { 12.0f, 0 },
    };

    for (const auto& c : cases)
    {
        // Both radii run in one test, so each failure is labelled with the radius that produced
        // it.
        SCOPED_TRACE (testing::Message() << "radius " << c.radius);
        cutout.setCornerRadius (c.radius);
        EXPECT_EQ (cutout.getCornerRadius(), c.radius);
        const auto image = testsupport::snapshotOf (cutout);
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), c.cornerAlpha);
        // The centre (50, 30) of the 100 x 60 area must be surface-coloured whatever the radius.
        EXPECT_TRUE (pixelIs (image, 50, 30, surface(), "the middle of the surface"));
    }
}

TEST_P (SurfaceCutoutTest, TheShadowComesWithTheFirstResizeThatHasAPainter)
{
    // Taken as the sign of a shadow: the pixel at (50, 2), just under the top edge, is darker than
    // the surface.
    const auto shadowUnderTheTopEdge = [this]
    {
        return panelstests::isDarkerThan (testsupport::snapshotOf (cutout).getPixelAt (50, 2), surface());
    };

    // Outside any tree the cutout has no painter yet: the radius is kept, no shadow is built.
    cutout.setCornerRadius (8.0f);
    // A resize with no parent yet must still leave the radius in place, even though nothing can be
    // built.
    cutout.setBounds (parent.getLocalBounds());
    EXPECT_EQ (cutout.getCornerRadius(), 8.0f);

    parent.addAndMakeVisible (cutout);
    // Joining the tree by itself builds nothing, so the pixel under the top edge is still plain
    // surface.
    EXPECT_TRUE (pixelIs (testsupport::snapshotOf (cutout), 50, 2, surface(), "under the top edge, before a resize"));
    EXPECT_FALSE (shadowUnderTheTopEdge());

    // A one-pixel change in height is the first resize with a painter present, and it is what
    // brings the shadow.
    cutout.setSize (100, 61);
    EXPECT_TRUE (shadowUnderTheTopEdge());
    // Saves a reference image for each scheme, named after the scheme.
    snapshotToFile (cutout, "surface-cutout-" + kalmora::ColourScheme::getName (GetParam()));
}

TEST_P (SurfaceCutoutTest, EachBandRepaintedIsThePixelsOfTheRoundedSurfaceThere)
{
    parent.addAndMakeVisible (cutout);
    // The code under test is the installed look-and-feel seen through
    // SurfaceCutoutLookAndFeelMethods; the test stops at once if the theme does not provide it.
    auto* painter_ = dynamic_cast<kalmora::SurfaceCutoutLookAndFeelMethods*> (getInstalledLookAndFeel());
    ASSERT_NE (painter_, nullptr);
    auto& painter = *painter_;
    // A tall strip, a wide strip, one only 9 pixels wide (less than the 12 that two 6-pixel
    // corners span) and a fractional radius, so the corner arcs cross band edges at varied places.
    for (const auto& [width, height, radius] : { std::tuple { 30, 127, 6.0f }, std::tuple { 341, 40, 6.0f },
                                                 std::tuple { 9, 60, 6.0f }, std::tuple { 40, 40, 2.5f } })
    {
        SCOPED_TRACE (std::to_string (width) + " x " + std::to_string (height));
        cutout.setCornerRadius (radius);
        cutout.setBounds (0, 0, width, height);
        const auto area = cutout.getLocalBounds();
        // The surface as a rounded shape, whatever the band.
        const auto shape = [&, r = radius] (juce::Graphics& g)
        {
            g.setColour (surface());
            g.fillRoundedRectangle (area.toFloat(), r);
        };
        // Each size is painted in bands 1 and 4 pixels thick, as rows and as columns;
        // firstDifference gives an empty string when the two images match, otherwise a description
        // of the first mismatch.
        for (const auto thickness : { 1, 4 })
            for (const auto rows : { true, false })
                EXPECT_EQ (panelstests::firstDifference (
                               panelstests::drawnInBands (area, thickness, rows, [&] (juce::Graphics& g) { painter.drawSurfaceCutout (g, cutout); }),
                               panelstests::drawnInBands (area, thickness, rows, shape)),
                           "")
                    << thickness << (rows ? " rows" : " columns");
    }
}

TEST_P (SurfaceCutoutTest, AssistiveTechnologySeesNothingOfIt)
{
    parent.addAndMakeVisible (cutout);
    cutout.setBounds (parent.getLocalBounds());

    // Every child of the cutout must expose no accessible component beneath it.
    for (auto* child : cutout.getChildren())
        EXPECT_TRUE (panelstests::accessibleComponentsUnder (*child).empty());
}

/** A buffered backdrop with a cutout in a holder in front of it: the backdrop leaves out what the cutout
    covers, and the window looks the same as when it copies everything. */
class CoveredBackdropTest : public panelstests::ThemedTest
{
public:
    // The backdrop fills the 120 x 80 parent, the holder sits at (10, 10) with size 100 x 60 in
    // front of it, and the cutout sits at (5, 5) with size 80 x 40 inside the holder, so on the
    // backdrop it covers (15, 15) to (95, 55).
    CoveredBackdropTest()
    {
        parent.setBounds (0, 0, 120, 80);
        backdrop.setBounds (parent.getLocalBounds());
        // Stripes and a gradient: any pixel of it left showing, or left out wrongly, is seen.
        backdrop.setPaintFunction (
            [] (juce::Graphics& g)
            {
                g.setGradientFill (juce::ColourGradient (juce::Colours::orange, 0.0f, 0.0f, juce::Colours::teal, 120.0f, 80.0f, false));
                g.fillAll();
                g.setColour (juce::Colours::black.withAlpha (0.4f));
                // Dark one-pixel lines every three pixels, so an exclusion that is off by a single
                // pixel changes the result.
                for (int x = 0; x < 120; x += 3)
                    g.fillRect (x, 0, 1, 80);
            });
        parent.addAndMakeVisible (backdrop);
        holder.setBounds (10, 10, 100, 60);
        parent.addAndMakeVisible (holder);
        cutout.setBounds (5, 5, 80, 40);
        cutout.setCornerRadius (6.0f);
        holder.addAndMakeVisible (cutout);
    }

    /** The parent painted in bands of rows or columns, as a window repaints what changed. */
    juce::Image drawn (bool leavingOutWhatIsHidden, int thickness, bool rows)
    {
        // The buffering is set up again on every call. With true it gets a callback that reports
        // the area the cutout hides; with false it has none. Two calls in a row therefore compare
        // the two modes on the same layout.
        if (leavingOutWhatIsHidden)
            kalmora::bufferInClipAwareImage (backdrop, [this] { return kalmora::SurfaceCutout::getAreaHiddenFrom (backdrop); });
        else
            kalmora::bufferInClipAwareImage (backdrop);
        // paintEntireComponent with true ignores the parent's own alpha level while painting each
        // band.
        return panelstests::drawnInBands (parent.getLocalBounds(), thickness, rows,
                                          [this] (juce::Graphics& g) { parent.paintEntireComponent (g, true); });
    }

    juce::Component parent;
    trelvane::Canvas backdrop;
    juce::Component holder;
    kalmora::SurfaceCutout cutout;
};

TEST_P (CoveredBackdropTest, WhatItLeavesOutIsWhatTheCutoutPaintsOver)
{
    const struct
    {
        const char* name;
        std::function<void (CoveredBackdropTest&)> arrange;
        // Whether the cutout's centre is expected inside the hidden area: only the default
        // arrangement and the one partly outside its holder expect it.
        bool hides;
    } cases[] {
        { "opaque surface in front", [] (auto&) {}, true },
        { "surface colour not opaque",
          [] (auto& t) { t.cutout.setColour (surfaceColourId, juce::Colours::white.withAlpha (0.5f)); }, false },
        { "holder faded", [] (auto& t) { t.holder.setAlpha (0.5f); }, false },
        { "cutout behind the backdrop", [] (auto& t) { t.holder.toBack(); }, false },
        { "cutout hidden", [] (auto& t) { t.cutout.setVisible (false); }, false },
        { "cutout disabled", [] (auto& t) { t.cutout.setEnabled (false); }, false },
        { "cutout partly outside its holder", [] (auto& t) { t.cutout.setBounds (40, 30, 80, 40); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case starts from the same state: colour override removed, holder opaque and in
        // front, cutout visible, enabled and back at (5, 5), so no case inherits changes from the
        // one before.
        cutout.removeColour (surfaceColourId);
        holder.setAlpha (1.0f);
        holder.toFront (false);
        cutout.setVisible (true);
        cutout.setEnabled (true);
        cutout.setBounds (5, 5, 80, 40);
        c.arrange (*this);

        // A thickness of 120 paints the whole parent in one band both as rows and as columns; 1, 3
        // and 7 split it so band edges cross the cutout's corners and rim.
        for (const auto thickness : { 120, 1, 3, 7 })
            for (const auto rows : { true, false })
                EXPECT_EQ (panelstests::firstDifference (drawn (true, thickness, rows), drawn (false, thickness, rows)), "")
                    << thickness << (rows ? " rows" : " columns");

        // The cutout's middle is hidden while it covers; its round corner and its rim never are.
        const auto hidden = kalmora::SurfaceCutout::getAreaHiddenFrom (backdrop);
        // The cutout's bounds in backdrop coordinates: (15, 15, 80, 40) in the default layout,
        // with centre (55, 35).
        const auto cutoutOnBackdrop = backdrop.getLocalArea (&cutout, cutout.getLocalBounds());
        EXPECT_EQ (hidden.containsPoint (cutoutOnBackdrop.getCentre()), c.hides);
        // (2, 2) from the top left lies inside the 6-pixel round corner and (20, 0) lies on the
        // top rim; neither may be hidden in any case.
        EXPECT_FALSE (hidden.containsPoint (cutoutOnBackdrop.getTopLeft() + juce::Point<int> (2, 2)));
        EXPECT_FALSE (hidden.containsPoint (cutoutOnBackdrop.getTopLeft() + juce::Point<int> (20, 0)));
        // The parent reduced by 10 is (10, 10, 100, 60), exactly the holder's area, so a cutout
        // sticking out of its holder may not hide backdrop beyond the holder.
        EXPECT_TRUE (parent.getLocalBounds().reduced (10).contains (hidden.getBounds()) || hidden.isEmpty())
            << "hidden beyond the holder";
    }
}

// Each fixture runs once under the light scheme and once under the dark scheme, and the scheme's
// name goes into the test name.
INSTANTIATE_TEST_SUITE_P (Themes, CoveredBackdropTest,
                          ::testing::Values (kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark),
                          panelstests::themeName);

INSTANTIATE_TEST_SUITE_P (Themes, SurfaceCutoutTest,
                          ::testing::Values (kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark),
                          panelstests::themeName);

} // namespace
