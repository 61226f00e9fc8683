/*
 * Builds a slider from a framework slider, a canvas track behind it and a separate thumb component
 * above it. The framework slider holds the value and takes input. On each value change
 * sliderValueChanged runs the owner's callback, then moves the thumb to the new value. An
 * orientation strategy variant sets the framework slider's style and lays out all three parts. The
 * track fills the whole component, the slider sits within the margin, and the thumb is sized and
 * then centred on the value.
 */
#include "widgets/Slider.h"

#include <cmath>

namespace kalmora
{

namespace
{
    // The double-click (or Alt-click) return value; the keyboard's reset goes there too.
    constexpr double returnValue = 0.0;

    int getThumbLength (juce::Slider& slider)
    {
        // Thumb length along the travel is the look and feel's thumb radius doubled.
        return 2 * slider.getLookAndFeel().getSliderThumbRadius (slider);
    }

    void layOutTrackAndSlider (Slider& owner, trelvane::Canvas& track, juce::Slider& slider)
    {
        track.setBounds (owner.getLocalBounds());
        slider.setBounds (getAreaWithinMargin (owner));
    }
} // namespace

Slider::Slider()
    : thumb (*this)
    , keyMapper (*this)
{
    // The track is only a drawing: clicks and accessibility belong to the framework slider.
    track.setAccessible (false);
    track.setInterceptsMouseClicks (false, false);
    track.setPaintFunction (
        [this] (juce::Graphics& g)
        {
            if (auto* painter = view.getPainter())
                painter->drawSliderTrack (g, *this);
        });
    track.repaint();
    addAndMakeVisible (track);

    slider.setWantsKeyboardFocus (true);
    slider.setSliderStyle (juce::Slider::LinearVertical);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Wired before the range is set, so any value change the range causes already reaches
    // sliderValueChanged.
    slider.onValueChange = [this] { sliderValueChanged(); };
    addAndMakeVisible (slider);
    setNormalisableRange (getDefaultSliderRange());

    thumb.setAccessible (false);
    addAndMakeVisible (thumb);

    view.attachTo (*this);
}

Slider::~Slider() = default;

void Slider::setNormalisableRange (juce::NormalisableRange<double> range)
{
    JUCE_ASSERT_MESSAGE_THREAD
    slider.setNormalisableRange (range);
    // The return value is enabled only when 0 lies inside the range. The default -128..0 enables
    // it; a range of 10..20 disables it. Alt-click triggers the same return.
    slider.setDoubleClickReturnValue (range.start <= returnValue && returnValue <= range.end, returnValue,
                                      juce::ModifierKeys::altModifier);
}

juce::Range<double> Slider::getRange() const
{
    return slider.getRange();
}

double Slider::getValue() const
{
    return slider.getValue();
}

void Slider::setValue (double newValue, juce::NotificationType notification)
{
    JUCE_ASSERT_MESSAGE_THREAD
    slider.setValue (newValue, notification);
}

void Slider::increment()
{
    // Steps by the range's interval, 1 for the default range, and notifies as a user change would.
    slider.setValue (slider.getValue() + slider.getInterval(), juce::sendNotification);
}

void Slider::decrement()
{
    slider.setValue (slider.getValue() - slider.getInterval(), juce::sendNotification);
}

void Slider::resetValue()
{
    // Goes to the double-click return value, so resetting shares the rule set in
    // setNormalisableRange.
    slider.setValue (slider.getDoubleClickReturnValue(), juce::sendNotification);
}

void Slider::setEditable (bool shouldBeEditable)
{
    JUCE_ASSERT_MESSAGE_THREAD
    thumb.setEnabled (shouldBeEditable);
    slider.setEnabled (shouldBeEditable);
    // The framework repaints nothing on enablement, and the thumb is drawn differently when disabled.
    thumb.repaint();
}

void Slider::setSliderTitle (const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD
    slider.setTitle (title);
}

void Slider::setTextFromValueFunction (std::function<juce::String (double)> function)
{
    JUCE_ASSERT_MESSAGE_THREAD
    slider.textFromValueFunction = std::move (function);
    slider.repaint();
}

void Slider::setOrientation (trelvane::Orientation orientation)
{
    // Any orientation value other than these two leaves the strategy unchanged.
    JUCE_ASSERT_MESSAGE_THREAD
    if (orientation == trelvane::Orientation::vertical)
        setOrientationStrategy (VerticalSliderStrategy {});
    else if (orientation == trelvane::Orientation::horizontal)
        setOrientationStrategy (HorizontalSliderStrategy {});
}

void Slider::setOrientationStrategy (const OrientationStrategy& newStrategy)
{
    JUCE_ASSERT_MESSAGE_THREAD
    strategy = newStrategy;
    slider.setSliderStyle (std::visit ([] (const auto& s) { return s.getStyle(); }, strategy));
}

trelvane::Orientation Slider::getOrientation() const noexcept
{
    // Any strategy that is not vertical reports horizontal.
    return std::holds_alternative<VerticalSliderStrategy> (strategy) ? trelvane::Orientation::vertical
                                                                     : trelvane::Orientation::horizontal;
}

void Slider::setThumbThickness (int thickness)
{
    JUCE_ASSERT_MESSAGE_THREAD
    slider.getProperties().set (sliderThumbThicknessProperty, thickness);
    // The framework slider keeps the thumb's indent from its last resize, and its bounds may not change now.
    slider.resized();
    // Lays the thumb out again so it takes the new thickness.
    resized();
}

void Slider::setThumbCornerRadius (float radius)
{
    JUCE_ASSERT_MESSAGE_THREAD
    thumb.getProperties().set (SliderThumbComponent::cornerRadiusProperty, radius);
    thumb.repaint();
}

juce::Point<int> Slider::calculatePositionOfValue (double value) const
{
    // The framework gives the pixel position within its own bounds. Adding the slider's origin
    // puts the point in this component's coordinates. With the slider at y 6 and position 30, y is
    // 36. The cross axis is the slider's centre.
    const auto position = juce::roundToInt (slider.getPositionOfValue (value));
    const auto area = slider.getBounds();

    if (slider.isVertical())
        return { area.getX() + area.getWidth() / 2, area.getY() + position };
    return { area.getX() + position, area.getY() + area.getHeight() / 2 };
}

bool Slider::hitTest (int x, int y)
{
    const auto margin = getMargin();
    // Only the area inside the margin takes the mouse; points in the margin fall through to what
    // lies behind.
    return x >= margin.getLeft() && y >= margin.getTop() && x < getWidth() - margin.getRight() &&
           y < getHeight() - margin.getBottom();
}

void Slider::resized()
{
    std::visit ([this] (const auto& s) { s.performLayout (*this); }, strategy);
}

void Slider::colourChanged()
{
    // Copies this component's own track colour without inheriting from parents, so the inner
    // slider draws with it.
    slider.setColour (trackColourId, findColour (trackColourId, false));
}

std::unique_ptr<juce::AccessibilityHandler> Slider::createAccessibilityHandler()
{
    // The framework slider inside is the one element, with the title and the value text.
    return createIgnoredAccessibilityHandler (*this);
}

void Slider::sliderValueChanged()
{
    if (onValueChange)
    {
        // The owner may destroy this slider from its callback.
        juce::Component::SafePointer<Slider> self (this);
        // Kept as a copy so the callback can replace onValueChange while it runs without
        // destroying the function being called.
        const auto callback = onValueChange;
        callback();
        if (self == nullptr)
            return;
    }
    // The thumb is not a framework child, so it follows the value only through this call.
    centreThumbOnValue();
}

void Slider::centreThumbOnValue()
{
    thumb.setCentrePosition (calculatePositionOfValue (slider.getValue()));
}

void Slider::VerticalSliderStrategy::performLayout (Slider& owner) const
{
    layOutTrackAndSlider (owner, owner.track, owner.slider);
    // Size is set before centring, since centring depends on the thumb's size.
    owner.thumb.setSize (owner.slider.getWidth(), getThumbLength (owner.slider));
    owner.centreThumbOnValue();
}

void Slider::HorizontalSliderStrategy::performLayout (Slider& owner) const
{
    layOutTrackAndSlider (owner, owner.track, owner.slider);
    owner.thumb.setSize (getThumbLength (owner.slider), owner.slider.getHeight());
    owner.centreThumbOnValue();
}

juce::NormalisableRange<double> getDefaultSliderRange()
{
    // The skew for which the middle of the travel (p = 0.5) is -18: p^(1/skew) = 110/128.
    static const double skew = std::log (0.5) / std::log (110.0 / 128.0);
    // The range runs from -128 to 0 in steps of 1 and is not symmetric. The skew comes to about
    // 4.57, ln 0.5 / ln 0.859.
    return { -128.0, 0.0, 1.0, skew, false };
}

juce::Rectangle<int> getAreaWithinMargin (const Slider& slider)
{
    // Local bounds less the margin on each side: the framework slider's area.
    return slider.getMargin().subtractedFrom (slider.getLocalBounds());
}

void increment (Slider& slider)
{
    slider.increment();
}

void decrement (Slider& slider)
{
    slider.decrement();
}

void reset (Slider& slider)
{
    slider.resetValue();
}

} // namespace kalmora
