/*
 * Paints slider tracks and thumbs. Each track draw builds a painter strategy from the slider's
 * orientation and, for vertical sliders, from where 0 falls in its range. The vertical strategies
 * are specialised per zero position. Thumbs are drawn as rounded rectangles whose corner radius
 * comes from a component property the slider sets.
 */
#include "widgets/SliderLookAndFeel.h"

#include "widgets/Slider.h"
#include "widgets/SliderThumbComponent.h"

#include <memory>

namespace kalmora
{

namespace
{
    constexpr int trackInset = 2;
    constexpr float trackCornerRadius = 6.0f;
    constexpr float disabledThumbAlpha = 0.75f;

    juce::Colour sliderColour (const juce::Component& component, int colourId)
    {
        // Searches parents too, so a colour set on an ancestor applies.
        return component.findColour (colourId, true);
    }

    // The slider's area within its margin, less the inset on every side.
    juce::Rectangle<int> getTrackArea (const Slider& slider)
    {
        const auto margin = slider.getMargin();
        // Example: width 40, height 200, margin 0 left, 6 right, 0 top, 6 bottom gives (2, 2, 30,
        // 190). Sizes are clamped at zero.
        return { margin.getLeft() + trackInset, margin.getTop() + trackInset,
                 juce::jmax (0, slider.getWidth() - margin.getLeftAndRight() - 2 * trackInset),
                 juce::jmax (0, slider.getHeight() - margin.getTopAndBottom() - 2 * trackInset) };
    }

    // A new strategy is made on every draw, so an orientation or range change shows on the next
    // paint.
    std::unique_ptr<SliderPainterStrategy> createStrategy (const Slider& slider)
    {
        if (slider.getOrientation() == trelvane::Orientation::horizontal)
            return std::make_unique<LinearHorizontalSliderPainterStrategy>();

        switch (getSliderTrackZeroPosition (slider))
        {
        case SliderTrackZeroPosition::atStart:
            return std::make_unique<LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::atStart>>();
        case SliderTrackZeroPosition::inside:
            return std::make_unique<LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::inside>>();
        case SliderTrackZeroPosition::atEnd:
            break;
        }
        // atEnd, and any value the switch does not return for, gets the atEnd painter.
        return std::make_unique<LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::atEnd>>();
    }
} // namespace

SliderTrackZeroPosition getSliderTrackZeroPosition (const Slider& slider)
{
    const auto range = slider.getRange();
    // Exact comparisons: a range must start or end exactly at 0 to count. Any other range,
    // including one that excludes 0, counts as inside. The default -128..0 is atEnd.
    if (range.getStart() == 0.0)
        return SliderTrackZeroPosition::atStart;
    if (range.getEnd() == 0.0)
        return SliderTrackZeroPosition::atEnd;
    return SliderTrackZeroPosition::inside;
}

// From the value down to the bottom of the track, the lower corners rounded.
template <>
void LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::atStart>::drawTrack (juce::Graphics& g,
                                                                                       const Slider& slider) const
{
    const auto track = getTrackArea (slider);
    const auto valueY = slider.calculatePositionOfValue (slider.getValue()).getY();

    juce::Path fill;
    // Only the two bottom corners are curved; the top edge is straight at the value. The height is
    // clamped at zero when the value lies past the track's bottom.
    fill.addRoundedRectangle (static_cast<float> (track.getX()), static_cast<float> (track.getY() + valueY),
                              static_cast<float> (track.getWidth()),
                              static_cast<float> (juce::jmax (0, track.getHeight() - valueY)), trackCornerRadius,
                              trackCornerRadius, false, false, true, true);
    g.setColour (sliderColour (slider, Slider::trackColourId));
    g.fillPath (fill);
}

// Between 0 and the value, with a line at 0; a transparent track hides the line too.
template <>
void LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::inside>::drawTrack (juce::Graphics& g,
                                                                                      const Slider& slider) const
{
    const auto trackColour = sliderColour (slider, Slider::trackColourId);
    if (trackColour.isTransparent())
        return;

    const auto track = getTrackArea (slider);
    const auto valueY = slider.calculatePositionOfValue (slider.getValue()).getY();
    const auto zeroY = slider.calculatePositionOfValue (0.0).getY();

    g.setColour (trackColour);
    // The band spans from the smaller y to the larger, so values above and below 0 fill toward the
    // line alike.
    g.fillRect (track.getX(), juce::jmin (valueY, zeroY), track.getWidth(), std::abs (valueY - zeroY));

    g.setColour (sliderColour (slider, Slider::zeroLineColourId));
    g.drawHorizontalLine (zeroY, static_cast<float> (track.getX()), static_cast<float> (track.getRight()));
}

// A range that ends at 0 shows no track.
template <>
void LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::atEnd>::drawTrack (juce::Graphics&,
                                                                                     const Slider&) const
{
}

void SliderLookAndFeel::drawSliderTrack (juce::Graphics& g, const Slider& slider) const
{
    createStrategy (slider)->drawTrack (g, slider);
}

float SliderLookAndFeel::getSliderThumbCornerRadius (const SliderThumbComponent& thumb) const
{
    // Reads the property Slider::setThumbCornerRadius stores on the thumb.
    return static_cast<float> (thumb.getProperties()[SliderThumbComponent::cornerRadiusProperty]);
}

void SliderLookAndFeel::drawSliderThumb (juce::Graphics& g, const SliderThumbComponent& thumb) const
{
    const auto bounds = thumb.getLocalBounds().toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (bounds, getSliderThumbCornerRadius (thumb));

    // Enabled thumbs get a radial gradient from the top-left corner to the bottom-right. Disabled
    // thumbs are a flat start colour at 0.75 alpha.
    if (thumb.isEnabled())
        g.setGradientFill (juce::ColourGradient (
            sliderColour (thumb, SliderThumbComponent::gradientStartColourId), bounds.getTopLeft(),
            sliderColour (thumb, SliderThumbComponent::gradientEndColourId), bounds.getBottomRight(), true));
    else
        g.setColour (sliderColour (thumb, SliderThumbComponent::gradientStartColourId).withAlpha (disabledThumbAlpha));
    g.fillPath (shape);
}

} // namespace kalmora
