#pragma once

#include "widgets/SliderLookAndFeel.h"
#include "widgets/SliderThumbComponent.h"

#include <base-components/ColourIds.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <trelvane/Canvas.h>
#include <trelvane/KeyMapper.h>
#include <trelvane/Orientation.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <variant>

namespace kalmora
{

/** The product's fader. A framework slider (linear, no text box) inside does the value handling,
    dragging, keyboard stepping and accessibility; the track is drawn by the painter on a canvas
    behind it, and a separate thumb with its shadows is moved over it. The area within the margin
    holds the framework slider; clicks in the margin go to whatever lies behind. The default range
    is a level in decibels, -128 to 0 in steps of 1, with -18 at the middle of the travel.

    Lives on the message thread; its owner destroys it, also from inside onValueChange, which is
    called through a copy. */
class Slider : public juce::Component
{
public:
    using LookAndFeelMethods = SliderLookAndFeelMethods;

    enum ColourIds
    {
        trackColourId = colourIds::sliderTrackBackground, // the filled part of the track; transparent hides the track
        zeroLineColourId = colourIds::sliderTrack         // the line at 0 of a range that crosses 0
    };

    /** Lays the slider out upright: the thumb spans the width and moves up and down. */
    struct VerticalSliderStrategy
    {
        juce::Slider::SliderStyle getStyle() const noexcept { return juce::Slider::LinearVertical; }
        void performLayout (Slider& slider) const;
    };

    /** Lays the slider out lying down: the thumb spans the height and moves left and right. */
    struct HorizontalSliderStrategy
    {
        juce::Slider::SliderStyle getStyle() const noexcept { return juce::Slider::LinearHorizontal; }
        void performLayout (Slider& slider) const;
    };

    using OrientationStrategy = std::variant<VerticalSliderStrategy, HorizontalSliderStrategy>;

    /** Called after every value change the framework slider announces (later on the message thread
        for a plain notification, at once for a synchronous one). */
    std::function<void()> onValueChange;

    Slider();
    ~Slider() override;

    /** Also enables the double-click (or Alt-click) return to 0, exactly when 0 lies in the range. */
    void setNormalisableRange (juce::NormalisableRange<double> range);
    juce::Range<double> getRange() const;

    double getValue() const;
    /** The framework slider clamps and snaps the value; an unchanged value announces nothing. */
    void setValue (double newValue, juce::NotificationType notification);

    /** One interval up or down, or back to the double-click value (0), each announced. */
    void increment();
    void decrement();
    void resetValue();

    /** A slider that is not editable cannot be dragged or focused and is drawn disabled. */
    void setEditable (bool shouldBeEditable);

    /** The accessible name of the framework slider. */
    void setSliderTitle (const juce::String& title);
    /** The value text of the framework slider (what assistive technology reads). */
    void setTextFromValueFunction (std::function<juce::String (double)> function);

    /** Values other than horizontal and vertical change nothing; the layout follows at the next resize. */
    void setOrientation (trelvane::Orientation orientation);
    void setOrientationStrategy (const OrientationStrategy& strategy);
    trelvane::Orientation getOrientation() const noexcept;

    /** The thumb's length along the travel; without it the thumb has no length at all. */
    void setThumbThickness (int thickness);
    void setThumbCornerRadius (float radius);

    /** Room around the framework slider for the thumb's shadows (top 0, left 2, bottom 8, right 6). */
    juce::BorderSize<int> getMargin() const noexcept { return { 0, 2, 8, 6 }; }

    /** Where the value lies on the travel, in this slider's coordinates (the skew included). */
    juce::Point<int> calculatePositionOfValue (double value) const;

    /** The framework slider inside: it takes drags and keys and is the accessible element. */
    juce::Slider& getInnerSlider() noexcept { return slider; }
    const juce::Slider& getInnerSlider() const noexcept { return slider; }
    const SliderThumbComponent& getThumb() const noexcept { return thumb; }

    bool hitTest (int x, int y) override;
    void resized() override;
    void colourChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void sliderValueChanged();
    void centreThumbOnValue();

    trelvane::Canvas track;
    juce::Slider slider;
    SliderThumbComponent thumb;
    trelvane::SliderKeyMapper<Slider> keyMapper;
    OrientationStrategy strategy { VerticalSliderStrategy {} };
    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Slider)
};

/** -128 to 0 dB in steps of 1, skewed so that -18 dB sits at the middle of the travel. */
juce::NormalisableRange<double> getDefaultSliderRange();

/** The slider's local bounds less its margin: where the framework slider sits. */
juce::Rectangle<int> getAreaWithinMargin (const Slider& slider);

// The slider's key actions, found by the key mapper next to the slider's type.
void increment (Slider& slider);
void decrement (Slider& slider);
void reset (Slider& slider);

} // namespace kalmora
