#pragma once

#include <base-components/ColourIds.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <trelvane/KeyMapper.h>
#include <trelvane/Orientation.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The clip lamp at the end of a level meter. Its latch is the framework toggle state (on = clipped):
    only the owning meter lights it (setToggleState without notification) and clears it. The lamp is
    enabled exactly while lit, so an unlit lamp takes no clicks, keys or focus; a click on the lit lamp
    runs onClick and leaves it lit, the owner decides when the lamps go out.
    Message thread; owned by its level meter. */
class ClipIndicator : public juce::Button
{
public:
    using LookAndFeelMethods = ClipIndicatorLookAndFeelMethods;

    enum ColourIds
    {
        shadowColourId = colourIds::shadow,
        litColourId = colourIds::clipLit
    };

    ClipIndicator();
    ~ClipIndicator() override;

    /** Which edge of the meter the lamp sits on; the painter rounds and shades by it. No repaint. */
    void setOrientation (trelvane::Orientation newOrientation) noexcept { orientation = newOrientation; }
    trelvane::Orientation getOrientation() const noexcept { return orientation; }

protected:
    void paintButton (juce::Graphics& g, bool isHighlighted, bool isDown) override;
    void buttonStateChanged() override;

private:
    trelvane::Orientation orientation = trelvane::Orientation::vertical;
    LookAndFeelView<LookAndFeelMethods> view;
    trelvane::ButtonKeyMapper<ClipIndicator> keyMapper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClipIndicator)
};

/** The lamp's asynchronous click (juce::Button::triggerClick), as Return and Space run it. */
void trigger (ClipIndicator& indicator);

} // namespace kalmora
