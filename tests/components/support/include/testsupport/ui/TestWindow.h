#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace testsupport
{

/** A borderless window on the test display holding the components under test. Mouse and key events
    go in through its peer, as the desktop delivers them, so they take JUCE's whole dispatch: hit
    testing, mouse listeners, focus, key listeners up the hierarchy. Accessibility handlers exist
    only for components in a window, so the handler tree is read from here too.

    Message thread; owned by the test. It owns what is given to add; a component the test adds
    itself must be gone before the window. */
class TestWindow
{
public:
    explicit TestWindow (int width = 320, int height = 160)
    {
        content.setBounds (40, 40, width, height);
        content.addToDesktop (0);
        content.setVisible (true);
    }

    ~TestWindow()
    {
        // Leaves no button held and nothing under the mouse for the next test.
        if (content.getPeer() != nullptr)
            moveAway();
        // Newest first; a component may own siblings of its own (shadows), which go with it.
        while (! owned.empty())
            owned.pop_back();
    }

    TestWindow (const TestWindow&) = delete;
    TestWindow& operator= (const TestWindow&) = delete;

    /** Takes over the component, placed at the bounds (window coordinates). */
    template <typename T>
    T& add (std::unique_ptr<T> component, juce::Rectangle<int> bounds)
    {
        auto& added = *component;
        content.addAndMakeVisible (added);
        added.setBounds (bounds);
        owned.push_back (std::move (component));
        return added;
    }

    juce::Component& getContent() noexcept { return content; }
    juce::ComponentPeer& getPeer() const { return *content.getPeer(); }

    /** Moves the mouse over the middle of the component, no button held. */
    void hover (juce::Component& component) { send (centreOf (component), {}); }

    void press (juce::Component& component)
    {
        send (centreOf (component), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    }

    void release (juce::Component& component) { send (centreOf (component), {}); }

    void click (juce::Component& component)
    {
        press (component);
        release (component);
    }

    /** Takes the mouse out of the window. */
    void moveAway() { send ({ -50.0f, -50.0f }, {}); }

    /** Focuses the component as a click or the Tab key would. */
    ::testing::AssertionResult focus (juce::Component& component)
    {
        component.grabKeyboardFocus();
        if (component.hasKeyboardFocus (false))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the component did not take the keyboard focus";
    }

    /** True when something in the window used the key. */
    bool pressKey (const juce::KeyPress& key) { return getPeer().handleKeyPress (key); }

    /** The accessible elements of the window, as assistive technology would list them. */
    std::vector<juce::AccessibilityHandler*> getAccessibleElements()
    {
        if (auto* handler = content.getAccessibilityHandler())
            return handler->getChildren();
        return {};
    }

private:
    juce::Point<float> centreOf (juce::Component& component) const
    {
        return content.getLocalPoint (&component, component.getLocalBounds().getCentre()).toFloat();
    }

    void send (juce::Point<float> position, juce::ModifierKeys buttons)
    {
        // Far enough apart that no two events make a double click.
        time += 1000;
        getPeer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, buttons,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    time);
    }

    juce::Component content;
    std::vector<std::unique_ptr<juce::Component>> owned;
    juce::int64 time = juce::Time::currentTimeMillis();
};

} // namespace testsupport
