/*
 * Buffers a component in an offscreen image held at physical pixel resolution and draws it back
 * through the current clip. The image is rebuilt when its size changes and repainted only when
 * invalidated. Drawing fills the component's rectangle with the image at the component's alpha,
 * after taking the hidden area out of the clip. bufferInClipAwareImage installs one on a
 * component.
 */
#include "widgets/ClipAwareComponentImage.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace kalmora
{

ClipAwareComponentImage::ClipAwareComponentImage (juce::Component& ownerToBuffer)
    : owner (ownerToBuffer)
{
}

void ClipAwareComponentImage::paint (juce::Graphics& g)
{
    // At a scale of 2.0, a 100 by 50 component gives a 200 by 100 image.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto bounds = owner.getLocalBounds();
    const auto imageBounds = bounds * scale;
    // At least one pixel each way, so a zero-size component still gets a usable image.
    const auto width = std::max (1, imageBounds.getWidth());
    const auto height = std::max (1, imageBounds.getHeight());

    if (image.isNull() || image.getWidth() != width || image.getHeight() != height)
    {
        // The new image starts cleared, and its content must be painted before use.
        image = juce::Image (owner.isOpaque() ? juce::Image::RGB : juce::Image::ARGB, width, height, true);
        valid = false;
    }

    if (! valid)
    {
        // A transparent component is repainted onto cleared pixels so earlier content does not
        // show through.
        if (! owner.isOpaque())
            image.clear (image.getBounds());

        juce::Graphics imageGraphics (image);
        imageGraphics.addTransform (juce::AffineTransform::scale (scale));
        // paintEntireComponent goes past the component's cached image to its own painting.
        owner.paintEntireComponent (imageGraphics, true);
        valid = true;
    }

    // Filling the rectangle visits only the clip's rectangles.
    juce::FillType fill (
        image, juce::AffineTransform::scale (static_cast<float> (bounds.getWidth()) / static_cast<float> (width),
                                             static_cast<float> (bounds.getHeight()) / static_cast<float> (height)));
    // Scaling the image back by bounds over image size keeps it at logical size, e.g. 100 / 200 =
    // 0.5.
    fill.setOpacity (owner.getAlpha());
    const juce::Graphics::ScopedSaveState saved (g);
    if (getHiddenArea)
    {
        // Only hidden rectangles that touch the current clip are taken out; if nothing remains,
        // nothing is drawn.
        const auto clip = g.getClipBounds();
        for (const auto& hidden : getHiddenArea())
            if (hidden.intersects (clip))
                g.excludeClipRegion (hidden);
        if (g.isClipEmpty())
            return;
    }
    g.setFillType (fill);
    g.fillRect (bounds);
}

bool ClipAwareComponentImage::invalidateAll()
{
    valid = false;
    // Any invalidation, whole or partial, marks the entire image for repainting on the next paint.
    return true;
}

bool ClipAwareComponentImage::invalidate (const juce::Rectangle<int>&)
{
    valid = false;
    return true;
}

void ClipAwareComponentImage::releaseResources()
{
    image = {};
    valid = false;
}

void bufferInClipAwareImage (juce::Component& component, std::function<juce::RectangleList<int>()> getHiddenArea)
{
    auto image = std::make_unique<ClipAwareComponentImage> (component);
    image->getHiddenArea = std::move (getHiddenArea);
    // The component takes ownership of the released image.
    component.setCachedComponentImage (image.release());
}

} // namespace kalmora
