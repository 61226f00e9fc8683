#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>

namespace kalmora
{

/** Which corners of a rounded rectangle are round. */
struct RoundedCorners
{
    bool topLeft = true;
    bool topRight = true;
    bool bottomLeft = true;
    bool bottomRight = true;
};

/** Whether a rounded rectangle filled over whole-pixel bounds covers every pixel of the area fully, so
    that filling a rectangle there draws exactly the pixels the rounded shape would:
    the area lies inside the bounds and away from the round corners (each a square of the corner size,
    which the framework limits to half the width and height, and one pixel more). Meter bands repaint sixty times a second;
    building the outline of the whole shape for each is most of their cost. */
inline bool isCoveredFully (juce::Rectangle<int> bounds, float cornerSize, RoundedCorners corners,
                            juce::Rectangle<int> area)
{
    if (area.isEmpty() || ! bounds.contains (area))
        return false;

    // The rasteriser's smoothing of a curve reaches one pixel past it.
    const auto cornerWidth = static_cast<int> (std::ceil (std::min (cornerSize, static_cast<float> (bounds.getWidth()) * 0.5f))) + 1;
    const auto cornerHeight = static_cast<int> (std::ceil (std::min (cornerSize, static_cast<float> (bounds.getHeight()) * 0.5f))) + 1;
    const auto touches = [&] (bool round, int x, int y)
    { return round && area.intersects (juce::Rectangle<int> (x, y, cornerWidth, cornerHeight)); };

    const auto right = bounds.getRight() - cornerWidth;
    const auto bottom = bounds.getBottom() - cornerHeight;
    return ! (touches (corners.topLeft, bounds.getX(), bounds.getY()) || touches (corners.topRight, right, bounds.getY()) ||
              touches (corners.bottomLeft, bounds.getX(), bottom) || touches (corners.bottomRight, right, bottom));
}

/** Fills a fully covered area (isCoveredFully) with a rectangle's outline: the rasteriser then blends
    every pixel exactly as it does the rounded shape's there (a plain rectangle fill gives the shape's edge
    columns and rows full coverage, which the outline's rasterising does not). */
inline void fillCovered (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    juce::Path rectangle;
    rectangle.addRectangle (bounds);
    g.fillPath (rectangle);
}

} // namespace kalmora
