#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane
{

/** Gives components explicit focus orders 1, 2, 3... in the order of the calls:
    `ExplicitFocusOrder::startingWith (a).then (b).then (c)`. A plain value, used on the message thread. */
class ExplicitFocusOrder
{
public:
    static ExplicitFocusOrder startingWith (juce::Component& first);

    ExplicitFocusOrder& then (juce::Component& next);

private:
    explicit ExplicitFocusOrder (int nextOrder) noexcept;

    int nextOrder;
};

/** Keeps the keyboard focus on a component while it is showing and enabled, and gives it away otherwise,
    judged afresh whenever its visibility, enablement or parents change. Message thread; its owner destroys
    it before the component. */
class FocusMediator : private juce::ComponentListener
{
public:
    explicit FocusMediator (juce::Component& component);
    ~FocusMediator() override;

    FocusMediator (const FocusMediator&) = delete;
    FocusMediator& operator= (const FocusMediator&) = delete;

    void updateComponentFocus();

private:
    void componentVisibilityChanged (juce::Component&) override;
    void componentEnablementChanged (juce::Component&) override;
    void componentParentHierarchyChanged (juce::Component&) override;

    juce::Component& component;
};

/** The first child, in child order, that is visible itself and accessible; null for a null component or when
    none qualifies. */
juce::Component* getFirstAccessibleChildComponent (juce::Component* component);

/** Gives the keyboard focus to the child the previous function answers, if any. */
void focusFirstAccessibleChildComponent (juce::Component* component);

/** Sets the description and the title of the current modal component, when there is one. */
void setModalComponentAccessibilityText (const juce::String& text);

} // namespace trelvane
