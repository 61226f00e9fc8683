#include "widgets/SurfaceCutout.h"

#include <base-components/ColourIds.h>

namespace kalmora
{

namespace
{
    constexpr int cutoutShadowRadius = 4;
    const juce::Point<int> cutoutShadowOffset { 2, 4 };
} // namespace

SurfaceCutout::SurfaceCutout()
    : shadow (background)
{
    background.setAccessible (false);
    background.setInterceptsMouseClicks (false, false);
    background.setPaintFunction (
        [this] (juce::Graphics& g)
        {
            if (auto* painter = view.getPainter())
                painter->drawSurfaceCutout (g, *this);
        });
    addAndMakeVisible (background);

    view.attachTo (*this);
}

SurfaceCutout::~SurfaceCutout() = default;

void SurfaceCutout::setCornerRadius (float radius)
{
    JUCE_ASSERT_MESSAGE_THREAD
    cornerRadius = radius;
    updateShadow();
    repaint();
}

void SurfaceCutout::resized()
{
    background.setBounds (getLocalBounds());
    updateShadow();
}

void SurfaceCutout::updateShadow()
{
    // Without a painter there is nothing to draw the shadow with.
    if (view.getPainter() == nullptr)
        return;

    Shadow cutoutShadow;
    cutoutShadow.shadow =
        juce::DropShadow (findColour (colourIds::shadow, true), cutoutShadowRadius, cutoutShadowOffset);
    cutoutShadow.path.addRoundedRectangle (getLocalBounds().toFloat(), cornerRadius);
    shadow.setShadow (cutoutShadow);
}

} // namespace kalmora
