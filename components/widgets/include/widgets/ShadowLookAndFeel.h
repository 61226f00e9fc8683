#pragma once

#include <base-components/ColourIds.h>
#include <base-components/Painters.h>
#include <base-components/Shadow.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** A drop shadow of `colour` and `radius`, moved by `offset`. */
juce::DropShadow createDropShadow (juce::Colour colour, int radius, juce::Point<int> offset);

/** A drop shadow of `colour` and `radius`, moved by (d, d). */
juce::DropShadow createDropShadow (juce::Colour colour, int radius, int d);

/** Painter mixin of the product look and feel: the lightbox's scrim, the inner and outer shadows and the shadow container's margin.
    Holds no state; every value comes from the widget being drawn and its colours. */
class ShadowLookAndFeel : public LightboxLookAndFeelMethods,
                          public InnerShadowComponentLookAndFeelMethods,
                          public OuterShadowComponentLookAndFeelMethods,
                          public ShadowContainerLookAndFeelMethods
{
public:
    /** Colour id of the lightbox's scrim. */
    static constexpr int lightboxBackgroundColourId = colourIds::lightboxBackground;

    /** Fills the whole lightbox with its scrim colour. */
    void drawLightboxBackground (juce::Graphics& g, const Lightbox& lightbox) const override;

    /** A shadow cast inwards from the edge of the path, visible only inside it. */
    void drawInnerShadow (juce::Graphics& g, const Shadow& shadow) const override;

    /** A drop shadow of the path without offset, with the origin moved by (radius, radius): the
        outer shadow component is grown by the radius on every side. */
    void drawOuterShadow (juce::Graphics& g, const juce::Path& path, const juce::Colour& colour,
                          int radius) const override;

    /** Room for the content's drop shadows below and to the right: top 0, left 0, bottom 6, right 6. */
    juce::BorderSize<int> getShadowContainerMargin() const override;
};

} // namespace kalmora
