#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kalmora
{

/** The mixer channel strip of the pages names this ChannelStripComponent::LookAndFeelMethods;
    declared here so that the look and feel can implement it without the pages. */
class ChannelStripComponentLookAndFeelMethods
{
public:
    virtual ~ChannelStripComponentLookAndFeelMethods() = default;

    /** Top, left, bottom, right. */
    virtual juce::BorderSize<int> getChannelStripSliderMargin() const = 0;
};

} // namespace kalmora
