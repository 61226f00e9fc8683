#pragma once

#include "base-components/ColourIds.h"

#include "base-components/LookAndFeelView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

/** Shows one single-colour SVG icon, drawn by the look and feel in the colour iconColourId (looked
    up through the parents, so a colour set on an enclosing button reaches every icon inside that
    sets none of its own), at half opacity while disabled. Takes no mouse clicks; accessible as an
    image.

    The drawable is built when the painter is found and again on every colour change, never while
    painting. Lives on the message thread; owned by its parent widget. */
class IconComponent : public juce::Component
{
public:
    enum ColourIds
    {
        iconColourId = colourIds::icon
    };

    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        virtual std::unique_ptr<juce::Drawable> createIcon (const juce::XmlElement& svg,
                                                            const IconComponent& icon) const = 0;
        virtual void drawIconComponent (juce::Graphics& g, const IconComponent& icon,
                                        const juce::Drawable& drawable) const = 0;
    };

    /** The SVG may be null (an embedded resource that did not parse): the icon then shows nothing. */
    explicit IconComponent (std::unique_ptr<juce::XmlElement> svg);
    ~IconComponent() override;

    juce::RectanglePlacement getPlacement() const noexcept { return placement; }
    void setPlacement (juce::RectanglePlacement newPlacement);

    /** The drawable built from the SVG, or null until the painter is found. */
    const juce::Drawable* getDrawable() const noexcept { return drawable.get(); }

    void paint (juce::Graphics& g) override;
    void colourChanged() override;
    void enablementChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void rebuildDrawable();

    std::unique_ptr<juce::XmlElement> svg;
    juce::RectanglePlacement placement { juce::RectanglePlacement::centred };
    std::unique_ptr<juce::Drawable> drawable;
    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE (IconComponent)
};

/** 1 while the icon is enabled, 0.5 while it is disabled. */
float getIconOpacity (const IconComponent& icon);

} // namespace kalmora
