#pragma once

#include <base-components/Painters.h>

namespace kalmora
{

/** Painter mixin of the product look and feel: buttons of every style, the separator and the radio group's background.
    Holds no state; every value comes from the widget being drawn and its colours. */
class ButtonLookAndFeel : public ButtonLookAndFeelMethods, public SeparatorLookAndFeelMethods, public RadioGroupPainter
{
public:
    void paintButton (juce::Graphics& g, const Button& button) const override;
    void drawSeparator (juce::Graphics& g, const Separator& separator) const override;
};

/** The overlay drawn over a hovered button: colour id 26, or black with its alpha when the base colour
    under it is light (perceived brightness above 0.2), so the overlay always darkens a light base. */
juce::Colour getHoverOverlayColour (juce::Colour baseColour, juce::Colour hoverColour);

} // namespace kalmora
