#pragma once

#include <widgets/LevelMeter.h>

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

    /** The first showing component under root whose own title (the one assistive technology reads) is
        the text: "Host Channel Strip". */
    juce::Component* findByTitle (juce::Component& root, const juce::String& title);

    /** A component by path: "a/b/c" is c found under b found under a. Every step is a component id,
        else a component's title (as findByTitle); the last step may also be a button's title (as
        findButton), which is tried before other titles. Strips, which have no id of their own, are
        reached by title: "Aux Channel Strip/slider". */
    juce::Component* findByPath (juce::Component& root, const juce::String& path);

    /** The first showing label (the maker's or the framework's) under root reading exactly that text. */
    juce::Component* findLabel (juce::Component& root, const juce::String& text);

    /** The first showing button under root whose accessible title, or else its own text, is the text. */
    juce::Button* findButton (juce::Component& root, const juce::String& title);

    /** The topmost modal alert window, if one is up. */
    juce::AlertWindow* currentAlert();

    /** Presses and releases the left button over the middle of the component, then takes the mouse out of
        the window, as a user's click would. False when the component is in no window. */
    bool click (juce::Component& component);

    /** Drags the framework slider in or under the component from where its value lies to where the
        value would lie, with the left button, as a user's drag. False when there is no slider in a
        window. */
    bool drag (juce::Component& component, double value);

    /** The framework slider that is the component or lies under it. */
    juce::Slider* findSlider (juce::Component& component);

    /** The product's level meter that is the component or lies under it. */
    LevelMeter* findLevelMeter (juce::Component& component);

    /** The framework combo box that is the component or lies under it. */
    juce::ComboBox* findComboBox (juce::Component& component);

    /** True when a click at the component's centre would land on it or on one of its children (nothing
        lies over it there). */
    bool isHit (juce::Component& component);

    /** The framework button that is the component or lies under it (the product's buttons hold one). */
    juce::Button* findInnerButton (juce::Component& component);

    /** The title assistive technology reads for the component: its own element's, or that of the first
        element under it when it hands its element to a child; none when it (or one of its parents) is
        hidden from assistive technology. */
    std::optional<juce::String> accessibleTitle (juce::Component& component);

    /** True while a popup menu is open. */
    bool isMenuOpen();

    /** Presses the item of that text in the open popup menu as assistive technology does (the item's
        own press action). False when no open menu has it. */
    bool pickMenuItem (const juce::String& text);

    /** Sends the key to the window that has the keyboard: the topmost modal window, else the given one.
        True when something used it. */
    bool pressKey (juce::Component& window, const juce::KeyPress& key);

    /** The key for a name ("escape", "return", "space", "tab"); none for any other name. */
    std::optional<juce::KeyPress> keyNamed (const juce::String& name);
} // namespace probe

} // namespace kalmora::emulated
