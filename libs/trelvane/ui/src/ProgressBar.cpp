/*
 * Draws a progress bar from two child canvases that both cover the whole bar: a background fill,
 * and a foreground that paints the done share of the width plus an outline. Setting the progress
 * stores it and repaints only the foreground, since the background does not depend on it.
 */
#include "trelvane/ProgressBar.h"

#include "trelvane/LookAndFeel.h"

#include <algorithm>

namespace trelvane
{

namespace
{
    void paintDefaultBackground (juce::Graphics& g, const juce::Component& bar)
    {
        g.fillAll (bar.findColour (LookAndFeel::progressBarBackgroundColourId, true));
    }

    void paintDefaultForeground (juce::Graphics& g, const ProgressBar& bar)
    {
        const auto bounds = bar.getLocalBounds();
        const auto progress = std::clamp (bar.getNormalisedProgress(), 0.0f, 1.0f);
        // The done width is the bar's width times the clamped progress, truncated: 200 px at 0.37
        // gives 74, and 1.5 clamps to the full 200.
        const auto done = std::max (0, static_cast<int> (static_cast<float> (bounds.getWidth()) * progress));

        g.setColour (bar.findColour (LookAndFeel::progressBarForegroundColourId, true));
        g.fillRect (bounds.withWidth (done));
        g.setColour (bar.findColour (LookAndFeel::progressBarOutlineColourId, true));
        g.drawRect (bounds, 1);
    }

    // With no accessibility and no click interception, the bar itself is the only element that
    // screen readers and the mouse reach.
    void makeDecorative (Canvas& canvas)
    {
        canvas.setAccessible (false);
        canvas.setInterceptsMouseClicks (false, false);
    }
} // namespace

ProgressBar::ProgressBar()
{
    makeDecorative (background);
    makeDecorative (foreground);
    background.setPaintFunction ([this] (juce::Graphics& g) { paintDefaultBackground (g, *this); });
    foreground.setPaintFunction ([this] (juce::Graphics& g) { paintDefaultForeground (g, *this); });
    addAndMakeVisible (background);
    addAndMakeVisible (foreground);
}

ProgressBar::~ProgressBar() = default;

void ProgressBar::setNormalisedProgress (float progress)
{
    normalisedProgress = progress;
    foreground.repaint();
}

void ProgressBar::resized()
{
    background.setBounds (getLocalBounds());
    foreground.setBounds (getLocalBounds());
}

std::unique_ptr<juce::AccessibilityHandler> ProgressBar::createAccessibilityHandler()
{
    // The role only: the countdown's value is not read out.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::progressBar);
}

} // namespace trelvane
