#include "widgets/ClipIndicator.h"

namespace kalmora
{

ClipIndicator::ClipIndicator()
    : juce::Button ({})
    , keyMapper (*this)
{
    // Unlit: nothing to click until a level clips.
    setEnabled (false);
    setTitle (juce::translate ("Clip Indicator"));
    setTooltip (juce::translate ("This channel was too loud. Click to dismiss all clip indicators."));
    view.attachTo (*this);
}

ClipIndicator::~ClipIndicator() = default;

void ClipIndicator::paintButton (juce::Graphics& g, bool, bool)
{
    if (auto* painter = view.getPainter())
        painter->drawClipIndicator (g, *this);
}

void ClipIndicator::buttonStateChanged()
{
    // Runs on every toggle change, notified or not: the lit lamp alone takes clicks, keys and focus.
    setEnabled (getToggleState());
}

void trigger (ClipIndicator& indicator)
{
    indicator.triggerClick();
}

} // namespace kalmora
