/*
 * Wraps a juce::Viewport around an inner container that holds the viewed component. The container
 * is sized to at least the visible area, and the viewed component is placed inside it by the
 * placement flags. Resizing the wrapper or changing the viewed size recomputes the container,
 * which then repositions the component.
 */
#include "trelvane/Viewport.h"

#include <algorithm>

namespace trelvane
{

Viewport::Container::Container() = default;

Viewport::Container::~Container() = default;

void Viewport::Container::setViewedComponent (std::unique_ptr<juce::Component> component)
{
    viewedComponent = std::move (component);
    if (viewedComponent != nullptr)
        addAndMakeVisible (*viewedComponent);
    resized();
}

void Viewport::Container::setViewedComponentSize (int width, int height)
{
    viewedWidth = width;
    viewedHeight = height;
}

void Viewport::Container::resized()
{
    if (viewedComponent == nullptr)
        return;

    const auto viewed =
        juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (viewedWidth), static_cast<float> (viewedHeight));
    viewedComponent->setBounds (placement.appliedTo (viewed, getLocalBounds().toFloat()).toNearestInt());
}

Viewport::Viewport()
{
    view.setName ({});
    // The container is a member, so the view must not delete it.
    view.setViewedComponent (&container, false);
    addAndMakeVisible (view);
}

Viewport::~Viewport() = default;

void Viewport::setViewedComponent (std::unique_ptr<juce::Component> component)
{
    container.setViewedComponent (std::move (component));
}

void Viewport::setViewedComponentSize (int width, int height)
{
    viewedWidth = width;
    viewedHeight = height;
    container.setViewedComponentSize (width, height);
    // Called directly because setSize below triggers resized only when the container's size
    // changes, and a new viewed size alone may leave that size unchanged.
    container.resized();
    resized();
}

void Viewport::setPlacementFlags (int flags)
{
    container.setPlacementFlags (flags);
}

void Viewport::setScrollBarThickness (int thickness)
{
    view.setScrollBarThickness (thickness);
}

void Viewport::resized()
{
    view.setBounds (getLocalBounds());
    // The bar's thickness comes off whether or not it shows, so the size does not jump when it appears.
    container.setSize (getContainerWidth (viewedWidth, view), getContainerHeight (viewedHeight, view));
}

int getInnerWidth (const juce::Viewport& viewport)
{
    return viewport.getWidth() - viewport.getScrollBarThickness();
}

int getInnerHeight (const juce::Viewport& viewport)
{
    return viewport.getHeight() - viewport.getScrollBarThickness();
}

// A viewed width of 300 in a 400-wide viewport with 8-pixel bars gives max (300, 392) = 392, so a
// narrower component still gets a container filling the view.
int getContainerWidth (int width, const juce::Viewport& viewport)
{
    return std::max (width, getInnerWidth (viewport));
}

int getContainerHeight (int height, const juce::Viewport& viewport)
{
    return std::max (height, getInnerHeight (viewport));
}

} // namespace trelvane
