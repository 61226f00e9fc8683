#pragma once

#include <base-components/Painters.h>

namespace kalmora
{

/** Painter mixin of the product look and feel: panels, progress bars and the surface cutout.
    Holds no state; every value comes from the widget being drawn and its colours. */
class PanelLookAndFeel : public PanelComponentLookAndFeelMethods,
                         public ProgressBarLookAndFeelMethods,
                         public SurfaceCutoutLookAndFeelMethods
{
public:
    /** The surface gradient in a rounded rectangle of corner 6 over the panel. */
    void drawPanelBackground (juce::Graphics& g, const PanelComponent& panel) const override;

    /** The panel's shadow, for the bar. */
    Shadow getProgressBarShadow (const ProgressBar& bar) const override;

    /** The maker background colour in a rounded rectangle of corner 6. */
    void drawProgressBarBackground (juce::Graphics& g, const trelvane::ProgressBar& bar) const override;

    /** The part still to go, from the left, inside the bar's rounded inset: full at progress 0,
        empty at 1, so a countdown bar empties as it runs. */
    void drawProgressBarForeground (juce::Graphics& g, const trelvane::ProgressBar& bar) const override;

    /** Colour id 0 in a rounded rectangle of the cutout's corner radius. */
    void drawSurfaceCutout (juce::Graphics& g, const SurfaceCutout& cutout) const override;
};

} // namespace kalmora
