#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace testsupport
{

/** Anti-aliased edges and gradients move a channel by a few steps; a probe allows that much. */
inline constexpr int defaultPixelTolerance = 3;

/** "#AARRGGBB", for failure messages. */
std::string describeColour (juce::Colour colour);

/** Whether the image's pixel at (x, y) has the expected colour, each channel (alpha included)
    within the tolerance. Use it as
    EXPECT_TRUE (pixelIs (snapshot, 10, 4, colour, "the thumb's centre"));
    the failure names the probe, the place and both colours. */
::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected,
                                    std::string_view probe, int tolerance = defaultPixelTolerance);

} // namespace testsupport
