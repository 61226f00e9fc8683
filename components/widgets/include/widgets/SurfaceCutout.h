#pragma once

#include "widgets/ShadowComponent.h"

#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <trelvane/Canvas.h>

namespace kalmora
{

/** A rounded surface that looks pressed into its parent: a background drawn by the painter and an inner
    shadow over it, cast from the edge of a rounded rectangle with the corner radius. The shadow is built
    only on resize and on a new corner radius, and only once a painter is found.
    Lives on the message thread; its parent owns it. */
class SurfaceCutout : public juce::Component
{
public:
    using LookAndFeelMethods = SurfaceCutoutLookAndFeelMethods;

    SurfaceCutout();
    ~SurfaceCutout() override;

    SurfaceCutout (const SurfaceCutout&) = delete;
    SurfaceCutout& operator= (const SurfaceCutout&) = delete;

    /** Stores the radius, rebuilds the shadow and repaints. */
    void setCornerRadius (float radius);
    float getCornerRadius() const noexcept { return cornerRadius; }

    void resized() override;

    /** What of `behind` the cutouts showing in front of it hide with their opaque surfaces, in its local
        coordinates: each one's inside, less its round corners and its anti-aliased rim. A cutout that is
        disabled, faded, transformed, or whose surface colour is not opaque hides nothing. */
    static juce::RectangleList<int> getAreaHiddenFrom (const juce::Component& behind);

private:
    void updateShadow();

    /** What this cutout hides in `parent`'s coordinates, if it lies inside one of the parent's children
        after the one at `behindIndex`; nothing otherwise. */
    juce::RectangleList<int> getAreaHiddenIn (const juce::Component& parent, int behindIndex) const;

    trelvane::Canvas background;
    InnerShadowComponent shadow;
    float cornerRadius = 0.0f;
    LookAndFeelView<LookAndFeelMethods> view;
};

} // namespace kalmora
