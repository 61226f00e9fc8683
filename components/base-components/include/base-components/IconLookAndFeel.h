#pragma once

#include "base-components/IconComponent.h"

namespace kalmora
{

/** The icon painter: the look and feel's mixin for IconComponent. Holds no data. */
class IconLookAndFeel : public IconComponent::LookAndFeelMethods
{
public:
    /** Recoloured with the icon's iconColourId, looked up through its parents. */
    std::unique_ptr<juce::Drawable> createIcon (const juce::XmlElement& svg, const IconComponent& icon) const override;

    /** Fitted into the icon's bounds with its placement, at the icon's opacity. */
    void drawIconComponent (juce::Graphics& g, const IconComponent& icon,
                            const juce::Drawable& drawable) const override;
};

} // namespace kalmora
