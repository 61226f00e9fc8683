#include "widgets/RadioButton.h"

#include <base-components/Colours.h>
#include <base-components/FontScheme.h>

namespace kalmora
{

RadioButton::RadioButton()
{
    // Without parents: the look and feel's selection fill, whatever the group sets.
    setColour (toggledFillColourId, findColour (selectedFillColourId, false));
    setColour (toggledContentColourId, colours::neutral08);
    setCornerRadius (4.0f);
    setFontId (fontId::small);
    setPadding (juce::BorderSize<int> (0));
    setButton (std::make_unique<juce::ToggleButton>());
    setStyle (Style::flat);
}

} // namespace kalmora
