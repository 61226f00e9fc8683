#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane
{

/** The outline of the path stroked with that thickness (the framework's default joints and end caps). */
juce::Path createStrokedPathWithRadius (const juce::Path& path, int thickness);

/** Scales by the rectangle's width and height about the rectangle's centre. */
juce::AffineTransform createScaledTransform (const juce::Rectangle<float>& bounds);

/** The gradient as a fill, scaled as createScaledTransform does. */
juce::FillType scaleNormalisedGradientToBounds (const juce::ColourGradient& gradient,
                                                const juce::Rectangle<float>& bounds);

/** A radial gradient of radius one unit, from inner at the centre to outer one unit above it. */
juce::ColourGradient createNormalisedRadialGradient (const juce::Point<float>& centre,
                                                     const juce::Colour& inner,
                                                     const juce::Colour& outer);

} // namespace trelvane
