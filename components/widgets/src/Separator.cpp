#include "widgets/Separator.h"

namespace kalmora
{

Separator::Separator()
{
    // A decorative line: nothing to announce and nothing to click.
    setAccessible (false);
    setInterceptsMouseClicks (false, false);
    view.attachTo (*this);
}

void Separator::paint (juce::Graphics& g)
{
    if (auto* painter = view.getPainter())
        painter->drawSeparator (g, *this);
}

} // namespace kalmora
