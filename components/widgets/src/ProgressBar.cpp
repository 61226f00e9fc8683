/*
 * A progress bar whose background and foreground canvases paint through the attached painter, with
 * a shadow that follows the background canvas. The shadow is set only on resize, from the
 * painter's getProgressBarShadow.
 */
#include "widgets/ProgressBar.h"

namespace kalmora
{

ProgressBar::ProgressBar()
    : shadow (getBackgroundCanvas())
{
    getBackgroundCanvas().setPaintFunction (
        [this] (juce::Graphics& g)
        {
            if (auto* painter = view.getPainter())
                painter->drawProgressBarBackground (g, *this);
        });
    getForegroundCanvas().setPaintFunction (
        [this] (juce::Graphics& g)
        {
            if (auto* painter = view.getPainter())
                painter->drawProgressBarForeground (g, *this);
        });
    // Both canvases are repainted so the paint functions just installed draw at once.
    getBackgroundCanvas().repaint();
    getForegroundCanvas().repaint();

    view.attachTo (*this);
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::resized()
{
    trelvane::ProgressBar::resized();
    // Without a painter the shadow keeps whatever it last held.
    if (auto* painter = view.getPainter())
        shadow.setShadow (painter->getProgressBarShadow (*this));
}

} // namespace kalmora
