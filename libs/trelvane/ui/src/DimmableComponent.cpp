/*
 * Fades the component to the look-and-feel's disabled alpha while disabled and back to full
 * opacity when enabled, reapplying on enablement and look-and-feel changes. With dimming off or
 * another look-and-feel, alpha is left as it is.
 */
#include "trelvane/DimmableComponent.h"

#include "trelvane/LookAndFeel.h"

namespace trelvane
{

void DimmableComponent::setShouldDimWhenDisabled (bool shouldDim)
{
    shouldDimWhenDisabled = shouldDim;
    enablementChanged();
}

void DimmableComponent::enablementChanged()
{
    if (! shouldDimWhenDisabled)
        return;

    auto* lookAndFeel = dynamic_cast<trelvane::LookAndFeel*> (&getLookAndFeel());
    if (lookAndFeel == nullptr)
        return;

    setAlpha (isEnabled() ? 1.0f : lookAndFeel->getDisabledAlpha());
}

void DimmableComponent::lookAndFeelChanged()
{
    enablementChanged();
}

} // namespace trelvane
