#include "PanelsTestSupport.h"

#include <widgets/SurfaceCutout.h>

#include <string>
#include <tuple>

namespace
{

using testsupport::pixelIs;

constexpr int surfaceColourId = 0;

class SurfaceCutoutTest : public panelstests::ThemedTest
{
protected:
    SurfaceCutoutTest() { parent.setBounds (0, 0, 100, 60); }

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
        juce::uint8 cornerAlpha; // at (1, 1)
    } cases[] {
        { 0.0f, 255 },
        { 12.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "radius " << c.radius);
        cutout.setCornerRadius (c.radius);
        EXPECT_EQ (cutout.getCornerRadius(), c.radius);
        const auto image = testsupport::snapshotOf (cutout);
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), c.cornerAlpha);
        EXPECT_TRUE (pixelIs (image, 50, 30, surface(), "the middle of the surface"));
    }
}

TEST_P (SurfaceCutoutTest, TheShadowComesWithTheFirstResizeThatHasAPainter)
{
    const auto shadowUnderTheTopEdge = [this]
    {
        return panelstests::isDarkerThan (testsupport::snapshotOf (cutout).getPixelAt (50, 2), surface());
    };

    // Outside any tree the cutout has no painter yet: the radius is kept, no shadow is built.
    cutout.setCornerRadius (8.0f);
    cutout.setBounds (parent.getLocalBounds());
    EXPECT_EQ (cutout.getCornerRadius(), 8.0f);

    parent.addAndMakeVisible (cutout);
    EXPECT_TRUE (pixelIs (testsupport::snapshotOf (cutout), 50, 2, surface(), "under the top edge, before a resize"));
    EXPECT_FALSE (shadowUnderTheTopEdge());

    cutout.setSize (100, 61);
    EXPECT_TRUE (shadowUnderTheTopEdge());
    snapshotToFile (cutout, "surface-cutout-" + kalmora::ColourScheme::getName (GetParam()));
}

TEST_P (SurfaceCutoutTest, EachBandRepaintedIsThePixelsOfTheRoundedSurfaceThere)
{
    parent.addAndMakeVisible (cutout);
    auto* painter_ = dynamic_cast<kalmora::SurfaceCutoutLookAndFeelMethods*> (getInstalledLookAndFeel());
    ASSERT_NE (painter_, nullptr);
    auto& painter = *painter_;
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

    for (auto* child : cutout.getChildren())
        EXPECT_TRUE (panelstests::accessibleComponentsUnder (*child).empty());
}

INSTANTIATE_TEST_SUITE_P (Themes, SurfaceCutoutTest,
                          ::testing::Values (kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark),
                          panelstests::themeName);

} // namespace
