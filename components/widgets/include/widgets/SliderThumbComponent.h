#pragma once

#include "widgets/ShadowComponent.h"

#include <base-components/ColourIds.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

class Slider;

/** The handle of a kalmora::Slider, drawn by its painter and cast over the track with two drop
    shadows (a soft one and a thin rim). The slider places and sizes it; it never takes clicks, so
    drags and clicks reach the framework slider under it, and it is not accessible.

    Lives on the message thread as a member of its slider, which outlives it. */
class SliderThumbComponent : public juce::Component
{
public:
    using LookAndFeelMethods = SliderThumbComponentLookAndFeelMethods;

    enum ColourIds
    {
        shadowColourId = colourIds::shadow,
        rimShadowColourId = colourIds::thumbRimShadow,
        gradientStartColourId = colourIds::thumbGradientStart,
        gradientEndColourId = colourIds::thumbGradientEnd
    };

    /** The component property holding the corner radius (a float), set through the slider. */
    static inline const juce::Identifier cornerRadiusProperty { "cornerRadius" };

    explicit SliderThumbComponent (const Slider& slider);
    ~SliderThumbComponent() override;

    const Slider& getCorrespondingSlider() const noexcept { return slider; }

    /** Gives both shadows the thumb's outline; does nothing while the thumb has no painter. */
    void updateShadows();

    const OuterShadowComponent& getOuterShadow() const noexcept { return outerShadow; }
    const OuterShadowComponent& getRimShadow() const noexcept { return rimShadow; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    const Slider& slider;
    OuterShadowComponent outerShadow;
    OuterShadowComponent rimShadow;
    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderThumbComponent)
};

} // namespace kalmora
