/*
 * Wires the icon to its painter: the view's callback builds the drawable once a painter is found,
 * each colour change builds it again, and paint only hands the cached drawable to the painter.
 */
#include "base-components/IconComponent.h"

namespace kalmora
{

IconComponent::IconComponent (std::unique_ptr<juce::XmlElement> svgToShow)
    : svg (std::move (svgToShow))
{
    setInterceptsMouseClicks (false, false);
    // Set before attachTo, so the callback is in place whenever the view first finds a painter.
    view.onPainterChanged = [this] { rebuildDrawable(); };
    view.attachTo (*this);
}

IconComponent::~IconComponent() = default;

void IconComponent::setPlacement (juce::RectanglePlacement newPlacement)
{
    JUCE_ASSERT_MESSAGE_THREAD
    placement = newPlacement;
    repaint();
}

void IconComponent::paint (juce::Graphics& g)
{
    // Draws nothing until both a painter and a drawable exist, which for a null SVG is never.
    if (auto* painter = view.getPainter(); painter != nullptr && drawable != nullptr)
        painter->drawIconComponent (g, *this, *drawable);
}

void IconComponent::colourChanged()
{
    rebuildDrawable();
}

void IconComponent::enablementChanged()
{
    // Only a repaint: opacity is applied at draw time, so the drawable needs no rebuild.
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> IconComponent::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}

void IconComponent::rebuildDrawable()
{
    auto* painter = view.getPainter();
    // Before any painter is found a colour change does nothing; the first painter found rebuilds
    // the drawable anyway.
    if (painter == nullptr || svg == nullptr)
        return;
    drawable = painter->createIcon (*svg, *this);
    repaint();
}

} // namespace kalmora
