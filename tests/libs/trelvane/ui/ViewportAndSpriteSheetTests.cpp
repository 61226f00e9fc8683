/*
 * Checks trelvane's viewport wrapper, its size helpers and the sprite sheet. The wrapper makes a
 * container the view's viewed component and places the given component inside it. The container
 * fills the inner area and grows only when the content is larger, and the placement flags position
 * the component within it. Sprite sheets are cut from an image whose pixels encode their own
 * coordinates, so the corner pixels of a sprite show where in the source it was taken from.
 */
#include <trelvane/SpriteSheet.h>
#include <trelvane/Viewport.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

TEST (Viewport, TheContainerFillsTheVisibleAreaAndPlacesTheComponent)
{
    const struct
    {
        juce::Point<int> viewed;
        // Passed straight to setPlacementFlags.
        int placement;
        juce::Rectangle<int> container;
        juce::Rectangle<int> component;
    } cases[] {
        // Centred in 392 x 292: the scroll bars' room comes off whether or not they show.
        { { 200, 100 }, 804, { 0, 0, 392, 292 }, { 96, 96, 200, 100 } },
        // Wider than the view: the container takes its width and scrolls.
        { { 500, 100 }, 804, { 0, 0, 500, 292 }, { 0, 96, 500, 100 } },
        { { 200, 100 },
          juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yTop | juce::RectanglePlacement::doNotResize,
          { 0, 0, 392, 292 },
          { 0, 0, 200, 100 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "viewed " << c.viewed.x << " x " << c.viewed.y << ", placement "
                                         << c.placement);
        trelvane::Viewport viewport;
        auto viewed = std::make_unique<juce::Component>();
        auto& component = *viewed;
        // The viewport takes ownership here; the reference is kept to check the component's bounds
        // afterwards.
        viewport.setViewedComponent (std::move (viewed));
        viewport.setScrollBarThickness (8);
        viewport.setPlacementFlags (c.placement);
        // 400 x 300 with 8-pixel scroll bars leaves an inner area of 392 x 292 for the container.
        viewport.setBounds (0, 0, 400, 300);
        viewport.setViewedComponentSize (c.viewed.x, c.viewed.y);

        EXPECT_EQ (viewport.getContainer().getBounds(), c.container);
        // For the centred row, (392 - 200) / 2 = 96 and (292 - 100) / 2 = 96 give the component's
        // origin.
        EXPECT_EQ (component.getBounds(), c.component);
        // The view scrolls the container, not the viewed component itself.
        EXPECT_EQ (viewport.getView().getViewedComponent(), &viewport.getContainer());
    }
}

TEST (Viewport, ANewViewedComponentReplacesAndDeletesTheOldOne)
{
    trelvane::Viewport viewport;
    viewport.setBounds (0, 0, 400, 300);
    viewport.setScrollBarThickness (8);
    viewport.setViewedComponentSize (200, 100);

    auto first = std::make_unique<juce::Component>();
    // A SafePointer becomes null when its component is deleted, so it shows whether the first
    // component survived being replaced.
    juce::Component::SafePointer<juce::Component> firstAlive (first.get());
    viewport.setViewedComponent (std::move (first));
    auto second = std::make_unique<juce::Component>();
    auto& secondComponent = *second;
    viewport.setViewedComponent (std::move (second));

    EXPECT_EQ (firstAlive.getComponent(), nullptr);
    EXPECT_EQ (secondComponent.getParentComponent(), &viewport.getContainer());
    EXPECT_TRUE (secondComponent.isVisible());
    // With no placement set, it lands at 96, 96 like the centred row, using the size that was set
    // before either component arrived.
    EXPECT_EQ (secondComponent.getBounds(), juce::Rectangle<int> (96, 96, 200, 100));
}

TEST (Viewport, InnerAndContainerSizes)
{
    juce::Viewport view;
    view.setBounds (0, 0, 400, 300);
    view.setScrollBarThickness (8);

    EXPECT_EQ (trelvane::getInnerWidth (view), 392);
    EXPECT_EQ (trelvane::getInnerHeight (view), 292);
    // Each container size is the content size or the inner size, whichever is larger: 100 gives
    // 392 and 500 gives 500.
    EXPECT_EQ (trelvane::getContainerWidth (100, view), 392);
    EXPECT_EQ (trelvane::getContainerWidth (500, view), 500);
    EXPECT_EQ (trelvane::getContainerHeight (100, view), 292);
    EXPECT_EQ (trelvane::getContainerHeight (400, view), 400);
}

/** An image whose every pixel tells its own position: red and green carry x, blue carries y. */
juce::Image positionImage (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    // Red holds x mod 256 and green x / 256, but blue wraps past y = 255; every image used here is
    // shorter than that.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt (
                x, y, juce::Colour (juce::uint8 (x % 256), juce::uint8 (x / 256), juce::uint8 (y), juce::uint8 (255)));
    return image;
}

juce::Point<int> positionOf (juce::Colour pixel)
{
    // Reverses positionImage: red 67 and green 0 read back as x = 67 + 256 * 0.
    return { pixel.getRed() + 256 * pixel.getGreen(), pixel.getBlue() };
}

TEST (SpriteSheet, CutsTheImageIntoEqualSprites)
{
    // Each row cuts an image of imageSize into columns by rows and takes the sprite at index;
    // indices 3 and -1 of three sprites must give a null image.
    const struct
    {
        juce::Point<int> imageSize;
        int columns, rows, index;
        juce::Rectangle<int> sprite; // empty for a null image
    } cases[] {
        { { 300, 100 }, 3, 1, 0, { 0, 0, 100, 100 } },
        { { 300, 100 }, 3, 1, 2, { 200, 0, 100, 100 } },
        { { 300, 100 }, 3, 1, 3, {} },
        { { 300, 100 }, 3, 1, -1, {} },
        // Row by row: index 4 of three columns is the middle of the second row.
        { { 90, 60 }, 3, 2, 4, { 30, 30, 30, 30 } },
        // Sprites of 33.3 pixels round to the nearest pixel.
        { { 100, 10 }, 3, 1, 2, { 67, 0, 33, 10 } },
        // Ties go to the even neighbour: 2.5 becomes 2.
        { { 5, 1 }, 2, 1, 1, { 2, 0, 2, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.imageSize.x << " x " << c.imageSize.y << " in " << c.columns << " x "
                                         << c.rows << ", sprite " << c.index);
        const trelvane::SpriteSheet sheet (positionImage (c.imageSize.x, c.imageSize.y), c.columns, c.rows);
        EXPECT_EQ (sheet.getNumSprites(), c.columns * c.rows);

        const auto sprite = sheet.getSprite (c.index);
        if (c.sprite.isEmpty())
        {
            EXPECT_TRUE (sprite.isNull());
            continue;
        }
        ASSERT_TRUE (sprite.isValid());
        // A sprite has a zero origin of its own, so only its size is compared here and its source
        // position is read from its pixels.
        EXPECT_EQ (sprite.getBounds(), c.sprite.withZeroOrigin());
        EXPECT_EQ (positionOf (sprite.getPixelAt (0, 0)), c.sprite.getPosition());
        // The last pixel is one in from the exclusive corner: for 67, 0, 33, 10 it holds position
        // 99, 9.
        EXPECT_EQ (positionOf (sprite.getPixelAt (sprite.getWidth() - 1, sprite.getHeight() - 1)),
                   c.sprite.getBottomRight() - juce::Point<int> (1, 1));
    }
}

} // namespace
