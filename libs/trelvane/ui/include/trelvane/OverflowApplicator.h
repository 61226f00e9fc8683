#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane
{

/** Lets a component reach beyond the bounds its owner gives it: whenever the owner moves or resizes it, the
    component grows by the overflow on each side around the requested bounds. Its own enlargement is never
    taken for a request. Message thread; its owner destroys it before the component. */
class OverflowApplicator : private juce::ComponentListener
{
public:
    explicit OverflowApplicator (juce::Component& component);
    ~OverflowApplicator() override;

    OverflowApplicator (const OverflowApplicator&) = delete;
    OverflowApplicator& operator= (const OverflowApplicator&) = delete;

    /** Applies from the next move or resize by the owner. */
    void setOverflow (juce::BorderSize<int> newOverflow) noexcept { overflow = newOverflow; }
    juce::BorderSize<int> getOverflow() const noexcept { return overflow; }

    void componentMovedOrResized (juce::Component& moved, bool wasMoved, bool wasResized) override;

private:
    juce::Component& component;
    juce::Point<int> requestedPosition;
    int requestedWidth = 0;
    int requestedHeight = 0;
    juce::BorderSize<int> overflow;
};

} // namespace trelvane
