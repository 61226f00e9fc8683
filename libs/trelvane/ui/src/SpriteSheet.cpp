/*
 * Cuts an image into an even grid of sprites, numbered row by row, and returns one cell as a
 * clipped image.
 */
#include "trelvane/SpriteSheet.h"

#include <cmath>

namespace trelvane
{

SpriteSheet::SpriteSheet (const juce::Image& sheet, int numColumns, int numRows)
    : image (sheet)
    , columns (numColumns)
    , rows (numRows)
{
}

juce::Image SpriteSheet::getSprite (int index) const
{
    // An index outside the sheet gives an empty image.
    if (index < 0 || index >= getNumSprites())
        return {};

    // Cells may be fractional: a 100x60 image in 3 columns and 2 rows gives 33.33x30 cells, so
    // index 4 (column 1, row 1) clips to 33,30 33x30.
    const auto width = static_cast<float> (image.getWidth()) / static_cast<float> (columns);
    const auto height = static_cast<float> (image.getHeight()) / static_cast<float> (rows);
    const auto column = static_cast<float> (index % columns);
    const auto row = static_cast<float> (index / columns);

    // Nearest, ties to even, as the default rounding mode does.
    const auto round = [] (float value) { return static_cast<int> (std::nearbyint (value)); };
    return image.getClippedImage ({ round (column * width), round (row * height), round (width), round (height) });
}

} // namespace trelvane
