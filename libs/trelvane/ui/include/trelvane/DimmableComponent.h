#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane
{

/** A component that fades itself while it is disabled: under a trelvane::LookAndFeel its alpha is 1
    while enabled (ancestors included) and the look and feel's disabled alpha otherwise. Under any
    other look and feel, or once dimming is switched off, the alpha is left to the owner.

    Lives on the message thread; owned by its parent widget. */
class DimmableComponent : public juce::Component
{
public:
    DimmableComponent() = default;
    ~DimmableComponent() override = default;

    /** Switching dimming on applies it at once; switching it off leaves the current alpha. */
    void setShouldDimWhenDisabled (bool shouldDim);
    bool getShouldDimWhenDisabled() const noexcept { return shouldDimWhenDisabled; }

    void enablementChanged() override;
    void lookAndFeelChanged() override;

private:
    bool shouldDimWhenDisabled = true;

    JUCE_DECLARE_NON_COPYABLE (DimmableComponent)
};

} // namespace trelvane
