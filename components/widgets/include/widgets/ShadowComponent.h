#pragma once

#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>
#include <base-components/Shadow.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace kalmora
{

/** A shadow that follows a target component: it makes itself a sibling of the target, takes its
    place from the target's bounds, stays next to it in the z-order and is visible exactly while the
    target's own visible flag is set and the shadow's path is not empty. Its owner only creates it
    and gives it a shadow through setShadow; it is never placed by hand.

    The parent is joined at the target's next parent-hierarchy change, so owners create the shadow
    before their target is placed. Painting is buffered in an image, so the painter runs again only
    when a shadow is set or the size changes. Not accessible, click-through.

    Lives on the message thread; owned by whoever owns the target (often the target itself), and
    destroyed before the target. */
class ShadowComponent : private juce::Component, private juce::ComponentListener
{
public:
    explicit ShadowComponent (juce::Component& target);
    ~ShadowComponent() override;

    /** Stores the shadow (path in the target's local coordinates), then follows it: shadowChanged,
        updateVisibility, repaint. */
    void setShadow (const Shadow& newShadow);
    const Shadow& getShadow() const noexcept { return shadow; }

    /** For a target that paints its rounded rectangle (corner radius in pixels) without any
        transparency while it is enabled and fully visible: the shadow then leaves out what the
        target covers, which otherwise is painted under every repaint of the target's insides. */
    void setTargetIsOpaqueInside (float cornerRadius);

    /** Lets an owner hide or show the shadow for a while; the next visibility change of the target,
        or the next setShadow, decides again. */
    void setVisible (bool shouldBeVisible) override;

    juce::Component& getTarget() const noexcept { return target; }

    /** The shadow as a component, for reading where it is in the tree. */
    const juce::Component& asComponent() const noexcept { return *this; }

protected:
    /** Visible exactly when the target's own visible flag is set and the path is not empty. */
    virtual void updateVisibility();
    /** Moves to the target's parent (front-most), then takes its place in the z-order. */
    virtual void updateParent();
    virtual void updateBounds() = 0;
    virtual void updateZOrder() = 0;
    virtual void shadowChanged() {}

    // For the subclasses, which paint and place the shadow as a component.
    juce::Component& component() noexcept { return *this; }
    const juce::Component& component() const noexcept { return *this; }

private:
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBroughtToFront (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;

    // The subclasses paint through their own painter.
    void paint (juce::Graphics& g) override { paintShadow (g); }
    virtual void paintShadow (juce::Graphics& g) = 0;

    /** What the opaque target covers, in the shadow's coordinates. */
    juce::RectangleList<int> getAreaHiddenByTarget() const;

    juce::Component& target;
    Shadow shadow;
    std::optional<float> opaqueTargetCornerRadius;

    JUCE_DECLARE_NON_COPYABLE (ShadowComponent)
};

/** A drop shadow behind its target: directly behind it in the z-order, grown by the shadow's radius
    on every side and moved by its offset. */
class OuterShadowComponent : public ShadowComponent
{
public:
    using LookAndFeelMethods = OuterShadowComponentLookAndFeelMethods;

    explicit OuterShadowComponent (juce::Component& target);
    ~OuterShadowComponent() override;

protected:
    void updateBounds() override;
    void updateZOrder() override;
    void shadowChanged() override;

private:
    void paintShadow (juce::Graphics& g) override;

    LookAndFeelView<LookAndFeelMethods> view;
};

/** A shadow cast inwards from the edge of its path, over its target: same bounds as the target and
    directly in front of it. */
class InnerShadowComponent : public ShadowComponent
{
public:
    using LookAndFeelMethods = InnerShadowComponentLookAndFeelMethods;

    explicit InnerShadowComponent (juce::Component& target);
    ~InnerShadowComponent() override;

protected:
    void updateBounds() override;
    void updateZOrder() override;

private:
    void paintShadow (juce::Graphics& g) override;

    LookAndFeelView<LookAndFeelMethods> view;
};

} // namespace kalmora
