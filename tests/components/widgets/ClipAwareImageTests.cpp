// The clip-aware image buffer of the static layers under the meters: it paints like the component itself,
// only inside the clip, paints the component again only after a repaint, and a shadow behind an opaque
// panel leaves out what the panel covers while the panel is not dimmed.
#include "widgets/ClipAwareComponentImage.h"
#include "widgets/LookAndFeel.h"
#include "widgets/ShadowComponent.h"

#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

/** Stripes of two colours, every other one half transparent unless the component is opaque, counting
    its paints. */
class Stripes : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        ++paints;
        for (int x = 0; x < getWidth(); x += 4)
        {
            g.setColour (x % 8 == 0 ? colour : colour.withRotatedHue (0.5f).withAlpha (isOpaque() ? 1.0f : 0.5f));
            g.fillRect (x, 0, 4, getHeight());
        }
    }

    juce::Colour colour = juce::Colours::red;
    int paints = 0;
};

/** Paints the parent into a fresh image through a clip of two rectangles, as a peer paints dirty areas. */
juce::Image paintThroughClip (juce::Component& parent, const juce::RectangleList<int>& clip)
{
    juce::Image image (juce::Image::ARGB, parent.getWidth(), parent.getHeight(), true);
    juce::Graphics g (image);
    g.reduceClipRegion (clip);
    parent.paintEntireComponent (g, true);
    return image;
}

int countDifferingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return differing;
}

class ClipAwareImageTest : public testsupport::UiTest
{
};

TEST_F (ClipAwareImageTest, PaintsWhatTheComponentPaintsOnlyInsideTheClip)
{
    juce::RectangleList<int> clip;
    clip.add ({ 10, 12, 9, 30 });
    clip.add ({ 40, 5, 13, 6 });

    for (const bool opaque : { false, true })
    {
        SCOPED_TRACE (opaque ? "opaque" : "translucent");
        juce::Component parent;
        parent.setBounds (0, 0, 70, 50);
        Stripes plain;
        Stripes buffered;
        for (auto* stripes : { &plain, &buffered })
        {
            stripes->setOpaque (opaque);
            stripes->setBounds (5, 3, 60, 44);
        }
        kalmora::bufferInClipAwareImage (buffered);

        parent.addAndMakeVisible (plain);
        const auto expected = paintThroughClip (parent, clip);
        parent.removeChildComponent (&plain);
        parent.addAndMakeVisible (buffered);
        const auto image = paintThroughClip (parent, clip);

        EXPECT_EQ (countDifferingPixels (expected, image), 0);
        EXPECT_TRUE (testsupport::pixelIs (image, 30, 30, juce::Colours::transparentBlack, "outside the clip", 0));
    }
}

TEST_F (ClipAwareImageTest, PaintsTheComponentAgainOnlyAfterItsRepaint)
{
    juce::Component parent;
    parent.setBounds (0, 0, 40, 20);
    Stripes stripes;
    stripes.setBounds (parent.getLocalBounds());
    kalmora::bufferInClipAwareImage (stripes);
    parent.addAndMakeVisible (stripes);
    const juce::RectangleList<int> all (parent.getLocalBounds());

    paintThroughClip (parent, all);
    stripes.colour = juce::Colours::blue;
    const auto unchanged = paintThroughClip (parent, all);
    EXPECT_EQ (stripes.paints, 1) << "copied from the image the second time";
    EXPECT_TRUE (testsupport::pixelIs (unchanged, 1, 10, juce::Colours::red, "the kept image"));

    stripes.repaint();
    const auto repainted = paintThroughClip (parent, all);
    EXPECT_EQ (stripes.paints, 2);
    EXPECT_TRUE (testsupport::pixelIs (repainted, 1, 10, juce::Colours::blue, "after the repaint"));

    stripes.setSize (30, 20);
    paintThroughClip (parent, all);
    EXPECT_EQ (stripes.paints, 3) << "a new size paints again";
}

/** Says it is covered by an opaque surface, but draws nothing, so that what lies under it shows. */
class GlassPanel : public juce::Component
{
};

TEST_F (ClipAwareImageTest, AShadowLeavesOutWhatItsOpaqueTargetCoversWhileTheTargetIsNotDimmed)
{
    useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    juce::Component parent;
    parent.setBounds (0, 0, 120, 90);
    GlassPanel panel;
    kalmora::OuterShadowComponent shadow (panel);
    parent.addAndMakeVisible (panel);
    panel.setBounds (20, 20, 80, 50);
    juce::Path outline;
    outline.addRoundedRectangle (0.0f, 0.0f, 80.0f, 50.0f, 6.0f);
    shadow.setShadow ({ juce::DropShadow (juce::Colours::black, 4, { 2, 4 }), outline });
    shadow.setTargetIsOpaqueInside (6.0f);
    const juce::RectangleList<int> all (parent.getLocalBounds());

    const struct
    {
        const char* name;
        bool enabled;
        float alpha;
        bool centreShadowed;
    } cases[] {
        { "enabled and fully visible", true, 1.0f, false },
        { "disabled", false, 1.0f, true },
        { "half transparent", true, 0.5f, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        panel.setEnabled (c.enabled);
        panel.setAlpha (c.alpha);
        const auto image = paintThroughClip (parent, all);

        // The centre lies under the panel's surface; the shadow's rim below the panel never does.
        EXPECT_EQ (image.getPixelAt (60, 45).getAlpha() > 128, c.centreShadowed);
        EXPECT_GT (image.getPixelAt (60, 71).getAlpha(), 128) << "the rim below the panel";
        EXPECT_GT (image.getPixelAt (24, 24).getAlpha(), 0) << "inside the rounded corner";
    }
}

} // namespace
