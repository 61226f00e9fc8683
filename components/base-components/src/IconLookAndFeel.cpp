/*
 * Tints an icon's SVG with the icon's colour, then paints the result into the icon's bounds,
 * dimmed to half opacity while the icon is disabled.
 */
#include "base-components/IconLookAndFeel.h"

#include "base-components/Icons.h"

namespace kalmora
{

std::unique_ptr<juce::Drawable> IconLookAndFeel::createIcon (const juce::XmlElement& svg,
                                                             const IconComponent& icon) const
{
    // Passing true lets the colour come from the nearest parent that sets iconColourId when the
    // icon sets none itself.
    return createColouredIcon (svg, icon.findColour (IconComponent::iconColourId, true));
}

void IconLookAndFeel::drawIconComponent (juce::Graphics& g, const IconComponent& icon,
                                         const juce::Drawable& drawable) const
{
    drawable.drawWithin (g, icon.getLocalBounds().toFloat(), icon.getPlacement(), getIconOpacity (icon));
}

float getIconOpacity (const IconComponent& icon)
{
    return icon.isEnabled() ? 1.0f : 0.5f;
}

} // namespace kalmora
