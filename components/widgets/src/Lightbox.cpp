/*
 * Hosts one component at a time above a painted background, as an overlay that covers its parent
 * window. `addToLightbox` adopts the component, shows the overlay, watches the component and tells
 * listeners. The lightbox gives the component back either through `removeFromLightbox` or because
 * the component is destroyed or moved to another parent. Either way it hides and sends the same
 * removal notice. The free functions find the first `Lightbox` below a window's top-level
 * component.
 */
#include "widgets/Lightbox.h"

#include <base-components/ComponentIds.h>

namespace kalmora
{

const juce::String& Lightbox::lightboxId = componentIds::Lightbox::lightboxId;

Lightbox::Lightbox()
{
    // The background is hidden from accessibility and passes every click through to the lightbox
    // itself.
    background.setAccessible (false);
    background.setInterceptsMouseClicks (false, false);
    // The painter is looked up on each paint, so with no painter set the scrim is left unpainted.
    background.setPaintFunction ([this] (juce::Graphics& g)
    {
        if (auto* painter = view.getPainter())
            painter->drawLightboxBackground (g, *this);
    });
    addAndMakeVisible (background);

    setComponentID (lightboxId);
    // Hidden until a component is added.
    setVisible (false);

    // A new painter changes only the background's look, so only the background is repainted.
    view.onPainterChanged = [this] { background.repaint(); };
    view.attachTo (*this);
}

Lightbox::~Lightbox()
{
    // Detaches from a still-held component, so it cannot call back into a destroyed lightbox.
    stopWatching();
}

void Lightbox::addToLightbox (juce::Component& component)
{
    // Drops the listener on any component held before, so only the current one can trigger a loss.
    stopWatching();
    lightboxedComponent = &component;
    addAndMakeVisible (component);
    // Watched once in place, so that its destruction, or another parent taking it, gives the
    // lightbox back instead of leaving the scrim up.
    component.addComponentListener (this);
    setVisible (true);

    // Stops notifying if a listener deletes the lightbox during the call.
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [] (Listener& l) { l.componentAddedToLightbox(); });
}

void Lightbox::removeFromLightbox()
{
    setVisible (false);

    if (auto* component = lightboxedComponent.getComponent())
    {
        component->removeComponentListener (this);
        removeChildComponent (component);
    }
    lightboxedComponent = nullptr;

    notifyRemoved();
}

// Called by the framework when a watched component starts its destructor.
void Lightbox::componentBeingDeleted (juce::Component& component)
{
    // The component leaves its parent itself a moment later, at the end of its destruction.
    if (&component == lightboxedComponent.getComponent())
        loseComponent (component);
}

void Lightbox::componentParentHierarchyChanged (juce::Component& component)
{
    // A hierarchy change further up leaves the parent as this lightbox, so it is ignored.
    if (&component == lightboxedComponent.getComponent() && component.getParentComponent() != this)
        loseComponent (component);
}

// Unlike `removeFromLightbox`, this does not remove the child, because it has already gone or is
// going.
void Lightbox::loseComponent (juce::Component& component)
{
    component.removeComponentListener (this);
    setVisible (false);
    lightboxedComponent = nullptr;
    notifyRemoved();
}

void Lightbox::notifyRemoved()
{
    juce::Component::BailOutChecker checker (this);
    listeners.callChecked (checker, [] (Listener& l) { l.componentRemovedFromLightbox(); });
}

void Lightbox::stopWatching()
{
    if (auto* component = lightboxedComponent.getComponent())
        component->removeComponentListener (this);
}

void Lightbox::addListener (Listener& listener)
{
    listeners.add (&listener);
}

void Lightbox::removeListener (Listener& listener)
{
    listeners.remove (&listener);
}

void Lightbox::resized()
{
    background.setBounds (getLocalBounds());
}

// Depth-first in child order, so the first lightbox found wins; an empty pointer means none
// exists.
juce::Component::SafePointer<Lightbox> findLightboxChildRecursive (const juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (auto* lightbox = dynamic_cast<Lightbox*> (child))
            return lightbox;
        if (auto found = findLightboxChildRecursive (*child); found != nullptr)
            return found;
    }
    return {};
}

juce::Component::SafePointer<Lightbox> findLightbox (const juce::Component& component)
{
    // Starting from the top-level component gives every component in one window the same lightbox.
    return findLightboxChildRecursive (*component.getTopLevelComponent());
}

bool parentIsLightbox (const juce::Component& component)
{
    return dynamic_cast<const Lightbox*> (component.getParentComponent()) != nullptr;
}

} // namespace kalmora
