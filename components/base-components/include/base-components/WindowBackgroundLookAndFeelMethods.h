#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The window background of the pages names this WindowBackground::LookAndFeelMethods; declared here
    so that the look and feel can implement it without the pages. */
class WindowBackgroundLookAndFeelMethods
{
public:
    virtual ~WindowBackgroundLookAndFeelMethods() = default;

    /** The image is the background's noise texture. */
    virtual void drawWindowBackground (juce::Graphics& g, juce::Component& background, juce::Image noise) const = 0;
};

} // namespace kalmora
