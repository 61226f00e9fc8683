/*
 * Checks that getTotalWindowSize adds the frame's left and right to the width and its top and
 * bottom to the height, at (0, 0) whatever the content's position.
 */
#include <main-window/WindowSize.h>

#include <gtest/gtest.h>

namespace
{

TEST (TotalWindowSize, AddsTheFrameOnEverySideAndStartsAtTheOrigin)
{
    struct Case
    {
        juce::Rectangle<int> content;
        juce::BorderSize<int> frame;
        juce::Rectangle<int> expected;
    };

    // Second case: 900 + 1 + 3 = 904 wide, and 680 + 28 + 2 = 710 high.
    const Case cases[] = {
        { { 0, 0, 900, 680 }, {}, { 0, 0, 900, 680 } },
        { { 0, 0, 900, 680 }, { 28, 1, 2, 3 }, { 0, 0, 904, 710 } },
        { { 50, 60, 900, 680 }, { 10, 4, 6, 8 }, { 0, 0, 912, 696 } }, // top, left, bottom, right
    };

    for (const auto& c : cases)
        EXPECT_EQ (kalmora::getTotalWindowSize (c.content, c.frame), c.expected) << c.content.toString();
}

} // namespace
