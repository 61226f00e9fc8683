#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane
{

/** A component that can say how small its owner may lay it out, so that a layout can size itself to
    the text of the display language. Lives on the message thread; its owner destroys it. */
class ComponentWithMinimumRequiredSize : public juce::Component
{
public:
    virtual int getMinimumRequiredHeight() const = 0;
    virtual int getMinimumRequiredWidth() const = 0;
};

} // namespace trelvane
