/*
 * Builds a button from a painter-drawn background canvas, a label, an optional icon and a
 * replaceable framework button stacked over them that takes every click, key and accessibility
 * query. The setters store their value and call layOutIfSized, which lays the children out only
 * once the button has a size; resized lays out and rebuilds the raised style's inner shadow.
 * Clicks of the inner button pass through handleClick to the listeners and then onClick, stopping
 * if the button was deleted. The text and icon colour comes from contentColourId, or the id after
 * it while toggled on. The free functions give the key mapper's action, the shadow's visibility
 * rule and each style's outline.
 */
#include "widgets/Button.h"

#include "widgets/ShadowComponent.h"

#include <base-components/IconComponent.h>

#include <trelvane/Canvas.h>
#include <trelvane/KeyMapper.h>
#include <trelvane/Label.h>
#include <trelvane/LookAndFeel.h>

#include <algorithm>
#include <cmath>

namespace kalmora
{

namespace
{
    // Blur radius and offset of the raised style's inner shadow, which shows only while the button
    // is held down.
    constexpr int shadowRadius = 4;
    const juce::Point<int> shadowOffset { 2, 4 };

    // Rounds fractional text sizes up so that a minimum size never cuts the text: 12.2 becomes 13.
    int roundUp (float value)
    {
        return static_cast<int> (std::ceil (value));
    }
} // namespace

Button::Button()
    : background (std::make_unique<trelvane::Canvas>())
    , label (std::make_unique<trelvane::Label>())
{
    background->setAccessible (false);
    // The background lets clicks through to the inner button and paints only through the painter.
    background->setInterceptsMouseClicks (false, false);
    background->setPaintFunction ([this] (juce::Graphics& g) { paintBackground (g); });
    background->repaint();
    addAndMakeVisible (*background);

    label->setAccessible (false);
    label->setJustificationType (juce::Justification::centred);
    label->setComponentID (ChildComponentIds::label);
    // Added hidden: setText shows it only for non-empty text.
    addChildComponent (*label);

    setButton (std::make_unique<juce::TextButton>());

    // Made after the inner button exists, since setButton above gives the button its default push
    // role.
    keyMapper = std::make_unique<trelvane::ButtonKeyMapper<Button>> (*this);

    view.onPainterChanged = [this] { updateContentColour(); };
    view.attachTo (*this);
}

Button::~Button()
{
    // The key mapper goes first while the whole button still exists, and the inner button,
    // destroyed later with the members, is left with no mouse listener pointing at this one.
    keyMapper.reset();
    if (innerButton != nullptr)
        innerButton->removeMouseListener (this);
}

void Button::setButton (std::unique_ptr<juce::Button> newButton)
{
    JUCE_ASSERT_MESSAGE_THREAD
    jassert (newButton != nullptr);

    // The old button is about to be deleted, so it is unhooked first.
    if (innerButton != nullptr)
        innerButton->removeMouseListener (this);

    // Deleting the previous button takes it out of the children.
    innerButton = std::move (newButton);
    innerButton->setComponentID (ChildComponentIds::button);
    innerButton->setTitle (getTitle());

    // In front of an icon added later, so that it catches every click.
    innerButton->setAlwaysOnTop (true);
    // With `true`, presses on the inner button and its children reach mouseDown and mouseUp here,
    // which show and hide the shadow.
    innerButton->addMouseListener (this, true);

    updateMouseCursor();
    addAndMakeVisible (*innerButton);
    // Replaces any onClick the new button came with, so every click goes through handleClick.
    innerButton->onClick = [this] { handleClick(); };

    layOutIfSized();
}

void Button::setRole (Role role)
{
    JUCE_ASSERT_MESSAGE_THREAD
    switch (role)
    {
    case Role::pushButton:
        setButton (std::make_unique<juce::TextButton>());
        break;
    case Role::toggleButton:
        setButton (std::make_unique<juce::ToggleButton>());
        break;
    case Role::hyperlinkButton:
        setButton (std::make_unique<juce::HyperlinkButton>());
        break;
    case Role::mouseOnly:
        // Keeps the current inner button and only hides it from assistive technology and keyboard
        // focus; a later role change makes a new button that is accessible again.
        innerButton->setAccessible (false);
        innerButton->setWantsKeyboardFocus (false);
        break;
    }
}

void Button::setStyle (Style newStyle)
{
    JUCE_ASSERT_MESSAGE_THREAD
    style = newStyle;
    background->repaint();

    // The new shadow takes its shape at the next resize.
    if (style == Style::raised)
        innerShadow = std::make_unique<InnerShadowComponent> (*this);
    else
        innerShadow.reset();
}

void Button::setText (const juce::String& text)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setTitle (text);
    innerButton->setTitle (text);
    label->setText (text);
    // Label visibility decides the minimum sizes and whether the icon sits beside the text or
    // centred.
    label->setVisible (text.isNotEmpty());
    layOutIfSized();
}

