#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kalmora
{

/** Keeps what a component (with its children) paints in an image, like setBufferedToImage, but copies
    the image to the screen as an image fill of the dirty rectangles only. The framework's own buffer
    draws the whole image through an edge table cut down to the clip, which costs a pass over every line
    of the image for each small repaint (a meter moving over a window-sized background).

    The image is painted again after the component's repaint or a change of its size or of the display
    scale. An opaque component gets an image without alpha, copied without blending.

    Message thread; owned by the component it buffers (install it with bufferInClipAwareImage). */
class ClipAwareComponentImage final : public juce::CachedComponentImage
{
public:
    explicit ClipAwareComponentImage (juce::Component& owner);

    /** What lies under something opaque in front of the component, in its local coordinates: left
        out of every copy. Asked at each paint; empty when not set. */
    std::function<juce::RectangleList<int>()> getHiddenArea;

    void paint (juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate (const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    juce::Component& owner;
    juce::Image image;
    bool valid = false;
};

/** Installs a ClipAwareComponentImage as the component's cached image (replacing any other), with what
    hides parts of it, if anything. */
void bufferInClipAwareImage (juce::Component& component,
                             std::function<juce::RectangleList<int>()> getHiddenArea = nullptr);

} // namespace kalmora
