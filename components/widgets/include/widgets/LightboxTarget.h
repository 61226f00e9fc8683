#pragma once

#include "widgets/Lightbox.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** Moves one component into the window's lightbox and back without moving it on the screen.

    While another component holds the lightbox the target waits, as a listener of the lightbox, and
    takes it when it is given back. Moves that the owner's layout gives the component are taken as
    moves in its own parent, also while it is lifted.

    Lives on the message thread; owned together with its component (usually by it) and destroyed no
    later than the component. */
class LightboxTarget : private juce::ComponentListener, private Lightbox::Listener
{
public:
    explicit LightboxTarget (juce::Component& component);
    ~LightboxTarget() override;

    /** True lifts the component into the lightbox found from its top-level component (or waits for
        it); false gives it back to its own parent at its own position and ends any waiting. Without
        a lightbox nothing happens. */
    void setLightboxed (bool shouldBeLightboxed);

    /** The component's position in its own parent, in screen coordinates. */
    juce::Point<int> getComponentOriginalScreenPosition() const;

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentRemovedFromLightbox() override;

    void enter();
    void leave();
    void recordOriginalParent();
    void placeInLightbox (Lightbox& lightbox);
    void stopWaiting();

    juce::Component& component;
    juce::Component::SafePointer<juce::Component> originalParent;
    juce::Point<int> originalPosition;
    bool moving = false;
    // The lightbox this target waits on, so that it can leave it even after the component has
    // moved to another window.
    juce::Component::SafePointer<Lightbox> waitingOn;

    JUCE_DECLARE_NON_COPYABLE (LightboxTarget)
};

} // namespace kalmora
