#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The colour the framework's findColour with inheritance answers (the component's own or an ancestor's
    colour setting, else the nearest look and feel that specifies the colour), found without making the
    colour's property name afresh on every level up: the framework does that for each ancestor, which
    made up most of a meter band's paint. Message thread. */
juce::Colour findInheritedColour (const juce::Component& component, int colourId);

} // namespace kalmora
