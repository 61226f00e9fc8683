#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kalmora::emulated
{

/** What the command channel reads from the window and how it acts on it as a user would: components
    found by component id, by the text of a label or by the title of a button; clicks and key presses
    sent in through the window's peer, so they take the whole dispatch (hit testing, modal blocking,
    focus). The modal OK/Cancel box is a window of its own (an alert window on Linux).

    Message thread only; it keeps nothing between calls. */
namespace probe
{
    /** The first showing component under root, depth first, with that component id. */
    juce::Component* findById (juce::Component& root, const juce::String& id);

    /** The first showing label (the maker's or the framework's) under root reading exactly that text. */
    juce::Component* findLabel (juce::Component& root, const juce::String& text);

    /** The first showing button under root whose accessible title, or else its own text, is the text. */
    juce::Button* findButton (juce::Component& root, const juce::String& title);

    /** The topmost modal alert window, if one is up. */
    juce::AlertWindow* currentAlert();

    /** Presses and releases the left button over the middle of the component, then takes the mouse out of
        the window, as a user's click would. False when the component is in no window. */
    bool click (juce::Component& component);

    /** Sends the key to the window that has the keyboard: the topmost modal window, else the given one.
        True when something used it. */
    bool pressKey (juce::Component& window, const juce::KeyPress& key);

    /** The key for a name ("escape", "return", "space", "tab"); none for any other name. */
    std::optional<juce::KeyPress> keyNamed (const juce::String& name);
} // namespace probe

} // namespace kalmora::emulated
