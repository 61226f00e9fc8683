#pragma once

#include "trelvane/DimmableComponent.h"

#include <functional>

namespace trelvane
{

/** A passive drawing surface: painting runs a stored function, and every input event stops here
    without reaching the ancestors (key presses travel on as unconsumed).

    Owners make it inaccessible and click-through (setAccessible (false),
    setInterceptsMouseClicks (false, false)), put it behind their other children, lay it out
    themselves and let the paint function call their painter.

    Lives on the message thread; owned by its parent widget. */
class Canvas : public DimmableComponent
{
public:
    using PaintFunction = std::function<void (juce::Graphics&)>;

    Canvas() = default;
    ~Canvas() override = default;

    /** An empty function paints nothing. Repaints. */
    void setPaintFunction (PaintFunction function);
    bool hasPaintFunction() const noexcept { return static_cast<bool> (paintFunction); }

    void paint (juce::Graphics& g) override;

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseDrag (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void mouseDoubleClick (const juce::MouseEvent&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}
    void mouseMagnify (const juce::MouseEvent&, float) override {}
    void childrenChanged() override {}
    void modifierKeysChanged (const juce::ModifierKeys&) override {}
    void focusGained (FocusChangeType) override {}
    void focusLost (FocusChangeType) override {}
    void focusOfChildComponentChanged (FocusChangeType) override {}
    void childBoundsChanged (juce::Component*) override {}
    bool keyPressed (const juce::KeyPress&) override { return false; }
    bool keyStateChanged (bool) override { return false; }

private:
    PaintFunction paintFunction;

    JUCE_DECLARE_NON_COPYABLE (Canvas)
};

} // namespace trelvane
