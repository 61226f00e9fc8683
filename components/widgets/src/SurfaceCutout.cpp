#include "widgets/SurfaceCutout.h"

#include "widgets/ClipAwareComponentImage.h"
#include "widgets/ColourLookup.h"

#include <base-components/ColourIds.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kalmora
{

namespace
{
    constexpr int cutoutShadowRadius = 4;
    const juce::Point<int> cutoutShadowOffset { 2, 4 };

    /** Every cutout in existence, for what lies behind them to ask. Message thread. */
    std::vector<const SurfaceCutout*>& allCutouts()
    {
        static std::vector<const SurfaceCutout*> cutouts;
        return cutouts;
    }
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

    // Surface and shadow are drawn once and copied: a moving meter repaints bands of the cutout every
    // frame. A copy is also exactly the whole surface's pixels, where its rounded outline filled within a
    // band leaves the band's edge columns a little short of opaque.
    bufferInClipAwareImage (*this);

    view.attachTo (*this);
    allCutouts().push_back (this);
}

SurfaceCutout::~SurfaceCutout()
{
    std::erase (allCutouts(), this);
}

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

juce::RectangleList<int> SurfaceCutout::getAreaHiddenFrom (const juce::Component& behind)
{
    juce::RectangleList<int> hidden;
    const auto* parent = behind.getParentComponent();
    if (parent == nullptr)
        return hidden;

    const auto behindIndex = parent->getIndexOfChildComponent (&behind);
    for (const auto* cutout : allCutouts())
        hidden.add (cutout->getAreaHiddenIn (*parent, behindIndex));
    hidden.offsetAll (-behind.getPosition());
    return hidden;
}

juce::RectangleList<int> SurfaceCutout::getAreaHiddenIn (const juce::Component& parent, int behindIndex) const
{
    // The rasteriser's smoothing of a curve reaches a pixel past it; the straight edges are a blended rim.
    const auto corner = static_cast<int> (std::ceil (cornerRadius)) + 1;
    juce::RectangleList<int> area;
    area.add (getLocalBounds().reduced (corner, 1));
    area.add (getLocalBounds().reduced (1, corner));

    // Up to the parent, every component on the way shows the cutout as it is, clipped to its own bounds.
    for (const juce::Component* component = this;;)
    {
        if (! component->isVisible() || component->getAlpha() < 1.0f || component->isTransformed() ||
            component->getComponentEffect() != nullptr)
            return {};

        const auto* above = component->getParentComponent();
        if (above == nullptr)
            return {};

        area.offsetAll (component->getPosition());
        area.clipTo (above->getLocalBounds());
        if (above == &parent)
        {
            if (parent.getIndexOfChildComponent (component) <= behindIndex)
                return {};
            break;
        }
        component = above;
    }

    // Asked last, as the painter does: most cutouts are not in front of what asks.
    if (view.getPainter() == nullptr || ! isEnabled() || ! findInheritedColour (*this, colourIds::surface).isOpaque())
        return {};
    return area;
}

} // namespace kalmora
