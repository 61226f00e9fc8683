/*
 * Lifts one component into its window's lightbox and puts it back in its original parent. It keeps
 * the original parent and the component's position in that parent, and tracks both through move
 * and hierarchy callbacks. The component therefore keeps following the layout while it is lifted.
 * If the lightbox already holds a component, the target listens to that lightbox and tries again
 * when it is emptied.
 */
#include "widgets/LightboxTarget.h"

namespace kalmora
{

LightboxTarget::LightboxTarget (juce::Component& componentToLift)
    : component (componentToLift)
{
    // Watches the component's own moves and parent changes; the original parent is watched
    // separately once recorded.
    component.addComponentListener (this);
}

LightboxTarget::~LightboxTarget()
{
    component.removeComponentListener (this);
    if (auto* parent = originalParent.getComponent())
        parent->removeComponentListener (this);
    stopWaiting();
    // Drops any listener left on the lightbox from an entry that had to wait.
    if (auto lightbox = findLightbox (component))
        lightbox->removeListener (*this);
}

void LightboxTarget::setLightboxed (bool shouldBeLightboxed)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (shouldBeLightboxed)
        enter();
    else
        leave();
}

// The stored position is relative to the original parent; for example, (10, 20) in a parent at
// screen (100, 200) gives (110, 220). With no parent left, the position is returned unchanged.
juce::Point<int> LightboxTarget::getComponentOriginalScreenPosition() const
{
    if (auto* parent = originalParent.getComponent())
        return originalPosition + parent->getScreenPosition();
    return originalPosition;
}

void LightboxTarget::enter()
{
    // The parent is recorded before lifting, since afterwards the parent is the lightbox.
    if (originalParent == nullptr && component.getParentComponent() != nullptr)
        recordOriginalParent();

    auto lightbox = findLightbox (component);
    if (lightbox == nullptr)
        return;

    // In use, by this component too: wait for it to be given back.
    if (lightbox->getLightboxedComponent() != nullptr)
    {
        // A wait on a different lightbox is dropped before waiting on this one.
        if (waitingOn != lightbox)
            stopWaiting();
        lightbox->addListener (*this);
        waitingOn = lightbox;
        return;
    }

    // Listeners run inside this call and may delete the lightbox; the safe pointer then reads
    // null.
    lightbox->addToLightbox (component);
    if (lightbox == nullptr)
        return;
    placeInLightbox (*lightbox);
    // The target is no longer waiting, so it stops hearing about later removals.
    lightbox->removeListener (*this);
    stopWaiting();
}

void LightboxTarget::leave()
{
    stopWaiting();

    auto lightbox = findLightbox (component);
    if (lightbox == nullptr)
        return;

    lightbox->removeListener (*this);

    // Only a component actually inside the lightbox is given back; otherwise leaving just ends any
    // wait.
    if (component.getParentComponent() != lightbox.getComponent())
        return;

    lightbox->removeFromLightbox();

    // `addChildComponent` keeps the component's visibility as it is; with the parent gone, the
    // component stays unparented.
    if (auto* parent = originalParent.getComponent())
        parent->addChildComponent (component);

    // The flag stops this programmatic move from overwriting the recorded position.
    const juce::ScopedValueSetter<bool> placing (moving, true);
    component.setTopLeftPosition (originalPosition);
}

void LightboxTarget::stopWaiting()
{
    if (auto* lightbox = waitingOn.getComponent())
        lightbox->removeListener (*this);
    waitingOn = nullptr;
}

void LightboxTarget::recordOriginalParent()
{
    auto* parent = component.getParentComponent();
    // Moving into the lightbox, or back into the same parent, keeps the recorded parent.
    if (parent == nullptr || parentIsLightbox (component) || parent == originalParent.getComponent())
        return;

    // The parent's own moves move the place the component is given back to: a component lifted
    // before its page was laid out follows the page.
    if (auto* previous = originalParent.getComponent())
        previous->removeComponentListener (this);
    originalParent = parent;
    parent->addComponentListener (this);
}

void LightboxTarget::placeInLightbox (Lightbox& lightbox)
{
    const juce::ScopedValueSetter<bool> placing (moving, true);
    // Converts the original screen spot to lightbox coordinates; for example, screen (110, 220)
    // with the lightbox at (0, 50) gives (110, 170).
    component.setTopLeftPosition (getComponentOriginalScreenPosition() - lightbox.getScreenPosition());
}

// Fires for the component and for the watched original parent alike.
void LightboxTarget::componentParentHierarchyChanged (juce::Component&)
{
    recordOriginalParent();
}

void LightboxTarget::componentMovedOrResized (juce::Component& moved, bool wasMoved, bool)
{
    // Fires for both the component and its original parent, so a parent move re-places a lifted
    // component.
    if (! wasMoved || component.getParentComponent() == nullptr)
        return;

    // A position given by the owner's layout is a position in the original parent, also while the
    // component is lifted.
    if (&moved == &component && ! moving)
        originalPosition = component.getPosition();

    auto lightbox = findLightbox (component);
    // While lifted, the component is moved to where its original spot now is on screen.
    if (lightbox != nullptr && component.getParentComponent() == lightbox.getComponent())
        placeInLightbox (*lightbox);
}

// The lightbox was emptied; entering again either lifts the component or waits once more.
void LightboxTarget::componentRemovedFromLightbox()
{
    enter();
}

} // namespace kalmora
