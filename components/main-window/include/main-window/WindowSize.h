#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kalmora
{

/** The whole window around a content area: the content's size plus the frame on every side, at
    (0, 0). */
juce::Rectangle<int> getTotalWindowSize (const juce::Rectangle<int>& contentBounds, const juce::BorderSize<int>& frame);

} // namespace kalmora
