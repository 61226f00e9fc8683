#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane
{

/** The outline of the path stroked with that thickness (the framework's default joints and end caps). */
juce::Path createStrokedPathWithRadius (const juce::Path& path, int thickness);

/** Scales the unit square about its centre onto the rectangle: factors (width, height), pivot the centre. */
juce::AffineTransform createScaledTransform (const juce::Rectangle<float>& bounds);

/** A gradient drawn in unit coordinates, stretched onto the rectangle. */
juce::FillType scaleNormalisedGradientToBounds (const juce::ColourGradient& gradient,
                                                const juce::Rectangle<float>& bounds);

/** A radial gradient of radius one unit, from inner at the centre to outer one unit above it. */
juce::ColourGradient createNormalisedRadialGradient (const juce::Point<float>& centre,
                                                     const juce::Colour& inner,
                                                     const juce::Colour& outer);

} // namespace trelvane
