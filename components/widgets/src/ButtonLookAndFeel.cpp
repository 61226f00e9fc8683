/*
 * Paints the widget buttons by style, plus separators and radio group backgrounds. paintButton
 * picks a painter from the button's style: flat and raised buttons fill their shape and add a
 * hover overlay, check boxes draw a clipped rounded box with an optional tick, and hyperlinks draw
 * nothing here. Colours are looked up on the component with parent inheritance.
 * getHoverOverlayColour is shared by the flat and raised paths: it turns the overlay dark over a
 * light base and uses the scheme's hover colour over a dark one.
 */
#include "widgets/ButtonLookAndFeel.h"

#include "widgets/Button.h"
#include "widgets/CheckBox.h"
#include "widgets/RadioButton.h"
#include "widgets/Separator.h"
#include "widgets/SurfaceGradient.h"

#include <base-components/ColourIds.h>
#include <base-components/Icons.h>

#include <algorithm>

namespace kalmora
{

namespace
{
    // Above this perceived brightness the overlay darkens instead of taking the scheme's hover colour.
    constexpr float lightBaseBrightness = 0.2f;

    // Stroke width in pixels for a raised button's outline and for the radio group outline.
    constexpr float outlineThickness = 1.0f;
    // Only the inner half shows: the box clips it.
    constexpr float checkBoxOutlineThickness = 4.0f;
    // Gap in pixels between each edge of the box and the tick; a 20 by 20 box leaves a 10 by 10
    // tick area at (5, 5).
    constexpr float tickInset = 5.0f;

    constexpr float separatorThickness = 1.5f;
    // The radio group's fill and its outline both use this radius, so the two curves match.
    constexpr float radioGroupCornerRadius = 6.0f;

    juce::Colour colourOf (const juce::Component& component, int colourId)
    {
        // With inheritance on, the lookup goes on to parent components when this one does not set
        // the colour itself.
        return component.findColour (colourId, true);
    }

    // Hover effects show only on an enabled button.
    bool isHovered (const Button& button)
    {
        return button.isEnabled() && button.isMouseOverOrDragging (true);
    }

    void fillHoverOverlay (juce::Graphics& g, const Button& button, const juce::Path& shape, juce::Colour base)
    {
        // The overlay colour depends on the fill beneath it, so the same scheme colour can come
        // out light or dark.
        g.setColour (getHoverOverlayColour (base, colourOf (button, Button::hoverOverlayColourId)));
        g.fillPath (shape);
    }

    void paintFlat (juce::Graphics& g, const Button& button)
    {
        const auto toggled = button.getToggleState();
        // An untoggled flat button has a transparent black base, whose brightness of 0 keeps the
        // scheme's hover colour.
        const auto fill = toggled ? colourOf (button, Button::toggledFillColourId) : juce::Colours::transparentBlack;
        const auto shape = getShape (button);
        g.setColour (fill);
        g.fillPath (shape);

        // A selected segment of a radio group stays as it is under the mouse.
        const auto isSelectedRadio = toggled && dynamic_cast<const RadioButton*> (&button) != nullptr;
        if (! isSelectedRadio && isHovered (button))
            fillHoverOverlay (g, button, shape, fill);
    }

    void paintRaised (juce::Graphics& g, const Button& button)
    {
        const auto shape = getShape (button);
        const juce::PathStrokeType outline (outlineThickness);

        // The untoggled surface is a gradient with no single colour, so the overlay is judged
        // against the scheme's light surface colour.
        if (! button.getToggleState())
        {
            g.setGradientFill (createSurfaceGradient (button));
            g.fillPath (shape);
            if (isHovered (button))
                fillHoverOverlay (g, button, shape, colourOf (button, colourIds::surfaceLight));
            g.setColour (colourOf (button, Button::outlineColourId));
            g.strokePath (shape, outline);
            return;
        }

        const auto fill = colourOf (button, Button::toggledFillColourId);
        g.setColour (fill);
        g.fillPath (shape);
        // The colour set is still the toggled fill, so the outline blends into the fill.
        g.strokePath (shape, outline);
        if (isHovered (button))
            fillHoverOverlay (g, button, shape, fill);
    }

