/*
 * Tests drop shadows that live beside a target component in the target's parent: an outer shadow
 * sits just behind the target in z-order and an inner one just in front of it. The fixture
 * installs the product look and feel in a chosen colour scheme. Each test builds a parent, a
 * target and a shadow on the stack, then checks bounds, z-order, visibility, reparenting,
 * accessibility, mouse handling and, in both schemes, the painted pixels. The last test checks
 * that a ShadowContainer grows by its painter's margin while its content is still laid out at the
 * size that was asked for.
 */
#include "widgets/LookAndFeel.h"
#include "widgets/ShadowComponent.h"
#include "widgets/ShadowContainer.h"
#include "widgets/ShadowLookAndFeel.h"

#include <testsupport/ui/PixelProbe.h>
#include <testsupport/ui/Snapshots.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using kalmora::ColourScheme;

// Fills its whole area with whatever colour its look and feel resolves for the given id, so the
// snapshot test has flat areas whose colours it can probe.
class Filled : public juce::Component
{
public:
    explicit Filled (int colourIdToFill)
        : colourId (colourIdToFill)
    {
    }

    void paint (juce::Graphics& g) override { g.fillAll (findColour (colourId)); }

private:
    int colourId;
};

// A path covering width x height from the origin, used as the shape a shadow is cast from.
juce::Path rectangleOf (int width, int height)
{
    juce::Path path;
    path.addRectangle (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height));
    return path;
}

// Brace-initialises a kalmora::Shadow from a drop shadow (colour, blur radius, offset) and the
// path it is cast from, in the form setShadow takes.
kalmora::Shadow makeShadow (juce::Colour colour, int radius, juce::Point<int> offset, juce::Path path)
{
    return { kalmora::createDropShadow (colour, radius, offset), std::move (path) };
}

// The child's z-order index among the parent's children, or -1 if it is not a child.
int indexIn (const juce::Component& parent, const juce::Component& child)
{
    return parent.getIndexOfChildComponent (&child);
}

// A shadow is owned and destroyed before its target; the parent holds both.
class ShadowTest : public testsupport::UiTest
{
protected:
    // Every test starts in the light scheme; tests that loop over schemes call useTheme again.
    void SetUp() override { useTheme (ColourScheme::Light); }

    // The scheme is set on the shared model first, and the new look and feel is then built from
    // that model.
    void useTheme (ColourScheme::Role role)
    {
        model.setColourScheme (role);
        useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model));
    }
};

