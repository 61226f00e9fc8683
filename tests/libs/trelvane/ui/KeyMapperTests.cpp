/*
 * Checks the key mappers: a general one that maps key presses to actions for one component, and
 * button and slider mappers whose actions are the free functions in keytest. Direct calls to
 * keyPressed pass the component the key comes from. A fixture puts a mapped widget with a
 * focusable child into a desktop window and posts keys through its peer, so the framework's own
 * routing reaches the mapper.
 */
#include <trelvane/KeyMapper.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace keytest
{

// Stand-ins for the widgets: the mappers find their actions next to the widget's type.
struct Widget : juce::Component
{
    int triggers = 0;
};

void trigger (Widget& widget)
{
    ++widget.triggers;
}

struct Slider : juce::Component
{
    // Records the names of slider actions in call order, so a test can check which action ran and
    // that only one did.
    std::vector<std::string> steps;
};

void increment (Slider& slider)
{
    slider.steps.push_back ("increment");
}

void decrement (Slider& slider)
{
    slider.steps.push_back ("decrement");
}

void reset (Slider& slider)
{
    slider.steps.push_back ("reset");
}

// A widget owning its mapper, as the real ones do.
struct MappedWidget : Widget
{
    // Bound to the widget itself, so a key press must name this widget as its origin to be used.
    trelvane::ButtonKeyMapper<Widget> mapper { *this };
};

} // namespace keytest

namespace
{

using juce::KeyPress;
using juce::ModifierKeys;

TEST (ButtonKeyMapper, ReturnAndSpaceTriggerAndKeysWithModifiersGoOn)
{
    const struct
    {
        const char* what;
        KeyPress key;
        bool used;
    } cases[] {
        { "Return", KeyPress (KeyPress::returnKey), true },
        { "Space", KeyPress (KeyPress::spaceKey), true },
        { "Space typed as a character", KeyPress (KeyPress::spaceKey, {}, ' '), true },
        { "Shift+Space", KeyPress (KeyPress::spaceKey, ModifierKeys::shiftModifier, ' '), false },
        { "Ctrl+Return", KeyPress (KeyPress::returnKey, ModifierKeys::ctrlModifier, 0), false },
        { "Alt+Space", KeyPress (KeyPress::spaceKey, ModifierKeys::altModifier, 0), false },
        { "Escape", KeyPress (KeyPress::escapeKey), false },
        { "a", KeyPress ('a', {}, 'a'), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        keytest::MappedWidget widget;

        EXPECT_EQ (widget.mapper.keyPressed (c.key, &widget), c.used);
        // A used key runs the action exactly once and an unused key runs nothing. Any modifier
        // makes Return and Space unused.
        EXPECT_EQ (widget.triggers, c.used ? 1 : 0);
    }
}

TEST (SliderKeyMapper, ArrowsStepAndBackspaceOrDeleteReset)
{
    const struct
    {
        KeyPress key;
        const char* step; // nullptr: not used
    } cases[] {
        { KeyPress (KeyPress::upKey), "increment" },
        { KeyPress (KeyPress::rightKey), "increment" },
        { KeyPress (KeyPress::downKey), "decrement" },
        { KeyPress (KeyPress::leftKey), "decrement" },
        { KeyPress (KeyPress::backspaceKey), "reset" },
        { KeyPress (KeyPress::deleteKey), "reset" },
        { KeyPress (KeyPress::upKey, ModifierKeys::shiftModifier, 0), nullptr },
        { KeyPress (KeyPress::deleteKey, ModifierKeys::ctrlModifier, 0), nullptr },
        { KeyPress (KeyPress::pageUpKey), nullptr },
        { KeyPress (KeyPress::returnKey), nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key.getTextDescription());
        keytest::Slider slider;
        trelvane::SliderKeyMapper<keytest::Slider> mapper (slider);

        EXPECT_EQ (mapper.keyPressed (c.key, &slider), c.step != nullptr);
        EXPECT_EQ (slider.steps, c.step != nullptr ? std::vector<std::string> { c.step } : std::vector<std::string> {});
    }
}

TEST (KeyMapper, OnlyKeysOfTheMappedComponentAreUsed)
{
    keytest::MappedWidget widget;
    juce::Component child;
    widget.addAndMakeVisible (child);

    // Keys that name a child of the widget, or no component, are refused, even Space, which the
    // widget itself would use.
    EXPECT_FALSE (widget.mapper.keyPressed (KeyPress (KeyPress::spaceKey), &child));
    EXPECT_FALSE (widget.mapper.keyPressed (KeyPress (KeyPress::spaceKey), nullptr));
    EXPECT_EQ (widget.triggers, 0);
}

TEST (KeyMapper, ALaterMappingReplacesAndAnEmptyActionStillUsesTheKey)
{
    juce::Component component;
    trelvane::KeyMapper mapper (component);
    std::vector<int> ran;

    mapper.addKeyMapping (KeyPress ('x'), [&] { ran.push_back (1); });
    mapper.addKeyMapping (KeyPress ('x'), [&] { ran.push_back (2); });
    mapper.addKeyMapping (KeyPress ('y'), {});

    EXPECT_TRUE (mapper.keyPressed (KeyPress ('x'), &component));
    EXPECT_TRUE (mapper.keyPressed (KeyPress ('y'), &component));
    // Only the second action for 'x' ran, so adding a mapping for a key that is already mapped
    // replaces the old one.
    EXPECT_EQ (ran, std::vector<int> { 2 });
}

TEST (KeyMapper, AnActionMayDeleteTheWidgetThatOwnsTheMapper)
{
    auto widget = std::make_unique<juce::Component>();
    auto mapper = std::make_unique<trelvane::KeyMapper> (*widget);
    auto ran = std::make_shared<int> (0);

    // The action's own state is used after the owner is gone: it must run from a copy (checked under ASan).
    mapper->addKeyMapping (KeyPress (KeyPress::spaceKey),
                           [&mapper, &widget, ran]
                           {
                               // The mapper is reset before the widget it refers to, so it never
                               // outlives that widget. The count is then raised through the
                               // lambda's own copy of the shared pointer.
                               mapper.reset();
                               widget.reset();
                               ++*ran;
                           });

    // keyPressed still reports the key as used after the mapper has been destroyed inside the
    // call.
    EXPECT_TRUE (mapper->keyPressed (KeyPress (KeyPress::spaceKey), widget.get()));
    EXPECT_EQ (*ran, 1);
    EXPECT_EQ (widget, nullptr);
}

// Keys posted through a real window: the framework offers them to the focused component's listeners, then
// up the parents; the mapper of the widget acts when a child of it has the focus.
class KeyMapperInWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setBounds (0, 0, 200, 100);
        window.addAndMakeVisible (widget);
        widget.setBounds (10, 10, 100, 40);
        widget.addAndMakeVisible (child);
        child.setBounds (0, 0, 50, 20);
        child.setWantsKeyboardFocus (true);
        window.addToDesktop (0);
        window.setVisible (true);
        child.grabKeyboardFocus();
        // Keys posted to the peer start at the focused component, so the child must hold the focus
        // for the routing these tests rely on.
        ASSERT_TRUE (child.hasKeyboardFocus (false));
    }

