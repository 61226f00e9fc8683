/*
 * A flat text button with the default push-button padding.
 */
#include "widgets/PushButton.h"

namespace kalmora
{

PushButton::PushButton()
{
    setButton (std::make_unique<juce::TextButton>());
    setStyle (Style::flat);
    setPadding (constants::defaultPushButtonPadding);
}

} // namespace kalmora
