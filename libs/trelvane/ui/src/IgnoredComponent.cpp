/*
 * Hides this component from accessibility by giving it an ignored handler.
 */
#include "trelvane/IgnoredComponent.h"

namespace trelvane
{

std::unique_ptr<juce::AccessibilityHandler> IgnoredComponent::createAccessibilityHandler()
{
    return createIgnoredAccessibilityHandler (*this);
}

} // namespace trelvane
