#include "widgets/ShadowContainer.h"

namespace kalmora
{

ShadowContainer::ShadowContainer()
{
    // A painter found later takes effect at the next bounds the owner gives: laying out again here
    // would grow the container a second time.
    view.attachTo (*this);
}

ShadowContainer::~ShadowContainer() = default;

juce::BorderSize<int> ShadowContainer::getMargin() const
{
    // The view finds its painter only once the container is in a tree; an owner may size it before.
    const ShadowContainerLookAndFeelMethods* painter = view.getPainter();
    if (painter == nullptr)
        painter = dynamic_cast<const ShadowContainerLookAndFeelMethods*> (&getLookAndFeel());
    return painter != nullptr ? painter->getShadowContainerMargin() : juce::BorderSize<int>();
}

void ShadowContainer::resized()
{
    const auto margin = getMargin();

    if (! resizingInternally)
    {
        // The owner has just given the bounds of the content: grow around them. setBounds calls
        // resized again from inside, which lays the content out.
        resizingInternally = true;
        const auto given = getBounds();
        setBounds (given.getX() - margin.getLeft(), given.getY() - margin.getTop(),
                   given.getWidth() + margin.getLeftAndRight(), given.getHeight() + margin.getTopAndBottom());
        // With an empty margin the bounds do not change and nothing calls back.
        if (margin.isEmpty())
            boundsChanged (getLocalBounds());
        resizingInternally = false;
        return;
    }

    boundsChanged (margin.subtractedFrom (getLocalBounds()));
}

} // namespace kalmora
