/*
 * Keyboard-focus and accessibility helpers. ExplicitFocusOrder numbers components through chained
 * calls: the first gets 1 and each later one the next integer. FocusMediator listens to one
 * component and grabs keyboard focus for it whenever it is showing and enabled, giving focus away
 * otherwise. The mediator holds a reference and deregisters in its destructor, so it must not
 * outlive that component. The free functions find and focus a visible accessible child, and label
 * the current modal component.
 */
#include "trelvane/FocusHelpers.h"

namespace trelvane
{

ExplicitFocusOrder::ExplicitFocusOrder (int firstOrder) noexcept
    : nextOrder (firstOrder)
{
}

ExplicitFocusOrder ExplicitFocusOrder::startingWith (juce::Component& first)
{
    first.setExplicitFocusOrder (1);
    return ExplicitFocusOrder (2);
}

ExplicitFocusOrder& ExplicitFocusOrder::then (juce::Component& next)
{
    // Post-increment: this call uses the current number and the next call gets one more.
    next.setExplicitFocusOrder (nextOrder++);
    return *this;
}

FocusMediator::FocusMediator (juce::Component& componentToFocus)
    : component (componentToFocus)
{
    component.addComponentListener (this);
}

FocusMediator::~FocusMediator()
{
    component.removeComponentListener (this);
}

void FocusMediator::updateComponentFocus()
{
    // Called on every visibility, enablement or parent change, so focus follows the component's
    // state without polling.
    if (component.isShowing() && component.isEnabled())
        component.grabKeyboardFocus();
    else
        component.giveAwayKeyboardFocus();
}

void FocusMediator::componentVisibilityChanged (juce::Component&)
{
    updateComponentFocus();
}

void FocusMediator::componentEnablementChanged (juce::Component&)
{
    updateComponentFocus();
}

void FocusMediator::componentParentHierarchyChanged (juce::Component&)
{
    updateComponentFocus();
}

juce::Component* getFirstAccessibleChildComponent (juce::Component* component)
{
    if (component == nullptr)
        return nullptr;

    // Only direct children are checked, in the parent's child order rather than focus order.
    for (auto* child : component->getChildren())
        if (child->isVisible() && child->isAccessible())
            return child;

    return nullptr;
}

void focusFirstAccessibleChildComponent (juce::Component* component)
{
    if (auto* child = getFirstAccessibleChildComponent (component))
        child->grabKeyboardFocus();
}

void setModalComponentAccessibilityText (const juce::String& text)
{
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
    {
        // Title and description both get the same text.
        modal->setDescription (text);
        modal->setTitle (text);
    }
}

} // namespace trelvane
