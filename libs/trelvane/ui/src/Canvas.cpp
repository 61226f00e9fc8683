/*
 * Component whose painting is handed to a replaceable function; with no function set it paints
 * nothing.
 */
#include "trelvane/Canvas.h"

namespace trelvane
{

void Canvas::setPaintFunction (PaintFunction function)
{
    paintFunction = std::move (function);
    repaint();
}

void Canvas::paint (juce::Graphics& g)
{
    if (paintFunction)
        paintFunction (g);
}

} // namespace trelvane
