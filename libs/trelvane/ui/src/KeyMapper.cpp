/*
 * Binds key presses to actions for one component through a key listener registered for the
 * mapper's lifetime. Binding a key that is already mapped replaces its action.
 */
#include "trelvane/KeyMapper.h"

namespace trelvane
{

KeyMapper::KeyMapper (juce::Component& componentToMap)
    : component (&componentToMap)
{
    mappings.max_load_factor (1.0f);
    component->addKeyListener (this);
}

KeyMapper::~KeyMapper()
{
    component->removeKeyListener (this);
}

void KeyMapper::addKeyMapping (const juce::KeyPress& key, Action action)
{
    mappings.insert_or_assign (key, std::move (action));
}

bool KeyMapper::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // Presses that bubble up from child components are left alone; only presses from the mapped
    // component itself are handled.
    if (originatingComponent != component)
        return false;

    const auto found = mappings.find (key);
    if (found == mappings.end())
        return false;

    // A copy: the action may delete the widget, and this mapper with it.
    if (auto action = found->second)
        action();

    // A mapped key counts as consumed even when its action is empty.
    return true;
}

} // namespace trelvane
