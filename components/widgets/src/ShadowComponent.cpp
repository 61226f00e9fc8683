/*
 * Shadow components that follow a target. They listen to it, join its parent as a sibling, and
 * track its bounds, z-order and visibility, painting a Shadow through an attached painter. The
 * outer kind sits behind the target and is larger by the blur radius, shifted by the offset. The
 * inner kind covers the target's bounds and sits directly in front of it. setShadow stores the
 * shadow, lets the subclass re-bound, then updates visibility and repaints.
 */
#include "widgets/ShadowComponent.h"

#include "widgets/ClipAwareComponentImage.h"

#include <cmath>
#include <memory>

namespace kalmora
{

ShadowComponent::ShadowComponent (juce::Component& targetToFollow)
    : target (targetToFollow)
{
    // This is the shadow until setShadow is called: black at alpha 0x90, radius 4 and no offset.
    shadow.shadow = juce::DropShadow (juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x90)), 4, {});
    target.addComponentListener (this);
    setAccessible (false);
    auto image = std::make_unique<ClipAwareComponentImage> (component());
    // The cached image gets the hidden area through this callback, which reads the target's state
    // when it is called.
    image->getHiddenArea = [this] { return getAreaHiddenByTarget(); };
    // The component takes ownership of the cached image.
    setCachedComponentImage (image.release());
    setInterceptsMouseClicks (false, false);
}

ShadowComponent::~ShadowComponent()
{
    target.removeComponentListener (this);
}

void ShadowComponent::setShadow (const Shadow& newShadow)
{
    JUCE_ASSERT_MESSAGE_THREAD
    shadow = newShadow;
    shadowChanged();
    // Visibility depends on the path, so it is rechecked after every new shadow.
    updateVisibility();
    repaint();
}

void ShadowComponent::setVisible (bool shouldBeVisible)
{
    juce::Component::setVisible (shouldBeVisible);
}

void ShadowComponent::updateVisibility()
{
    // The shadow is hidden while the target is hidden or while the shadow has no path.
    setVisible (target.isVisible() && ! shadow.path.isEmpty());
}

void ShadowComponent::updateParent()
{
    auto* targetParent = target.getParentComponent();
    // When the parents differ, the shadow leaves its old parent and joins the target's. If the
    // target has no parent, the shadow stays detached.
    if (getParentComponent() != targetParent)
    {
        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);
        if (targetParent == nullptr)
            return;
        targetParent->addChildComponent (this);
    }
    // Joining a parent puts the shadow in front, so the z-order relative to the target is
    // restored.
    if (targetParent != nullptr)
        updateZOrder();
}

void ShadowComponent::componentParentHierarchyChanged (juce::Component&)
{
    updateParent();
}

void ShadowComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    // Moves and resizes of the target are both handled by the subclass's bounds rule.
    updateBounds();
}

void ShadowComponent::componentBroughtToFront (juce::Component&)
{
    updateZOrder();
}

void ShadowComponent::componentVisibilityChanged (juce::Component&)
{
    updateVisibility();
}

OuterShadowComponent::OuterShadowComponent (juce::Component& targetToFollow)
    : ShadowComponent (targetToFollow)
{
    view.onPainterChanged = [this] { component().repaint(); };
    view.attachTo (component());
}

OuterShadowComponent::~OuterShadowComponent() = default;

void ShadowComponent::setTargetIsOpaqueInside (float cornerRadius)
{
    JUCE_ASSERT_MESSAGE_THREAD
    opaqueTargetCornerRadius = cornerRadius;
    repaint();
}

// Returns, in the shadow's coordinates, the part of it the target covers. The result is empty
// unless the target is marked opaque, shares the parent, and is visible, enabled and fully opaque.
juce::RectangleList<int> ShadowComponent::getAreaHiddenByTarget() const
{
    juce::RectangleList<int> hidden;
    // A dimmed target lets the shadow through.
    if (! opaqueTargetCornerRadius.has_value() || getParentComponent() != target.getParentComponent() ||
        ! target.isVisible() || ! target.isEnabled() || target.getAlpha() < 1.0f)
        return hidden;

    // The rounded rectangle less its corners and its anti-aliased rim.
    const auto area = target.getBounds() - getPosition();
    // Example: a target at (50,40,100,60) with radius 6 and a shadow at (48,40) gives an area of
    // (2,0,100,60). The hidden rectangles are (8,1,88,58) and (3,6,98,48).
    const auto corner = static_cast<int> (std::ceil (*opaqueTargetCornerRadius));
    hidden.add (area.reduced (corner, 1));
    hidden.add (area.reduced (1, corner));
    return hidden;
}

void OuterShadowComponent::updateBounds()
{
    const auto& dropShadow = getShadow().shadow;
    const auto targetBounds = getTarget().getBounds();
    // The bounds are shifted by the offset and grow by the radius on every side, never to a
    // negative size. Example: a target at (50,40,100,60), radius 4 and offset (2,4) give
    // (48,40,108,68).
    component().setBounds (targetBounds.getX() + dropShadow.offset.x - dropShadow.radius,
                           targetBounds.getY() + dropShadow.offset.y - dropShadow.radius,
                           juce::jmax (0, targetBounds.getWidth() + 2 * dropShadow.radius),
                           juce::jmax (0, targetBounds.getHeight() + 2 * dropShadow.radius));
}

void OuterShadowComponent::updateZOrder()
{
    // toBehind is only used when both share a parent.
    if (component().getParentComponent() == getTarget().getParentComponent())
        component().toBehind (&getTarget());
}

void OuterShadowComponent::shadowChanged()
{
    updateBounds();
}

void OuterShadowComponent::paintShadow (juce::Graphics& g)
{
    if (auto* painter = view.getPainter())
    {
        const auto& stored = getShadow();
        // The path and colour are passed separately from the radius. The offset goes into the
        // component's position, not into painting.
        painter->drawOuterShadow (g, stored.path, stored.shadow.colour, stored.shadow.radius);
    }
}

InnerShadowComponent::InnerShadowComponent (juce::Component& targetToFollow)
    : ShadowComponent (targetToFollow)
{
    view.onPainterChanged = [this] { component().repaint(); };
    view.attachTo (component());
}

InnerShadowComponent::~InnerShadowComponent() = default;

void InnerShadowComponent::updateBounds()
{
    // The inner shadow covers exactly the target's bounds.
    component().setBounds (getTarget().getBounds());
}

void InnerShadowComponent::updateZOrder()
{
    if (component().getParentComponent() != getTarget().getParentComponent())
        return;
    // Behind first and then the target behind the shadow: the shadow ends directly in front.
    component().toBehind (&getTarget());
    getTarget().toBehind (&component());
}

void InnerShadowComponent::paintShadow (juce::Graphics& g)
{
    if (auto* painter = view.getPainter())
        painter->drawInnerShadow (g, getShadow());
}

} // namespace kalmora
