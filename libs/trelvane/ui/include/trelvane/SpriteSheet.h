#pragma once

#include <juce_graphics/juce_graphics.h>

namespace trelvane
{

/** An image cut into columns × rows equal sprites, numbered row by row from the top left.
    A value; the image is shared as the framework shares images. */
class SpriteSheet
{
public:
    SpriteSheet (const juce::Image& image, int columns, int rows);

    int getNumSprites() const noexcept { return columns * rows; }

    /** A view of the sprite's pixels, or a null image for an index out of range. */
    juce::Image getSprite (int index) const;

private:
    juce::Image image;
    int columns;
    int rows;
};

} // namespace trelvane
