#pragma once

#include "widgets/Button.h"

namespace kalmora
{

/** A raised button that keeps a toggle state; a click toggles it. toggledOn and toggledOff follow
    only calls of setToggleState (a click changes the inner button's state without passing here).
    Message thread; owned by its parent. */
class ToggleButton : public Button
{
public:
    ToggleButton();

    void setToggleState (bool shouldBeOn, juce::NotificationType notification) override;

    virtual void toggledOn() {}
    virtual void toggledOff() {}

private:
    bool lastState = false;
};

} // namespace kalmora
