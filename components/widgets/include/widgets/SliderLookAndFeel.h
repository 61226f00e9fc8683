#pragma once

#include <base-components/Painters.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>

namespace kalmora
{

/** The framework slider's component property holding the thumb's thickness along the travel (an
    integer); the look and feel answers half of it as the framework's thumb radius. */
inline const juce::Identifier sliderThumbThicknessProperty { "thumbThickness" };

/** Where the value zero lies in a slider's range. */
enum class SliderTrackZeroPosition : std::int32_t
{
    atStart = 0, // the range starts at 0
    inside = 1,  // neither end is 0
    atEnd = 2    // the range ends at 0
};

/** The zero position of the slider's range. */
SliderTrackZeroPosition getSliderTrackZeroPosition (const Slider& slider);

/** Draws one kind of slider track; made for one drawSliderTrack call and discarded. */
class SliderPainterStrategy
{
public:
    virtual ~SliderPainterStrategy() = default;
    virtual void drawTrack (juce::Graphics& g, const Slider& slider) const = 0;
};

/** An upright slider's track, by where 0 lies: filled from the value down to the bottom (0 at the
    start), filled between 0 and the value with a line at 0 (0 inside), or nothing (0 at the end). */
template <SliderTrackZeroPosition zeroPosition>
class LinearVerticalSliderPainterStrategy final : public SliderPainterStrategy
{
public:
    void drawTrack (juce::Graphics& g, const Slider& slider) const override;
};

template <>
void LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::atStart>::drawTrack (juce::Graphics&,
                                                                                       const Slider&) const;
template <>
void LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::inside>::drawTrack (juce::Graphics&,
                                                                                      const Slider&) const;
template <>
void LinearVerticalSliderPainterStrategy<SliderTrackZeroPosition::atEnd>::drawTrack (juce::Graphics&,
                                                                                     const Slider&) const;

/** A lying slider shows no track. */
class LinearHorizontalSliderPainterStrategy final : public SliderPainterStrategy
{
public:
    void drawTrack (juce::Graphics&, const Slider&) const override {}
};

/** Painter mixin of the product look and feel: the slider's track and thumb.
    Holds no state; every value comes from the widget being drawn and its colours. */
class SliderLookAndFeel : public SliderLookAndFeelMethods, public SliderThumbComponentLookAndFeelMethods
{
public:
    void drawSliderTrack (juce::Graphics& g, const Slider& slider) const override;
    float getSliderThumbCornerRadius (const SliderThumbComponent& thumb) const override;
    void drawSliderThumb (juce::Graphics& g, const SliderThumbComponent& thumb) const override;
};

} // namespace kalmora