TEST_F (ShadowTest, OuterAndInnerShadowsTakeTheirPlaceFromTheTarget)
{
    // Outer shadow, radius 4, offset (2, 4): the target (10, 10, 100, 40) is moved by the offset
    // and grown by 4 on each side, giving (8, 10, 108, 48). An empty target gives (8, 10, 8, 8),
    // so the bounds follow the target and not the 100 x 40 path. An inner shadow takes the
    // target's bounds unchanged.
    const struct
    {
        const char* what;
        bool outer;
        juce::Rectangle<int> target;
        juce::Rectangle<int> expected;
    } cases[] {
        { "outer shadow", true, { 10, 10, 100, 40 }, { 8, 10, 108, 48 } },
        { "outer shadow of an empty target", true, { 10, 10, 0, 0 }, { 8, 10, 8, 8 } },
        { "inner shadow", false, { 10, 10, 100, 40 }, { 10, 10, 100, 40 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // In this order the shadow, declared later, is destroyed before the target, and the parent
        // goes last.
        juce::Component parent, before, target, after;
        // Made before the target is placed, as owners do.
        std::unique_ptr<kalmora::ShadowComponent> shadow;
        if (c.outer)
            shadow = std::make_unique<kalmora::OuterShadowComponent> (target);
        else
            shadow = std::make_unique<kalmora::InnerShadowComponent> (target);
        // The shadow has no parent until its target does.
        EXPECT_EQ (shadow->asComponent().getParentComponent(), nullptr);

        parent.addAndMakeVisible (before);
        parent.addAndMakeVisible (target);
        parent.addAndMakeVisible (after);
        // The target is moved only after the shadow is set, so the bounds check shows the shadow
        // following a later move of its target.
        shadow->setShadow (makeShadow (juce::Colours::black, 4, { 2, 4 }, rectangleOf (100, 40)));
        target.setBounds (c.target);

        const auto& s = shadow->asComponent();
        ASSERT_EQ (s.getParentComponent(), &parent);
        EXPECT_EQ (s.getBounds(), c.expected);

        // Still next to the target when it is brought to the front (the framework tells only then).
        target.toFront (true);
        // The outer shadow sits one index behind the target, the inner one one index in front of
        // it.
        const auto expectedIndex = indexIn (parent, target) + (c.outer ? -1 : 1);
        EXPECT_EQ (indexIn (parent, s), expectedIndex);
        // The target is sent behind `before` and then brought to the front again; the shadow is
        // checked only after toFront, the move the framework reports.
        target.toBehind (&before);
        target.toFront (true);
        EXPECT_EQ (indexIn (parent, s), indexIn (parent, target) + (c.outer ? -1 : 1));
    }
}

TEST_F (ShadowTest, IsVisibleWhileTheTargetIsAndItsPathIsNotEmpty)
{
    juce::Component parent, target;
    kalmora::OuterShadowComponent shadow { target };
    parent.addAndMakeVisible (target);
    target.setBounds (10, 10, 50, 20);
    const auto& s = shadow.asComponent();

    // The target is visible, but an empty path alone keeps the shadow hidden.
    shadow.setShadow (makeShadow (juce::Colours::black, 4, {}, {}));
    EXPECT_FALSE (s.isVisible()) << "an empty path";

    shadow.setShadow (makeShadow (juce::Colours::black, 4, {}, rectangleOf (50, 20)));
    EXPECT_TRUE (s.isVisible());

    target.setVisible (false);
    EXPECT_FALSE (s.isVisible()) << "the target is hidden";
    target.setVisible (true);
    EXPECT_TRUE (s.isVisible());

    // The owner hides it for a while; the target's next visibility change decides again.
    shadow.setVisible (false);
    EXPECT_FALSE (s.isVisible());
    target.setVisible (false);
    // Hiding and showing the target again overrides the owner's setVisible (false).
    target.setVisible (true);
    EXPECT_TRUE (s.isVisible());
}

TEST_F (ShadowTest, FollowsTheTargetFromParentToParent)
{
    juce::Component first, second, target;
    kalmora::InnerShadowComponent shadow { target };
    shadow.setShadow (makeShadow (juce::Colours::black, 4, {}, rectangleOf (50, 20)));
    const auto& s = shadow.asComponent();

    first.addAndMakeVisible (target);
    EXPECT_EQ (s.getParentComponent(), &first);

    second.addAndMakeVisible (target);
    EXPECT_EQ (s.getParentComponent(), &second);
    // Moving the target takes the shadow out of the first parent as well, leaving it empty.
    EXPECT_EQ (first.getNumChildComponents(), 0);
    EXPECT_EQ (indexIn (second, s), indexIn (second, target) + 1);

    // Removing the target detaches the shadow too.
    second.removeChildComponent (&target);
    EXPECT_EQ (s.getParentComponent(), nullptr);
}

TEST_F (ShadowTest, IsDecorative)
{
    juce::Component parent, target;
    kalmora::OuterShadowComponent outer { target };
    kalmora::InnerShadowComponent inner { target };
    parent.addAndMakeVisible (target);

    // Both kinds are checked through their common base class.
    for (const auto* shadow : { static_cast<const kalmora::ShadowComponent*> (&outer),
                                static_cast<const kalmora::ShadowComponent*> (&inner) })
    {
        const auto& s = shadow->asComponent();
        // Looked up through the parent, so the checks run on the child the parent actually holds.
        auto* child = parent.getChildComponent (indexIn (parent, s));
        ASSERT_EQ (child, &s);
        EXPECT_FALSE (child->isAccessible()) << "hidden from assistive technology";
        bool self = true, children = true;
        child->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_FALSE (children);
        // A cached image must be set on the shadow component.
        EXPECT_NE (child->getCachedComponentImage(), nullptr) << "painted once into an image";
    }
}

TEST_F (ShadowTest, DrawsOuterAndInnerShadowsInBothThemes)
{
    for (const auto role : { ColourScheme::Light, ColourScheme::Dark })
    {
        SCOPED_TRACE (ColourScheme::getName (role));
        useTheme (role);

        // The parent fills with colour id 0 and both blocks with id 1; the probes below read these
        // back as background and surface.
        Filled parent { 0 };
        Filled raised { 1 };
        Filled sunken { 1 };
        kalmora::OuterShadowComponent outer { raised };
        kalmora::InnerShadowComponent inner { sunken };
        parent.setBounds (0, 0, 200, 120);
        parent.addAndMakeVisible (raised);
        parent.addAndMakeVisible (sunken);
        raised.setBounds (30, 20, 60, 40);
        sunken.setBounds (120, 20, 60, 40);

        const auto background = parent.findColour (0);
        const auto surface = raised.findColour (1);
        // Colour id 6 is read from the parent for the outer shadow, so the probe under the block
        // can expect exactly this colour over the background.
        const auto shadowColour = parent.findColour (6);
        // Cast far down, so that a band below the target is covered in full.
        outer.setShadow (makeShadow (shadowColour, 4, { 0, 20 }, rectangleOf (60, 40)));
        inner.setShadow (makeShadow (juce::Colours::black, 4, {}, rectangleOf (60, 40)));

        // A snapshot of the parent with its children, written to a file named after the scheme and
        // returned for probing.
        const auto image = snapshotToFile (parent, "shadows-" + ColourScheme::getName (role).toLowerCase());

        // The raised block (30, 20, 60, 40) ends at y 60; the path, moved down by 20, covers y 40
        // to 80, so y 70 is fully inside it. The blurred bounds end at 40 + 40 + 4 = 84, so y 90
        // is plain background.
        EXPECT_TRUE (testsupport::pixelIs (image, 60, 70, background.overlaidWith (shadowColour), "under the raised block"));
        EXPECT_TRUE (testsupport::pixelIs (image, 60, 90, background, "below the outer shadow"));
        EXPECT_TRUE (testsupport::pixelIs (image, 60, 40, surface, "the raised block over its shadow"));
        // Without an offset to the side, the soft edges left and right of the block mirror each other.
        EXPECT_TRUE (testsupport::pixelIs (image, 91, 70, image.getPixelAt (28, 70), "the right edge, as the left"));

        // The sunken block (120, 20, 60, 40) has its centre at (150, 40). The probes lie 1.5
        // inside its top, left and bottom edges, where the inner shadow must darken it below 80 %
        // of the surface's brightness.
        EXPECT_TRUE (testsupport::pixelIs (image, 150, 40, surface, "the middle of the sunken block"));
        for (const auto edge : { juce::Point<int> (150, 21), juce::Point<int> (121, 40), juce::Point<int> (150, 58) })
            EXPECT_LT (image.getPixelAt (edge.x, edge.y).getPerceivedBrightness(), surface.getPerceivedBrightness() * 0.8f)
                << "the inner shadow darkens the sunken block's edge at " << edge.toString();
        // Below the sunken block the inner shadow paints nothing.
        EXPECT_TRUE (testsupport::pixelIs (image, 150, 62, background, "outside the sunken block"));
    }
}

// Records the rectangles its content is laid out in.
class RecordingContainer : public kalmora::ShadowContainer
{
public:
    // One entry for each layout of the content, in call order.
    std::vector<juce::Rectangle<int>> layouts;

protected:
    // Records each content rectangle it is handed, so the test can count layouts as well as check
    // them.
    void boundsChanged (const juce::Rectangle<int>& content) override { layouts.push_back (content); }
};

// With the product painter, bounds of (10, 20, 100, 50) grow to (10, 20, 106, 56): the origin
// stays and the width and height each gain 6. Without a painter the bounds stay as set. In both
// cases the content is laid out exactly once at (0, 0, 100, 50).
TEST_F (ShadowTest, AShadowContainerGrowsByTheMarginOfItsPainter)
{
    const struct
    {
        const char* what;
        bool productLookAndFeel;
        juce::Rectangle<int> expected;
    } cases[] {
        { "with the product painter", true, { 10, 20, 106, 56 } },
        { "without a painter", false, { 10, 20, 100, 50 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.productLookAndFeel)
            useTheme (ColourScheme::Light);
        else
            useLookAndFeel (nullptr);

        RecordingContainer container;
        container.setBounds (10, 20, 100, 50);

        EXPECT_EQ (container.getBounds(), c.expected);
        ASSERT_EQ (container.layouts.size(), 1u);
        EXPECT_EQ (container.layouts.front(), juce::Rectangle<int> (0, 0, 100, 50));
    }
}

} // namespace
