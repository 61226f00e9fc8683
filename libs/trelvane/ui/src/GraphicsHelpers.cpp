/*
 * Path and gradient helpers for shapes described around a unit size and then fitted to real
 * bounds.
 */
#include "trelvane/GraphicsHelpers.h"

namespace trelvane
{

juce::Path createStrokedPathWithRadius (const juce::Path& path, int thickness)
{
    juce::Path stroked;
    // The empty transform keeps the path's coordinates, and 1.0f is the extra accuracy passed to
    // the stroker.
    juce::PathStrokeType (static_cast<float> (thickness)).createStrokedPath (stroked, path, {}, 1.0f);
    return stroked;
}

juce::AffineTransform createScaledTransform (const juce::Rectangle<float>& bounds)
{
    // Scales by the bounds' width and height about their centre, which stays fixed: a point one
    // unit right of the centre lands a full width to its right.
    return juce::AffineTransform::scale (bounds.getWidth(), bounds.getHeight(),
                                         bounds.getX() + 0.5f * bounds.getWidth(),
                                         bounds.getY() + 0.5f * bounds.getHeight());
}

juce::FillType scaleNormalisedGradientToBounds (const juce::ColourGradient& gradient,
                                                const juce::Rectangle<float>& bounds)
{
    return juce::FillType (gradient).transformed (createScaledTransform (bounds));
}

juce::ColourGradient createNormalisedRadialGradient (const juce::Point<float>& centre,
                                                     const juce::Colour& inner,
                                                     const juce::Colour& outer)
{
    // The inner colour sits at the centre and the outer one a single unit above it, so the radius
    // is 1 before scaling.
    return juce::ColourGradient (inner, centre, outer, { centre.x, centre.y - 1.0f }, true);
}

} // namespace trelvane