    // getPeer returns a peer only once the window is on the desktop. The result is whether any
    // component or listener on the way used the key.
    bool press (const KeyPress& key) { return window.getPeer()->handleKeyPress (key); }

    struct KeyEater : juce::Component
    {
        // When this is set, the child uses every key itself, which ends the routing before the
        // widget is reached.
        bool eatKeys = false;
        bool keyPressed (const KeyPress&) override { return eatKeys; }
    };

    juce::Component window;
    keytest::MappedWidget widget;
    KeyEater child;
};

TEST_F (KeyMapperInWindow, SpaceOnAFocusedChildTriggersTheWidget)
{
    EXPECT_TRUE (press (KeyPress (KeyPress::spaceKey, {}, ' ')));
    // A direct call with the child as origin is refused, but a press routed up from the focused
    // child triggers the widget.
    EXPECT_EQ (widget.triggers, 1);

    EXPECT_FALSE (press (KeyPress (KeyPress::spaceKey, ModifierKeys::shiftModifier, ' ')));
    EXPECT_EQ (widget.triggers, 1);
}

TEST_F (KeyMapperInWindow, AKeyUsedOnTheWayNeverReachesTheMapper)
{
    child.eatKeys = true;

    EXPECT_TRUE (press (KeyPress (KeyPress::returnKey)));
    EXPECT_EQ (widget.triggers, 0);
}

TEST_F (KeyMapperInWindow, ADestroyedMapperNoLongerListens)
{
    int ran = 0;
    {
        // The mapper acts for the widget only while it exists. Once it leaves this scope, the same
        // key goes unused.
        trelvane::KeyMapper mapper (widget);
        mapper.addKeyMapping (KeyPress ('x'), [&] { ++ran; });
        EXPECT_TRUE (press (KeyPress ('x', {}, 'x')));
    }

    EXPECT_FALSE (press (KeyPress ('x', {}, 'x')));
    EXPECT_EQ (ran, 1);
}

} // namespace
