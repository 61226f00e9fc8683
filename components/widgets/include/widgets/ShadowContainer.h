#pragma once

#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** A container that grows itself by the painter's margin, so that the drop shadows of its content
    fit inside it: given (x, y, w, h) by its owner it occupies the bounds grown by the margin and
    lays its content out, through boundsChanged, in the part that its owner gave.

    Without the painter the margin is empty.

    Lives on the message thread; owned by its parent. */
class ShadowContainer : public juce::Component
{
public:
    using ShadowContainerLookAndFeelMethods = kalmora::ShadowContainerLookAndFeelMethods;

    ShadowContainer();
    ~ShadowContainer() override;

    /** The painter's margin: top, left, bottom, right. */
    juce::BorderSize<int> getMargin() const;

    void resized() override;

protected:
    /** Lays the content out in `contentBounds`, in local coordinates. */
    virtual void boundsChanged (const juce::Rectangle<int>& contentBounds) = 0;

private:
    bool resizingInternally = false;
    LookAndFeelView<ShadowContainerLookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE (ShadowContainer)
};

} // namespace kalmora
