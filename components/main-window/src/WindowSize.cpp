/*
 * Gives the whole window's size at the origin by adding the frame's borders to the content's size.
 */
#include "main-window/WindowSize.h"

namespace kalmora
{

juce::Rectangle<int> getTotalWindowSize (const juce::Rectangle<int>& contentBounds, const juce::BorderSize<int>& frame)
{
    // Content of 900 by 680 with a 30 top border and no others gives 900 by 710.
    return { 0, 0,
             frame.getLeft() + contentBounds.getWidth() + frame.getRight(),
             frame.getTop() + contentBounds.getHeight() + frame.getBottom() };
}

} // namespace kalmora
