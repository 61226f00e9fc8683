#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <functional>
#include <unordered_map>

namespace trelvane
{

/** A small key table attached to one component: plain key presses that reach the component's key listeners
    (the component or a child of it has the focus and nobody used the key on the way) run an action.

    Keys are matched with the framework's key-press equality, so a key with modifiers never matches a plain
    entry. Lives on the message thread as a member of the widget whose keys it maps; the widget outlives it. */
class KeyMapper : private juce::KeyListener
{
public:
    using Action = std::function<void()>;

    explicit KeyMapper (juce::Component& component);
    ~KeyMapper() override;

    KeyMapper (const KeyMapper&) = delete;
    KeyMapper& operator= (const KeyMapper&) = delete;

    /** Enters the action for the key, replacing the action of a key already there. */
    void addKeyMapping (const juce::KeyPress& key, Action action);

    /** True when the key was the mapped component's own and is in the table, even when its action is empty;
        keys reported for another component go on untouched. */
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

private:
    // Equal key presses share a description, whatever their text character.
    struct KeyPressHash
    {
        std::size_t operator() (const juce::KeyPress& key) const noexcept { return key.getTextDescription().hash(); }
    };

    juce::Component* component;
    std::unordered_map<juce::KeyPress, Action, KeyPressHash> mappings;
};

/** Return and Space run `trigger (widget)`, found next to the widget's type (buttons, clip lamps, combo boxes).
    Message thread; a member of the widget it triggers. */
template <typename T>
class ButtonKeyMapper : public KeyMapper
{
public:
    explicit ButtonKeyMapper (T& widgetToTrigger)
        : KeyMapper (widgetToTrigger)
        , widget (widgetToTrigger)
    {
        const Action action = [this] { trigger (widget); };
        addKeyMapping (juce::KeyPress (juce::KeyPress::returnKey), action);
        addKeyMapping (juce::KeyPress (juce::KeyPress::spaceKey), action);
    }

private:
    T& widget;
};

/** Up and Right run `increment (slider)`, Down and Left `decrement (slider)`, Backspace and Delete
    `reset (slider)`, each found next to the slider's type. Message thread; a member of the slider it steps. */
template <typename T>
class SliderKeyMapper : public KeyMapper
{
public:
    explicit SliderKeyMapper (T& sliderToStep)
        : KeyMapper (sliderToStep)
        , slider (sliderToStep)
    {
        addKeyMapping (juce::KeyPress (juce::KeyPress::upKey), [this] { increment (slider); });
        addKeyMapping (juce::KeyPress (juce::KeyPress::rightKey), [this] { increment (slider); });
        addKeyMapping (juce::KeyPress (juce::KeyPress::downKey), [this] { decrement (slider); });
        addKeyMapping (juce::KeyPress (juce::KeyPress::leftKey), [this] { decrement (slider); });
        addKeyMapping (juce::KeyPress (juce::KeyPress::backspaceKey), [this] { reset (slider); });
        addKeyMapping (juce::KeyPress (juce::KeyPress::deleteKey), [this] { reset (slider); });
    }

private:
    T& slider;
};

} // namespace trelvane
