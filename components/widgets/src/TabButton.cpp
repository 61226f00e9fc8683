#include "widgets/TabButton.h"

namespace kalmora
{

TabButton::TabButton (const juce::String& name, juce::TabbedButtonBar& bar)
    : juce::TabBarButton (name, bar)
{
    label.setText (name);
    label.setJustificationType (juce::Justification::centred);
    // The button carries the name for assistive technology; the label only shows it.
    label.setAccessible (false);
    addAndMakeVisible (label);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

TabButton::~TabButton() = default;

void TabButton::resized()
{
    juce::TabBarButton::resized();
    label.setBounds (getLocalBounds());
}

} // namespace kalmora
