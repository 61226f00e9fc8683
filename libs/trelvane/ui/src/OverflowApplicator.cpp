/*
 * Keeps a component larger than its requested bounds by an overflow margin on each side. It
 * listens for moves and resizes, records them as the requested bounds, and reapplies those bounds
 * grown by the margin. Example: 10,10 100x50 with 5 on every side becomes 5,5 110x60.
 */
#include "trelvane/OverflowApplicator.h"

namespace trelvane
{

OverflowApplicator::OverflowApplicator (juce::Component& componentToGrow)
    : component (componentToGrow)
{
    component.addComponentListener (this);
}

OverflowApplicator::~OverflowApplicator()
{
    component.removeComponentListener (this);
}

void OverflowApplicator::componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized)
{
    // A move alone keeps the last requested size, and a resize alone keeps the last requested
    // position.
    if (wasMoved)
        requestedPosition = component.getPosition();

    if (wasResized)
    {
        requestedWidth = component.getWidth();
        requestedHeight = component.getHeight();
    }

    // Deaf to its own change, so that the enlargement is never taken for a request.
    component.removeComponentListener (this);
    component.setBounds (requestedPosition.x - overflow.getLeft(),
                         requestedPosition.y - overflow.getTop(),
                         overflow.getLeft() + requestedWidth + overflow.getRight(),
                         overflow.getTop() + requestedHeight + overflow.getBottom());
    component.addComponentListener (this);
}

} // namespace trelvane
