/*
 * A toggle button that swaps between two stored SVG icons. Each state also takes its content
 * colour from the on-icon or off-icon colour id, and the constructor starts the button in the off
 * look.
 */
#include "widgets/MuteButton.h"

#include <base-components/Colours.h>

namespace kalmora
{

MuteButton::MuteButton (const juce::XmlElement& onIcon, const juce::XmlElement& offIcon)
    : onIconSvg (onIcon)
    , offIconSvg (offIcon)
{
    // No fill while on: the red icon alone shows the state.
    setColour (toggledFillColourId, juce::Colours::transparentBlack);
    setColour (toggledContentColourId, colours::red);
    setPadding (juce::BorderSize<int> (5));
    setStyle (Style::flat);
    // This applies the off icon and colour now, so the button shows an icon before it is first
    // toggled.
    toggledOff();
}

void MuteButton::toggledOn()
{
    // The stored element is copied into a new one each time, so it stays available for later
    // toggles.
    setIcon (std::make_unique<juce::XmlElement> (onIconSvg));
    setColour (contentColourId, findColour (onIconColourId, false));
}

void MuteButton::toggledOff()
{
    setIcon (std::make_unique<juce::XmlElement> (offIconSvg));
    setColour (contentColourId, findColour (offIconColourId, false));
}

} // namespace kalmora