juce::String Button::getText() const
{
    return label->getText();
}

void Button::setButtonTitle (const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setTitle (title);
    innerButton->setTitle (title);
}

void Button::setFontId (int fontId)
{
    JUCE_ASSERT_MESSAGE_THREAD
    label->setFontId (fontId);
}

void Button::setTextJustification (juce::Justification justification)
{
    JUCE_ASSERT_MESSAGE_THREAD
    label->setJustificationType (justification);
}

void Button::setIcon (std::unique_ptr<juce::XmlElement> svg)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto newIcon = std::make_unique<IconComponent> (std::move (svg));
    newIcon->setComponentID (ChildComponentIds::icon);
    newIcon->setAccessible (false);

    // Assigning deletes any previous icon, which also takes it out of the children.
    icon = std::move (newIcon);
    addAndMakeVisible (*icon);

    // At once rather than at the next colour change, so that a toggled button never shows a new
    // icon in the untoggled colour.
    updateContentColour();
    layOutIfSized();
}

void Button::setIconSize (int width, int height)
{
    JUCE_ASSERT_MESSAGE_THREAD
    iconSize = IconSize { width, height };
    layOutIfSized();
}

void Button::setPadding (juce::BorderSize<int> newPadding)
{
    JUCE_ASSERT_MESSAGE_THREAD
    padding = newPadding;
    layOutIfSized();
}

void Button::setCornerRadius (float radius)
{
    JUCE_ASSERT_MESSAGE_THREAD
    cornerRadius = radius;
    repaint();
}

void Button::setToggleState (bool shouldBeOn, juce::NotificationType notification)
{
    JUCE_ASSERT_MESSAGE_THREAD
    // A synchronous notification runs the click handler, which may delete this button.
    const SafePointer<Button> alive (this);
    innerButton->setToggleState (shouldBeOn, notification);
    if (alive == nullptr)
        return;

    background->repaint();
    updateContentColour();
}

bool Button::getToggleState() const
{
    return innerButton != nullptr && innerButton->getToggleState();
}

void Button::setClickingTogglesState (bool shouldToggle)
{
    JUCE_ASSERT_MESSAGE_THREAD
    innerButton->setClickingTogglesState (shouldToggle);
}

void Button::performClick()
{
    triggerClick();
}

void Button::triggerClick()
{
    innerButton->triggerClick();
}

void Button::addListener (Listener& listener) const
{
    listeners.add (&listener);
}

void Button::removeListener (Listener& listener) const
{
    listeners.remove (&listener);
}

// Text wins over a set icon size; with neither the answer is 0. Example: padding 4 top and bottom
// and a text height of 15.3 give 8 + 16 = 24.
int Button::getMinimumRequiredHeight() const
{
    if (label->isVisible())
        return padding.getTopAndBottom() + roundUp (label->getUnwrappedHeight());
    if (iconSize.has_value())
        return padding.getTopAndBottom() + iconSize->height;
    return 0;
}

// Same precedence as the height: padding plus the rounded-up text width, else plus the icon width.
int Button::getMinimumRequiredWidth() const
{
    if (label->isVisible())
        return padding.getLeftAndRight() + roundUp (label->getMinimumWidth());
    if (iconSize.has_value())
        return padding.getLeftAndRight() + iconSize->width;
    return 0;
}

// Background and inner button cover the whole button; text and icon get the bounds less the
// padding, never below 0. Example: 100 x 30 with padding 5 all round gives content (5, 5, 90, 20).
void Button::updateLayout()
{
    const auto bounds = getLocalBounds();
    background->setBounds (bounds);
    innerButton->setBounds (bounds);

    const juce::Rectangle<int> content { bounds.getX() + padding.getLeft(), bounds.getY() + padding.getTop(),
                                         std::max (0, bounds.getWidth() - padding.getLeftAndRight()),
                                         std::max (0, bounds.getHeight() - padding.getTopAndBottom()) };
    label->setBounds (content);

    if (icon == nullptr)
        return;

    // Without a set size the icon fills the content area.
    const auto size = iconSize.value_or (IconSize { content.getWidth(), content.getHeight() });
    if (label->isVisible())
    {
        // Beside the text, at the right end, never wider than the content.
        const auto width = std::min (size.width, content.getWidth());
        // Example: icon width 16 and content right edge 95 put the icon at x 79, as tall as the
        // content.
        icon->setBounds (content.getRight() - width, content.getY(), width, content.getHeight());
    }
    else
    {
        // Example: content (5, 5, 90, 20) and a 16 x 16 icon give (42, 7, 16, 16).
        icon->setBounds (content.getX() + (content.getWidth() - size.width) / 2,
                         content.getY() + (content.getHeight() - size.height) / 2, size.width, size.height);
    }
}

