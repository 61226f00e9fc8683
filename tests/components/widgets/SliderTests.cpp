/*
 * Tests the Slider widget's behaviour around the framework slider it wraps: the default level
 * range and its skew, where the thumb goes within the margin, which clicks the margin passes on,
 * and returning the value to 0 by mouse or keys. It also covers when value changes are announced,
 * what assistive technology sees, and an owner destroying the slider from its own callback. Each
 * test places the slider either in a bare parent or in a TestWindow, which adds real click, focus,
 * key and accessibility dispatch. The thumb is a separate component and is compared with
 * calculatePositionOfValue once a change has been announced.
 */
#include <testsupport/ui/TestWindow.h>

#include "widgets/LookAndFeel.h"
#include "widgets/Slider.h"

#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace
{

using kalmora::Slider;
using trelvane::Orientation;

class SliderTest : public testsupport::UiTest
{
protected:
    // Unlike the painter tests, the scheme is left as the model has it, because these tests check
    // behaviour only.
    void SetUp() override { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }
};

// A mouse event on the component's centre, as the framework hands it to a handler.
juce::MouseEvent mouseEventOn (juce::Component& component, juce::ModifierKeys mods, int numberOfClicks)
{
    // The centre in the component's own coordinates; the event and originating component are both
    // the given one, so no conversion is needed.
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // The same time stamp and position serve as the event's and as the mouse-down's, and the event
    // is marked as not dragged.
    return { juce::Desktop::getInstance().getMainMouseSource(),
             centre,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             centre,
             now,
             numberOfClicks,
             false };
}

juce::Point<int> thumbCentre (const Slider& slider)
{
    // In slider coordinates, the frame that calculatePositionOfValue is compared against.
    return slider.getThumb().getBounds().getCentre();
}

TEST_F (SliderTest, TheDefaultLevelRangePutsMinus18AtTheMiddleOfTheTravel)
{
    testsupport::TestWindow window (320, 240);
    auto& slider = window.add (std::make_unique<Slider>(), { 10, 10, 48, 216 });
    slider.setThumbThickness (22);

    // The default range is -128 to 0 in steps of 1.
    EXPECT_EQ (slider.getRange(), juce::Range<double> (-128.0, 0.0));
    EXPECT_DOUBLE_EQ (slider.getInnerSlider().getInterval(), 1.0);

    // A click in the middle of the travel lands on -18, and the thumb centres there.
    window.click (slider.getInnerSlider());
    // The travel is 208 high, so a click at its middle is at proportion 0.5, which the skewed
    // range maps to -18.
    EXPECT_DOUBLE_EQ (slider.getValue(), -18.0);
    // Waits for the thumb instead of checking once, because the thumb may move only after pending
    // messages are handled.
    ASSERT_TRUE (pumpUntil ([&] { return thumbCentre (slider).y == 104; }, "the thumb at the middle"));

    // Equal steps of travel are not equal steps of level: the upper half spans 18 dB, the lower 110.
    auto& inner = slider.getInnerSlider();
    // Proportion 0.5 gives -18, so the upper half of the travel spans 0 to -18 and the lower half
    // -18 to -128.
    EXPECT_NEAR (inner.proportionOfLengthToValue (0.5), -18.0, 1e-9);
    EXPECT_NEAR (inner.valueToProportionOfLength (-18.0), 0.5, 1e-9);
    EXPECT_NEAR (inner.proportionOfLengthToValue (0.0), -128.0, 1e-9);
    EXPECT_NEAR (inner.proportionOfLengthToValue (1.0), 0.0, 1e-9);
}

TEST_F (SliderTest, TheThumbSpansTheAreaWithinTheMarginAndCentresOnTheValue)
{
    // The slider is 48 x 216 upright or 216 x 48 lying: the framework slider gets (2, 0, 40, 208) or
    // (2, 0, 208, 40), and a thumb of thickness t leaves t / 2 at each end of its travel.
    const struct
    {
        const char* what;
        Orientation orientation;
        std::optional<int> thickness;
        bool thicknessAfterLayout;
        double value;
        juce::Rectangle<int> thumb;
    } cases[] {
        { "upright, mid-travel", Orientation::vertical, 22, false, -18.0, { 2, 93, 40, 22 } },
        { "upright, top", Orientation::vertical, 22, false, 0.0, { 2, 0, 40, 22 } },
        { "upright, bottom", Orientation::vertical, 22, false, -128.0, { 2, 186, 40, 22 } },
        { "upright, thickness set after the layout", Orientation::vertical, 22, true, 0.0, { 2, 0, 40, 22 } },
        { "upright, thickness never set", Orientation::vertical, std::nullopt, false, -18.0, { 2, 104, 40, 0 } },
        { "lying, mid-travel", Orientation::horizontal, 22, false, -18.0, { 95, 0, 22, 40 } },
        { "lying, right end", Orientation::horizontal, 22, false, 0.0, { 188, 0, 22, 40 } },
        { "lying, thickness set after the layout", Orientation::horizontal, 22, true, -128.0, { 2, 0, 22, 40 } },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        juce::Component parent;
        Slider slider;
        parent.addAndMakeVisible (slider);
        slider.setOrientation (testCase.orientation);
        // A thickness given before or after setBounds must end in the same layout.
        if (testCase.thickness && ! testCase.thicknessAfterLayout)
            slider.setThumbThickness (*testCase.thickness);

        const auto upright = testCase.orientation == Orientation::vertical;
        slider.setBounds (0, 0, upright ? 48 : 216, upright ? 216 : 48);
        if (testCase.thickness && testCase.thicknessAfterLayout)
            slider.setThumbThickness (*testCase.thickness);
        // A synchronous notification, so the thumb is already placed when the checks run.
        slider.setValue (testCase.value, juce::sendNotificationSync);

        // The framework slider fills exactly the area within the margin.
        EXPECT_EQ (slider.getInnerSlider().getBounds(), kalmora::getAreaWithinMargin (slider));
        EXPECT_EQ (slider.getThumb().getBounds(), testCase.thumb);
        EXPECT_EQ (slider.getOrientation(), testCase.orientation);
    }
}

TEST_F (SliderTest, ClicksInTheMarginGoToWhatLiesBehind)
{
    testsupport::TestWindow window (320, 240);
    auto& slider = window.add (std::make_unique<Slider>(), { 10, 10, 48, 216 });

    // Margin: 2 on the left, 6 on the right, 8 at the bottom, none at the top.
    const struct
    {
        int x, y;
        bool taken;
    } cases[] {
        { 1, 100, false }, { 2, 100, true },  { 41, 100, true },  { 42, 100, false },
        { 20, 0, true },   { 20, 207, true }, { 20, 208, false }, { 20, 215, false },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (juce::String (testCase.x) + ", " + juce::String (testCase.y));
        EXPECT_EQ (slider.hitTest (testCase.x, testCase.y), testCase.taken);

        // The component that the window's mouse dispatch would pick.
        const auto* target =
            window.getContent().getComponentAt (slider.getPosition() + juce::Point<int> (testCase.x, testCase.y));
        EXPECT_EQ (target == &slider.getInnerSlider(), testCase.taken);
        if (! testCase.taken)
        {
            // A point the slider does not take must fall through to the content itself, not to
            // another part of the slider.
            EXPECT_EQ (target, &window.getContent());
        }
    }
}

TEST_F (SliderTest, ADoubleClickOrAnAltClickReturnsTheValueTo0WhenTheRangeHoldsIt)
{
    // The default range and -6 to 6 both hold 0, so the value returns to it; 1 to 10 does not, and
    // the value stays at 5.
    const struct
    {
        const char* what;
        juce::NormalisableRange<double> range;
        double value;
        bool altClick;
        double expected;
    } cases[] {
        { "level, double-click", kalmora::getDefaultSliderRange(), -40.0, false, 0.0 },
        { "level, Alt-click", kalmora::getDefaultSliderRange(), -40.0, true, 0.0 },
        { "crossing 0", { -6.0, 6.0, 0.1 }, 3.0, false, 0.0 },
        { "1 to 10: no return", { 1.0, 10.0, 1.0 }, 5.0, false, 5.0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        juce::Component parent;
        Slider slider;
        parent.addAndMakeVisible (slider);
        slider.setBounds (0, 0, 48, 216);
        slider.setNormalisableRange (testCase.range);
        slider.setValue (testCase.value, juce::dontSendNotification);
        int changes = 0;
        slider.onValueChange = [&] { ++changes; };

        auto& inner = slider.getInnerSlider();
        if (testCase.altClick)
        {
            // Alt is held on mouse-down together with the left button; the mouse-up carries Alt
            // without a button.
            inner.mouseDown (mouseEventOn (
                inner, juce::ModifierKeys (juce::ModifierKeys::altModifier | juce::ModifierKeys::leftButtonModifier),
                1));
            inner.mouseUp (mouseEventOn (inner, juce::ModifierKeys (juce::ModifierKeys::altModifier), 1));
        }
        else
        {
            inner.mouseDoubleClick (
                mouseEventOn (inner, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2));
        }

        EXPECT_DOUBLE_EQ (slider.getValue(), testCase.expected);
        // The change is counted without draining messages, so a return must call onValueChange
        // synchronously and exactly once, and a value that stays must not call it at all.
        EXPECT_EQ (changes, testCase.expected == testCase.value ? 0 : 1) << "the return is announced at once";
        if (testCase.expected != testCase.value)
        {
            // The thumb must already sit at 0 without waiting for a layout.
            EXPECT_EQ (thumbCentre (slider), slider.calculatePositionOfValue (testCase.expected));
        }
    }
}

TEST_F (SliderTest, PlainNotificationsArriveLaterSynchronousOnesAtOnce)
{
    const struct
    {
        const char* what;
        juce::NotificationType notification;
        double value;
        int callsAtOnce;
        int callsAfterwards;
    } cases[] {
        { "synchronous", juce::sendNotificationSync, -40.0, 1, 1 },
        { "plain", juce::sendNotification, -40.0, 0, 1 },
        { "asynchronous", juce::sendNotificationAsync, -40.0, 0, 1 },
        { "none", juce::dontSendNotification, -40.0, 0, 0 },
        { "the current value", juce::sendNotificationSync, 0.0, 0, 0 },
        { "clamped onto the current value", juce::sendNotification, 12.0, 0, 0 },
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE (testCase.what);
        juce::Component parent;
        Slider slider;
        parent.addAndMakeVisible (slider);
        slider.setThumbThickness (10);
        slider.setBounds (0, 0, 48, 216);
        const auto thumbBefore = thumbCentre (slider);
        int calls = 0;
        slider.onValueChange = [&] { ++calls; };

        slider.setValue (testCase.value, testCase.notification);
        EXPECT_EQ (calls, testCase.callsAtOnce);
        // Runs pending messages, so the delayed callbacks have arrived when the count is checked
        // again.
        ASSERT_TRUE (drainMessages());
        EXPECT_EQ (calls, testCase.callsAfterwards);

        // The thumb follows an announced change only; otherwise it waits for the next layout.
        EXPECT_EQ (thumbCentre (slider), calls > 0 ? slider.calculatePositionOfValue (testCase.value) : thumbBefore);
    }
}

TEST_F (SliderTest, KeysStepAndResetTheSliderThroughTheFrameworkSliderOrTheKeyTable)
{
    const auto plain = [] (int keyCode) { return juce::KeyPress (keyCode); };
    const auto shifted = [] (int keyCode) { return juce::KeyPress (keyCode, juce::ModifierKeys::shiftModifier, 0); };

    const struct
    {
        const char* what;
        juce::KeyPress key;
        juce::NormalisableRange<double> range;
        double value;
        bool used;
        double expected;
    } cases[] {
        { "Up", plain (juce::KeyPress::upKey), kalmora::getDefaultSliderRange(), -40.0, true, -39.0 },
        { "Right", plain (juce::KeyPress::rightKey), kalmora::getDefaultSliderRange(), -40.0, true, -39.0 },
        { "Down", plain (juce::KeyPress::downKey), kalmora::getDefaultSliderRange(), -40.0, true, -41.0 },
        { "Left", plain (juce::KeyPress::leftKey), kalmora::getDefaultSliderRange(), -40.0, true, -41.0 },
        { "Backspace", plain (juce::KeyPress::backspaceKey), kalmora::getDefaultSliderRange(), -40.0, true, 0.0 },
        { "Delete", plain (juce::KeyPress::deleteKey), kalmora::getDefaultSliderRange(), -40.0, true, 0.0 },
        { "Delete, 1 to 10: clamped", plain (juce::KeyPress::deleteKey), { 1.0, 10.0, 1.0 }, 5.0, true, 1.0 },
        { "Delete at 0", plain (juce::KeyPress::deleteKey), kalmora::getDefaultSliderRange(), 0.0, true, 0.0 },
        { "Shift+Up", shifted (juce::KeyPress::upKey), kalmora::getDefaultSliderRange(), -40.0, false, -40.0 },
        { "Shift+Delete", shifted (juce::KeyPress::deleteKey), kalmora::getDefaultSliderRange(), -40.0, false, -40.0 },
        { "Page Up", plain (juce::KeyPress::pageUpKey), kalmora::getDefaultSliderRange(), -40.0, false, -40.0 },
    };

    // The framework slider inside has the focus in the product and steps with the arrows itself,
    // announcing at once; what it leaves goes to the key table, which announces later. With the
    // focus on the slider widget itself, every key goes to the table.
    for (const bool frameworkFirst : { true, false })
    {
        for (const auto& testCase : cases)
        {
            SCOPED_TRACE (juce::String (testCase.what) +
                          (frameworkFirst ? ", framework slider focused" : ", widget focused"));
            testsupport::TestWindow window (320, 240);
            auto& slider = window.add (std::make_unique<Slider>(), { 10, 10, 48, 216 });
            slider.setNormalisableRange (testCase.range);
            slider.setValue (testCase.value, juce::dontSendNotification);
            int calls = 0;
            slider.onValueChange = [&] { ++calls; };

            if (! frameworkFirst)
                slider.setWantsKeyboardFocus (true);
            ASSERT_TRUE (
                window.focus (frameworkFirst ? static_cast<juce::Component&> (slider.getInnerSlider()) : slider));

            EXPECT_EQ (window.pressKey (testCase.key), testCase.used);
            const auto changed = testCase.expected != testCase.value;
            // Whole key presses are compared, so only unshifted arrows count here.
            const auto arrow =
                testCase.key == plain (juce::KeyPress::upKey) || testCase.key == plain (juce::KeyPress::downKey) ||
                testCase.key == plain (juce::KeyPress::leftKey) || testCase.key == plain (juce::KeyPress::rightKey);
            // Only an arrow handled by the focused framework slider, and only one that changes the
            // value, calls back before the queue runs.
            EXPECT_EQ (calls, changed && frameworkFirst && arrow ? 1 : 0) << "announced at once";
            ASSERT_TRUE (drainMessages());
            EXPECT_DOUBLE_EQ (slider.getValue(), testCase.expected);
            // After draining, every change has been announced exactly once, whichever path handled
            // the key.
            EXPECT_EQ (calls, changed ? 1 : 0);
        }
    }
}

TEST_F (SliderTest, OnlyTheFrameworkSliderIsAccessibleWithTheTitleAndTheValueText)
{
    testsupport::TestWindow window (320, 240);
    auto& slider = window.add (std::make_unique<Slider>(), { 10, 10, 48, 216 });
    slider.setSliderTitle ("Mic Level");
    // The value text that accessibility reports comes from this function: -40 with one decimal
    // gives "-40.0 dB".
    slider.setTextFromValueFunction ([] (double value) { return juce::String (value, 1) + " dB"; });
    slider.setValue (-40.0, juce::dontSendNotification);

    const auto elements = window.getAccessibleElements();
    // The track, thumb, shadows and painter view must add no accessible elements of their own.
    ASSERT_EQ (elements.size(), 1u) << "no track, thumb, shadows or painter view";
    EXPECT_EQ (&elements[0]->getComponent(), &slider.getInnerSlider());
    EXPECT_EQ (elements[0]->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (elements[0]->getTitle(), "Mic Level");
    ASSERT_NE (elements[0]->getValueInterface(), nullptr);
    EXPECT_EQ (elements[0]->getValueInterface()->getCurrentValueAsString(), "-40.0 dB");

    // A slider that is not editable takes no focus.
    slider.setEditable (false);
    // Not editable, the framework slider refuses focus, so the focus call reports failure.
    EXPECT_FALSE (window.focus (slider.getInnerSlider()));
}

TEST_F (SliderTest, AnOwnerMayDestroyTheSliderFromItsValueCallback)
{
    // The owner drops the slider when its value changes; the thumb must not be moved afterwards.
    juce::Component parent;
    auto slider = std::make_unique<Slider>();
    parent.addAndMakeVisible (*slider);
    slider->setThumbThickness (10);
    slider->setBounds (0, 0, 48, 216);
    int calls = 0;
    slider->onValueChange = [&]
    {
        ++calls;
        // Destroys the slider while it is still delivering its own callback; reset also sets the
        // pointer to null, which the last check reads.
        slider.reset();
    };

    // A plain notification, so the callback, and the destruction with it, happen only while
    // messages are drained.
    slider->setValue (-40.0, juce::sendNotification);
    ASSERT_TRUE (drainMessages());
    // Exactly one callback, and the drain must finish without touching the destroyed slider.
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (slider, nullptr);
}

} // namespace
