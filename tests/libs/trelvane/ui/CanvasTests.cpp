/*
 * Checks how disabled components dim and how the canvas paints through a function. The dimming
 * tests install a look and feel as the process default through a scoped guard, toggle enablement
 * on the component or its parent, and read the alpha back. The canvas tests take snapshots and
 * send mouse and key events straight to a canvas. A plain component sits beside it under a parent
 * that counts what reaches it.
 */
#include <trelvane/Canvas.h>
#include <trelvane/DimmableComponent.h>
#include <trelvane/LookAndFeel.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

constexpr float disabledAlpha = 0.4f;
// A component keeps its alpha in eight bits.
constexpr float alphaStep = 1.0f / 255.0f;

// Installs a look and feel as the default for one test and takes it away again.
class ScopedDefaultLookAndFeel
{
public:
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    }
    // Resetting to null hands the default back to the framework. The guard must be declared after
    // the look and feel it installs, so that it is destroyed first.
    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};

TEST (DimmableComponent, FadesWhileDisabledOnlyUnderTheMakersLookAndFeelAndWhileAsked)
{
    const struct
    {
        const char* what;
        bool makersLookAndFeel;
        bool shouldDim;
        bool disableParentInstead;
        bool dims;
    } cases[] {
        { "dims itself", true, true, false, true },
        { "dims under a disabled parent", true, true, true, true },
        { "left alone when asked not to dim", true, false, false, false },
        { "left alone under another look and feel", false, true, false, false },
    };
    // What the owner set; kept wherever the component does not dim.
    constexpr float ownAlpha = 0.8f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        trelvane::LookAndFeel makers;
        makers.setDisabledAlpha (disabledAlpha);
        juce::LookAndFeel_V4 other;
        // Casting one branch to the base type gives the conditional operator a common type to
        // bind.
        const ScopedDefaultLookAndFeel installed { c.makersLookAndFeel ? static_cast<juce::LookAndFeel&> (makers)
                                                                       : other };

        juce::Component parent;
        trelvane::Canvas canvas;
        canvas.setShouldDimWhenDisabled (c.shouldDim);
        parent.addAndMakeVisible (canvas);
        canvas.setAlpha (ownAlpha);

        (c.disableParentInstead ? static_cast<juce::Component&> (parent) : canvas).setEnabled (false);
        // A component that dims takes the look and feel's disabled alpha, whether it or its parent
        // was disabled. A component that does not dim keeps the owner's 0.8.
        EXPECT_NEAR (canvas.getAlpha(), c.dims ? disabledAlpha : ownAlpha, alphaStep);

        (c.disableParentInstead ? static_cast<juce::Component&> (parent) : canvas).setEnabled (true);
        // Re-enabling a dimmed component sets full opacity, 1.0, not the owner's earlier 0.8.
        EXPECT_NEAR (canvas.getAlpha(), c.dims ? 1.0f : ownAlpha, alphaStep);
    }
}

TEST (DimmableComponent, TakesTheAlphaOfANewLookAndFeel)
{
    trelvane::LookAndFeel first;
    first.setDisabledAlpha (disabledAlpha);
    trelvane::LookAndFeel second;
    second.setDisabledAlpha (0.7f);
    const ScopedDefaultLookAndFeel installed { first };

    trelvane::DimmableComponent component;
    component.setEnabled (false);
    ASSERT_NEAR (component.getAlpha(), disabledAlpha, alphaStep);

    // A look and feel set on the component itself overrides the default's 0.4 with its own 0.7
    // while the component is disabled.
    component.setLookAndFeel (&second);
    EXPECT_NEAR (component.getAlpha(), 0.7f, alphaStep);
    component.setLookAndFeel (nullptr);

    // Cleared flag: the owner's alpha stays whatever happens.
    component.setShouldDimWhenDisabled (false);
    // This is set while the component is still disabled, so only the toggle below could change it.
    component.setAlpha (0.9f);
    component.setEnabled (true);
    component.setEnabled (false);
    EXPECT_NEAR (component.getAlpha(), 0.9f, alphaStep);
}

TEST (Canvas, PaintsThroughItsFunctionAndNothingWithout)
{
    trelvane::Canvas canvas;
    canvas.setBounds (0, 0, 8, 8);

    // With no paint function set, the snapshot's centre pixel has all four channels at zero.
    EXPECT_EQ (canvas.createComponentSnapshot (canvas.getLocalBounds()).getPixelAt (4, 4).getARGB(), 0u)
        << "an empty canvas is transparent";

    canvas.setPaintFunction ([] (juce::Graphics& g) { g.fillAll (juce::Colours::red); });
    EXPECT_EQ (canvas.createComponentSnapshot (canvas.getLocalBounds()).getPixelAt (4, 4), juce::Colours::red);
}

// Records what the framework's defaults would pass up from a child.
class RecordingParent : public juce::Component
{
public:
    int wheelMoves = 0;
    int magnifies = 0;
    int modifierChanges = 0;

    // Each override only counts. The framework's base versions, which a plain child keeps, forward
    // these three events to the parent.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelMoves; }
    void mouseMagnify (const juce::MouseEvent&, float) override { ++magnifies; }
    void modifierKeysChanged (const juce::ModifierKeys&) override { ++modifierChanges; }
};

TEST (Canvas, KeepsWheelMagnifyAndModifierEventsFromItsAncestorsAndLeavesKeysUnconsumed)
{
    RecordingParent parent;
    trelvane::Canvas canvas;
    parent.addAndMakeVisible (canvas);
    canvas.setBounds (0, 0, 20, 20);

    // A plain component in the canvas's place passes all three up: the recording parent sees them.
    juce::Component plain;
    parent.addAndMakeVisible (plain);

    for (auto* child : { static_cast<juce::Component*> (&plain), static_cast<juce::Component*> (&canvas) })
    {
        // The event names the child as both its event component and its originating component, at
        // position 5, 5 in the child's own space, with one click.
        const juce::MouseEvent event { juce::Desktop::getInstance().getMainMouseSource(),
                                       { 5.0f, 5.0f },
                                       {},
                                       juce::MouseInputSource::defaultPressure,
                                       juce::MouseInputSource::defaultOrientation,
                                       juce::MouseInputSource::defaultRotation,
                                       juce::MouseInputSource::defaultTiltX,
                                       juce::MouseInputSource::defaultTiltY,
                                       child,
                                       child,
                                       juce::Time(),
                                       { 5.0f, 5.0f },
                                       juce::Time(),
                                       1,
                                       false };
        child->mouseWheelMove (event, juce::MouseWheelDetails {});
        child->mouseMagnify (event, 2.0f);
        child->modifierKeysChanged (juce::ModifierKeys (juce::ModifierKeys::shiftModifier));
    }

    // A count of one means only the plain component's events arrived. Had the canvas passed them
    // up too, each count would be two.
    EXPECT_EQ (parent.wheelMoves, 1);
    EXPECT_EQ (parent.magnifies, 1);
    EXPECT_EQ (parent.modifierChanges, 1);

    // Returning false from both tells the framework the canvas did not use the key, so the key
    // goes on up the parent chain.
    EXPECT_FALSE (canvas.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FALSE (canvas.keyStateChanged (true));
}

} // namespace