void Button::updateContentColour()
{
    // The toggled colour id is the one after contentColourId; the search goes on through parents
    // and the look and feel.
    const auto colour = findColour (contentColourId + (getToggleState() ? 1 : 0), true);
    label->setColour (trelvane::LookAndFeel::labelTextColourId, colour);
    if (icon != nullptr)
        icon->setColour (IconComponent::iconColourId, colour);
}

void Button::updateMouseCursor()
{
    // Only an enabled hyperlink button gets the pointing hand; enablementChanged keeps this
    // current.
    const auto isLink = dynamic_cast<juce::HyperlinkButton*> (innerButton.get()) != nullptr;
    innerButton->setMouseCursor (isLink && isEnabled() ? juce::MouseCursor::PointingHandCursor
                                                       : juce::MouseCursor::NormalCursor);
}

void Button::resetShadow()
{
    // Only the raised style has a shadow.
    if (innerShadow == nullptr)
        return;

    // The shadow takes the current shadow colour and the outline for the current size, so it must
    // follow every resize.
    innerShadow->setShadow (
        { juce::DropShadow (findColour (shadowColourId, true), shadowRadius, shadowOffset), getShape (*this) });
    innerShadow->setVisible (getShadowShouldBeVisible (*this));
}

void Button::updateShadowVisibility()
{
    if (innerShadow != nullptr)
        innerShadow->setVisible (getShadowShouldBeVisible (*this));
}

void Button::mouseDown (const juce::MouseEvent&)
{
    // Pressing shows the shadow and releasing hides it, which gives the raised style its pressed
    // look.
    updateShadowVisibility();
}

void Button::mouseUp (const juce::MouseEvent&)
{
    updateShadowVisibility();
}

void Button::visibilityChanged()
{
    updateContentColour();
}

void Button::lookAndFeelChanged()
{
    updateContentColour();
}

void Button::enablementChanged()
{
    updateMouseCursor();
}

void Button::resized()
{
    updateLayout();
    resetShadow();
}

void Button::colourChanged()
{
    updateContentColour();
}

std::unique_ptr<juce::AccessibilityHandler> Button::createAccessibilityHandler()
{
    // Only the inner button is seen by assistive technology.
    return createIgnoredAccessibilityHandler (*this);
}

void Button::handleClick()
{
    // The click may have changed the toggle state.
    updateContentColour();

    // A listener or onClick may delete this button: nothing of it is touched once it is gone.
    const juce::Component::BailOutChecker checker (this);
    // callChecked stops calling listeners once the checker sees this button deleted.
    listeners.callChecked (checker, [this] (Listener& listener) { listener.buttonClicked (*this); });
    if (checker.shouldBailOut())
        return;

    if (onClick)
    {
        // A copy, so that the callback may replace or clear itself, or delete the button.
        const auto callback = onClick;
        callback();
    }
}

void Button::layOutIfSized()
{
    // At zero width or height nothing is placed; resized lays out once the button gets a size.
    if (getWidth() > 0 && getHeight() > 0)
        updateLayout();
}

void Button::paintBackground (juce::Graphics& g) const
{
    // Without a painter the background stays empty.
    if (auto* painter = view.getPainter())
        painter->paintButton (g, *this);
}

void trigger (Button& button)
{
    // The action the button key mapper finds for its key.
    button.triggerClick();
}

bool getShadowShouldBeVisible (const Button& button)
{
    // The `true` counts a press on any child, so a press on the inner button counts.
    return button.getStyle() == Button::Style::raised && button.isEnabled() && button.isMouseButtonDown (true);
}

juce::Path getShape (const Button& button)
{
    juce::Path shape;
    const auto bounds = button.getLocalBounds().toFloat();

    // Flat fills the whole bounds; check box and hyperlink styles give an empty path.
    switch (button.getStyle())
    {
    case Button::Style::flat:
        shape.addRoundedRectangle (bounds, button.getCornerRadius());
        break;
    case Button::Style::raised:
        // Half a pixel in, so that a one-pixel outline falls on whole pixels.
        shape.addRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                   std::max (0.0f, bounds.getWidth() - 1.0f),
                                   std::max (0.0f, bounds.getHeight() - 1.0f), button.getCornerRadius());
        break;
    case Button::Style::checkBox:
    case Button::Style::hyperlink:
        break;
    }

    return shape;
}

} // namespace kalmora
