#include "widgets/CheckBox.h"

namespace kalmora
{

namespace
{
    // Between the box and the label.
    constexpr int labelGap = 10;
} // namespace

CheckBox::CheckBox()
{
    setButton (std::make_unique<juce::ToggleButton>());
    setStyle (Style::checkBox);
    setTextJustification (juce::Justification::centredLeft);
}

void CheckBox::setIndicatorSize (int n)
{
    JUCE_ASSERT_MESSAGE_THREAD
    indicatorSize = n;
    setPadding ({ 0, n + labelGap, 0, 0 });
}

} // namespace kalmora
