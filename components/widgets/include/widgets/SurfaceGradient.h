#pragma once

#include <base-components/ColourIds.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The raised surface of panels, raised buttons and radio groups: a radial gradient from colour id 1
    at the component's top-left corner to colour id 2 at its centre, and colour id 2 beyond. The
    colours are looked up on the component (then its parents and the look and feel), so a component
    that sets its own colours changes its surface. Message thread (it reads component colours). */
inline juce::ColourGradient createSurfaceGradient (const juce::Component& component)
{
    const auto bounds = component.getLocalBounds().toFloat();
    return juce::ColourGradient (component.findColour (colourIds::surfaceLight, true), bounds.getTopLeft(),
                                 component.findColour (colourIds::surfaceDark, true), bounds.getCentre(), true);
}

} // namespace kalmora
