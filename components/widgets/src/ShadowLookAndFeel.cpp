/*
 * Supplies the lightbox background fill, inner and outer shadow painting and the margin a shadow
 * container leaves for its shadow. An inner shadow is cast by the area around its path and clipped
 * to the path, so only shading inside the outline shows.
 */
#include "widgets/ShadowLookAndFeel.h"

#include "widgets/Lightbox.h"

namespace kalmora
{

juce::DropShadow createDropShadow (juce::Colour colour, int radius, juce::Point<int> offset)
{
    return juce::DropShadow (colour, radius, offset);
}

juce::DropShadow createDropShadow (juce::Colour colour, int radius, int d)
{
    return createDropShadow (colour, radius, juce::Point<int> (d, d));
}

void ShadowLookAndFeel::drawLightboxBackground (juce::Graphics& g, const Lightbox& lightbox) const
{
    g.fillAll (lightbox.findColour (lightboxBackgroundColourId));
}

void ShadowLookAndFeel::drawInnerShadow (juce::Graphics& g, const Shadow& shadow) const
{
    // A copy, because the shadow's own path is kept unchanged and this one gains an extra
    // rectangle.
    auto caster = shadow.path;
    g.reduceClipRegion (caster);

    // Everything around the path casts the shadow; the clip keeps only what falls inside it.
    const auto radius = static_cast<float> (shadow.shadow.radius);
    const auto bounds = caster.getBounds();
    // The frame reaches the blur radius past the path's bounds on every side. For bounds (0, 0,
    // 100, 40) and radius 4 it adds (-4, -4, 108, 48). Widths are clamped at zero.
    caster.addRectangle (bounds.getX() - radius, bounds.getY() - radius,
                         juce::jmax (0.0f, bounds.getWidth() + 2.0f * radius),
                         juce::jmax (0.0f, bounds.getHeight() + 2.0f * radius));
    // Even-odd filling makes the frame minus the path the filled area, so the shadow comes from
    // outside the outline.
    caster.setUsingNonZeroWinding (false);
    shadow.shadow.drawForPath (g, caster);
}

void ShadowLookAndFeel::drawOuterShadow (juce::Graphics& g, const juce::Path& path, const juce::Colour& colour,
                                         int radius) const
{
    // Shifts drawing right and down by the blur radius, so the blur to the left and above the path
    // lands at non-negative coordinates.
    g.setOrigin (radius, radius);
    createDropShadow (colour, radius, juce::Point<int>()).drawForPath (g, path);
}

juce::BorderSize<int> ShadowLookAndFeel::getShadowContainerMargin() const
{
    // BorderSize order is top, left, bottom, right: 6 pixels below and to the right, with none
    // above or left.
    return { 0, 0, 6, 6 };
}

} // namespace kalmora
