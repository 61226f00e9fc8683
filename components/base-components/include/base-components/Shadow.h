#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kalmora
{

/** A shadow and the outline that casts or receives it, in the shaded component's own coordinates.
    A plain value. */
struct Shadow
{
    juce::DropShadow shadow;
    juce::Path path;
};

} // namespace kalmora