    void paintCheckBox (juce::Graphics& g, const CheckBox& checkBox)
    {
        const auto bounds = checkBox.getLocalBounds().toFloat();
        // The box is as tall as the component, and as wide as the indicator size unless the
        // component is narrower.
        const juce::Rectangle<float> box {
            bounds.getX(), bounds.getY(),
            std::min (bounds.getWidth(), static_cast<float> (checkBox.getIndicatorSize())), bounds.getHeight()
        };
        juce::Path boxPath;
        boxPath.addRoundedRectangle (box, checkBox.getCornerRadius());

        // Restores the clip when the function returns, so the box clip does not outlast this
        // painting.
        const juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (boxPath);

        g.setGradientFill (createSurfaceGradient (checkBox));
        // With the clip reduced, filling everything paints only the rounded box.
        g.fillAll();
        if (isHovered (checkBox))
        {
            // The check box uses the raw hover colour, without the brightness test applied to flat
            // and raised buttons.
            g.setColour (colourOf (checkBox, Button::hoverOverlayColourId));
            g.fillAll();
        }
        g.setColour (colourOf (checkBox, Button::outlineColourId));
        // The stroke is centred on the box edge, and the clip leaves only its inner 2 pixels.
        g.strokePath (boxPath, juce::PathStrokeType (checkBoxOutlineThickness));

        if (! checkBox.getToggleState())
            return;

        const auto svg = getTickIcon();
        // With no tick icon the box is still drawn, only without a tick.
        if (svg == nullptr)
            return;
        const auto tick = createColouredIcon (*svg, colourOf (checkBox, colourIds::icon));
        // Clamped at zero, so a box narrower than twice the inset gives an empty area rather than
        // a negative one.
        const juce::Rectangle<float> tickArea { box.getX() + tickInset, box.getY() + tickInset,
                                                std::max (0.0f, box.getWidth() - 2.0f * tickInset),
                                                std::max (0.0f, box.getHeight() - 2.0f * tickInset) };
        if (tick != nullptr)
            tick->drawWithin (g, tickArea, juce::RectanglePlacement::centred, 1.0f);
    }
} // namespace

juce::Colour getHoverOverlayColour (juce::Colour baseColour, juce::Colour hoverColour)
{
    // A white base has brightness 1.0, above 0.2, so the overlay becomes black at the hover
    // colour's alpha; the alpha is kept in both cases.
    if (baseColour.getPerceivedBrightness() > lightBaseBrightness)
        return juce::Colours::black.withAlpha (hoverColour.getAlpha());
    return hoverColour;
}

void ButtonLookAndFeel::paintButton (juce::Graphics& g, const Button& button) const
{
    switch (button.getStyle())
    {
    case Button::Style::flat:
        paintFlat (g, button);
        break;
    case Button::Style::raised:
        paintRaised (g, button);
        break;
    case Button::Style::checkBox:
        // A button styled as a check box that is not a CheckBox paints nothing.
        if (const auto* checkBox = dynamic_cast<const CheckBox*> (&button))
            paintCheckBox (g, *checkBox);
        break;
    case Button::Style::hyperlink:
        break;
    }
}

void ButtonLookAndFeel::drawSeparator (juce::Graphics& g, const Separator& separator) const
{
    const auto bounds = separator.getLocalBounds().toFloat();
    g.setColour (colourOf (separator, Separator::lineColourId));
    // A single vertical line through the horizontal centre, from top to bottom.
    g.drawLine (bounds.getCentreX(), bounds.getY(), bounds.getCentreX(), bounds.getBottom(), separatorThickness);
}

void RadioGroupPainter::drawRadioGroupBackground (juce::Graphics& g, const juce::Component& group) const
{
    const auto bounds = group.getLocalBounds().toFloat();

    juce::Path fill;
    fill.addRoundedRectangle (bounds, radioGroupCornerRadius);
    g.setGradientFill (createSurfaceGradient (group));
    g.fillPath (fill);

    juce::Path outline;
    // Inset by half a pixel so the 1 pixel stroke falls inside the bounds; the size is clamped at
    // zero for tiny groups.
    outline.addRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (0.0f, bounds.getWidth() - 1.0f),
                                 std::max (0.0f, bounds.getHeight() - 1.0f), radioGroupCornerRadius);
    g.setColour (colourOf (group, 9));
    g.strokePath (outline, juce::PathStrokeType (outlineThickness));
}

} // namespace kalmora
