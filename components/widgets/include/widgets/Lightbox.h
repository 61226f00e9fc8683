#pragma once

#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <trelvane/Canvas.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** A window-wide overlay that lifts one component above a dark scrim. Hidden while free; while a
    component is in it, it is shown and takes every click outside that component, so nothing below
    it can be reached.

    A lifted component that is destroyed, or taken into another parent, counts as removed: the
    lightbox hides and tells its listeners, as removeFromLightbox does.

    Lives on the message thread; owned by the window content, which lays it over the whole window. */
class Lightbox : public juce::Component, private juce::ComponentListener
{
public:
    using LookAndFeelMethods = LightboxLookAndFeelMethods;

    /** The component id of every lightbox: "lightbox". */
    static const juce::String& lightboxId;

    /** Hears of the lightbox taking or giving back a component. Called most recently added first;
        a listener may remove itself, or lift another component, during a call. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void componentAddedToLightbox() {}
        virtual void componentRemovedFromLightbox() = 0;
    };

    Lightbox();
    ~Lightbox() override;

    /** Lifts `component` front-most into the lightbox (keeping its bounds, now in the lightbox's
        coordinates), makes it visible, shows the lightbox and tells the listeners. Only while the
        lightbox is free. */
    void addToLightbox (juce::Component& component);

    /** Hides the lightbox, takes the lifted component out (not deleted, its visibility kept) and tells
        the listeners. A listener may lift another component inside this call; that addition reaches
        every listener before the remaining ones hear of the removal. */
    void removeFromLightbox();

    /** The lifted component, or null while the lightbox is free. */
    juce::Component* getLightboxedComponent() const noexcept { return lightboxedComponent.getComponent(); }

    /** A listener already present is not added again. */
    void addListener (Listener& listener);
    void removeListener (Listener& listener);

    void resized() override;

private:
    void componentBeingDeleted (juce::Component& component) override;
    void componentParentHierarchyChanged (juce::Component& component) override;
    void loseComponent (juce::Component& component);
    void stopWatching();
    void notifyRemoved();

    trelvane::Canvas background;
    juce::Component::SafePointer<juce::Component> lightboxedComponent;
    LookAndFeelView<LookAndFeelMethods> view;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (Lightbox)
};

/** A lightbox among the descendants of `component` (not the component itself), depth first, each
    child tested before its own descendants; empty when there is none. */
juce::Component::SafePointer<Lightbox> findLightboxChildRecursive (const juce::Component& component);

/** The lightbox of the window that `component` is in, searched from its top-level component. */
juce::Component::SafePointer<Lightbox> findLightbox (const juce::Component& component);

/** True when the direct parent of `component` is a lightbox. */
bool parentIsLightbox (const juce::Component& component);

} // namespace kalmora
