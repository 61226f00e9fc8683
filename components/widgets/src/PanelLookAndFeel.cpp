/*
 * Painter for panels, progress bars and surface cutouts. Panels get the surface gradient inside a
 * rounded 6-pixel rectangle. Progress bars reuse the panel shadow and draw a rounded track, plus a
 * foreground inset by 2 pixels that shrinks as progress grows. Cutouts are filled with the
 * inherited surface colour, using the cheaper covered fill when the clip area keeps away from the
 * corners.
 */
#include "widgets/PanelLookAndFeel.h"

#include <base-components/ColourIds.h>

#include "widgets/ColourLookup.h"
#include "widgets/PanelComponent.h"
#include "widgets/ProgressBar.h"
#include "widgets/SurfaceCutout.h"
#include "widgets/SurfaceGradient.h"

#include "RoundedFill.h"

#include <trelvane/LookAndFeel.h>

#include <algorithm>

namespace kalmora
{

namespace
{
    constexpr float panelCornerSize = 6.0f;
    constexpr float progressBarInset = 2.0f;
    constexpr float progressBarInnerCornerSize = 4.0f;
} // namespace

void PanelLookAndFeel::drawPanelBackground (juce::Graphics& g, const PanelComponent& panel) const
{
    g.setGradientFill (createSurfaceGradient (panel));
    g.fillRoundedRectangle (panel.getLocalBounds().toFloat(), panelCornerSize);
}

Shadow PanelLookAndFeel::getProgressBarShadow (const ProgressBar& bar) const
{
    // The progress bar gets the same shadow colour, radius, offset and rounded outline as a panel.
    return createPanelShadow (bar);
}

void PanelLookAndFeel::drawProgressBarBackground (juce::Graphics& g, const trelvane::ProgressBar& bar) const
{
    g.setColour (bar.findColour (trelvane::LookAndFeel::progressBarBackgroundColourId, true));
    g.fillRoundedRectangle (bar.getLocalBounds().toFloat(), panelCornerSize);
}

void PanelLookAndFeel::drawProgressBarForeground (juce::Graphics& g, const trelvane::ProgressBar& bar) const
{
    const auto bounds = bar.getLocalBounds();
    juce::Path clip;
    // Clipping to the inset rounded shape rounds both ends of the filled part and leaves a 2-pixel
    // rim of track showing.
    clip.addRoundedRectangle (bounds.toFloat().reduced (progressBarInset), progressBarInnerCornerSize);
    g.reduceClipRegion (clip);

    // What remains of the countdown; a value outside 0..1 counts as the nearer end.
    const auto progress = std::clamp (bar.getNormalisedProgress(), 0.0f, 1.0f);
    // Example: a bar 200 wide at progress 0.25 fills 150 pixels from the left. At progress 1.0 the
    // width is 0, so nothing is drawn.
    const auto remaining = static_cast<int> (static_cast<float> (bounds.getWidth()) * (1.0f - progress));
    if (remaining < 1)
        return;

    g.setColour (bar.findColour (trelvane::LookAndFeel::progressBarForegroundColourId, true));
    g.fillRect (bounds.withWidth (remaining));
}

void PanelLookAndFeel::drawSurfaceCutout (juce::Graphics& g, const SurfaceCutout& cutout) const
{
    g.setColour (findInheritedColour (cutout, colourIds::surface));
    // The meters' bands repaint away from the cutout's corners, where a plain fill is the same pixels.
    const auto bounds = cutout.getLocalBounds();
    // The empty RoundedCorners keeps all four corners round, matching the rounded fill in the
    // other branch.
    if (isCoveredFully (bounds, cutout.getCornerRadius(), {}, g.getClipBounds()))
        fillCovered (g, bounds);
    else
        g.fillRoundedRectangle (bounds.toFloat(), cutout.getCornerRadius());
}

} // namespace kalmora
