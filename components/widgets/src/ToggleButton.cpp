/*
 * Wraps a framework toggle button in the raised style and turns state changes into toggledOn or
 * toggledOff calls.
 */
#include "widgets/ToggleButton.h"

namespace kalmora
{

ToggleButton::ToggleButton()
{
    setButton (std::make_unique<juce::ToggleButton>());
    setStyle (Style::raised);
}

void ToggleButton::setToggleState (bool shouldBeOn, juce::NotificationType notification)
{
    // A synchronous notification may delete this button.
    const SafePointer<ToggleButton> alive (this);
    Button::setToggleState (shouldBeOn, notification);
    if (alive == nullptr)
        return;

    // Setting the same state twice fires nothing.
    if (shouldBeOn != lastState)
    {
        // The hook follows the button's actual state.
        if (getToggleState())
            toggledOn();
        else
            toggledOff();
    }

    lastState = shouldBeOn;
}

} // namespace kalmora
