#pragma once

#include <base-components/ColourIds.h>

#include "widgets/ToggleButton.h"

namespace kalmora
{

/** A flat toggle button that shows one icon while on (in red) and another while off. Starts off.
    Message thread; owned by its parent. */
class MuteButton : public ToggleButton
{
public:
    enum ColourIds
    {
        offIconColourId = colourIds::icon,
        onIconColourId = colourIds::muteButtonOn
    };

    /** Copies both SVG documents. */
    MuteButton (const juce::XmlElement& onIcon, const juce::XmlElement& offIcon);

    void toggledOn() override;
    void toggledOff() override;

private:
    juce::XmlElement onIconSvg;
    juce::XmlElement offIconSvg;
};

} // namespace kalmora
