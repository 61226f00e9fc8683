#pragma once

#include <base-components/ColourIds.h>
#include <base-components/ComponentIds.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <trelvane/ComponentWithMinimumRequiredSize.h>
#include <trelvane/e2e/ClickableComponent.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace trelvane
{
class Canvas;
class Label;
template <typename T>
class ButtonKeyMapper;
} // namespace trelvane

namespace kalmora
{

class IconComponent;
class InnerShadowComponent;

/** Every clickable control of the product. Draws its background through its painter, shows a label
    and an optional icon in its content colour, and leaves clicking, toggling, keyboard focus and
    accessibility to an invisible framework button laid over its whole area (the only accessible
    element of the button). Which framework button sits inside is the role; how the background is
    drawn is the style.

    Lives on the message thread; its owner destroys it, also from inside its own click: listeners and
    onClick are reached through a copy or a bail-out check, so a handler may delete the button. */
class Button : public trelvane::ComponentWithMinimumRequiredSize, public trelvane::e2e::ClickableComponent
{
public:
    enum class Style : std::int32_t
    {
        flat = 0,
        raised = 1, // shows an inner shadow while pressed
        checkBox = 2,
        hyperlink = 3
    };

    /** The framework button inside. */
    enum class Role : std::int32_t
    {
        pushButton = 0,      // a juce::TextButton
        toggleButton = 1,    // a juce::ToggleButton
        hyperlinkButton = 2, // a juce::HyperlinkButton
        mouseOnly = 3        // the current inner button, taken out of accessibility and keyboard focus
    };

    enum ColourIds
    {
        shadowColourId = colourIds::shadow,
        outlineColourId = colourIds::outline,
        contentColourId = colourIds::buttonContent,               // label and icon while not toggled
        toggledContentColourId = colourIds::toggledButtonContent, // label and icon while toggled
        hoverOverlayColourId = colourIds::hoverOverlay,
        toggledFillColourId = colourIds::toggledButtonFill
    };

    /** Told after every click, from the most recently added listener to the first. Registered by
        reference, never owned; may remove itself (or others) while it is called. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void buttonClicked (Button& button) = 0;
    };

    using Painter = ButtonLookAndFeelMethods;
    using ChildComponentIds = componentIds::Button::ChildComponentIds;

    /** The owner's own click callback, called after the listeners. */
    std::function<void()> onClick;

    Button();
    ~Button() override;

    /** Takes over a new framework button, deleting the previous one (and its toggle state). */
    void setButton (std::unique_ptr<juce::Button> newButton);
    /** Any value outside Role does nothing. */
    void setRole (Role role);

    void setStyle (Style newStyle);
    Style getStyle() const noexcept { return style; }

    /** The visible text, also the accessible title; an empty text hides the label. */
    void setText (const juce::String& text);
    juce::String getText() const;
    /** The accessible title without a visible text (an icon-only button). */
    void setButtonTitle (const juce::String& title);

    void setFontId (int fontId);
    void setTextJustification (juce::Justification justification);

    /** Takes over the SVG document (which may be null: the icon then shows nothing). */
    void setIcon (std::unique_ptr<juce::XmlElement> svg);
    void setIconSize (int width, int height);

    void setPadding (juce::BorderSize<int> newPadding);
    juce::BorderSize<int> getPadding() const noexcept { return padding; }

    void setCornerRadius (float radius);
    float getCornerRadius() const noexcept { return cornerRadius; }

    virtual void setToggleState (bool shouldBeOn, juce::NotificationType notification);
    virtual bool getToggleState() const;
    virtual void setClickingTogglesState (bool shouldToggle);

    /** Asks the inner button for an asynchronous click; it arrives later on the message thread,
        and only if the inner button is enabled then. */
    void performClick() override;
    void triggerClick();

    void addListener (Listener& listener) const;
    void removeListener (Listener& listener) const;

    int getMinimumRequiredHeight() const override;
    int getMinimumRequiredWidth() const override;

    void updateLayout();
    void updateContentColour();
    void updateMouseCursor();
    void resetShadow();
    void updateShadowVisibility();

    /** The framework button inside: it takes the clicks and the focus and is the accessible element. */
    juce::Button& getInnerButton() const noexcept { return *innerButton; }
    /** Present exactly while the style is raised. */
    InnerShadowComponent* getInnerShadow() const noexcept { return innerShadow.get(); }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void visibilityChanged() override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;
    void resized() override;
    void colourChanged() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    struct IconSize
    {
        int width = 0;
        int height = 0;
    };

    void handleClick();
    void layOutIfSized();
    void paintBackground (juce::Graphics& g) const;

    Style style = Style::flat;
    std::unique_ptr<trelvane::Canvas> background;
    std::unique_ptr<juce::Button> innerButton;
    std::unique_ptr<trelvane::Label> label;
    std::unique_ptr<IconComponent> icon;
    std::optional<IconSize> iconSize;
    juce::BorderSize<int> padding { 0, 0, 0, 0 };
    float cornerRadius = 6.0f;
    std::unique_ptr<InnerShadowComponent> innerShadow;
    LookAndFeelView<Painter> view;
    std::unique_ptr<trelvane::ButtonKeyMapper<Button>> keyMapper;
    mutable juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Button)
};

/** The inner button's asynchronous click, as triggerClick (the key mapper's action). */
void trigger (Button& button);

/** True exactly while the style is raised, the button is enabled and a mouse button is down on it or
    one of its children. */
bool getShadowShouldBeVisible (const Button& button);

/** The outline that the painter fills and the inner shadow follows: the local bounds with the corner
    radius for a flat button, the half-pixel outline rectangle for a raised one, empty otherwise. */
juce::Path getShape (const Button& button);

} // namespace kalmora
