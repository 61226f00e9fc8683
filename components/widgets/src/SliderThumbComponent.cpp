#include "widgets/SliderThumbComponent.h"

#include "widgets/ClipAwareComponentImage.h"

#include <base-components/Shadow.h>

namespace kalmora
{

SliderThumbComponent::SliderThumbComponent (const Slider& owner)
    : slider (owner)
    , outerShadow (*this)
    , rimShadow (*this)
{
    view.attachTo (*this);
    // The thumb lies over a moving meter, which repaints bands of it every frame: it is drawn once and
    // copied, and each band is then the whole thumb's pixels there.
    bufferInClipAwareImage (*this);
    // Drags and clicks belong to the framework slider underneath.
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

SliderThumbComponent::~SliderThumbComponent() = default;

void SliderThumbComponent::updateShadows()
{
    auto* painter = view.getPainter();
    if (painter == nullptr)
        return;

    juce::Path outline;
    outline.addRoundedRectangle (getLocalBounds().toFloat(), painter->getSliderThumbCornerRadius (*this));

    outerShadow.setShadow ({ juce::DropShadow (findColour (shadowColourId, false), 4, { 2, 4 }), outline });
    rimShadow.setShadow ({ juce::DropShadow (findColour (rimShadowColourId, false), 1, { 1, 1 }), outline });
}

void SliderThumbComponent::paint (juce::Graphics& g)
{
    if (auto* painter = view.getPainter())
        painter->drawSliderThumb (g, *this);
}

void SliderThumbComponent::resized()
{
    updateShadows();
}

} // namespace kalmora
