#pragma once

#include <base-components/ColourIds.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The thin vertical divider between the segments of a radio group, drawn by its painter through
    the middle of its bounds in colour id 23. Decorative: not accessible, takes no clicks.
    Message thread; owned by its parent. */
class Separator : public juce::Component
{
public:
    using LookAndFeelMethods = SeparatorLookAndFeelMethods;

    enum ColourIds
    {
        lineColourId = colourIds::separator
    };

    Separator();

    void paint (juce::Graphics& g) override;

private:
    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Separator)
};

} // namespace kalmora
