/*
 * A panel with a rounded gradient background, a title label, an optional header button and a drop
 * shadow that follows it. The background is a buffered child drawn by whichever painter the view
 * finds. The shadow is rebuilt from the panel's bounds whenever the painter changes or the panel
 * is resized. The owner lays out the header through setPanelHeaderHeight, which puts the button at
 * the right of the header row and gives the title the rest.
 */
#include "widgets/PanelComponent.h"

#include "widgets/ClipAwareComponentImage.h"
#include "widgets/SurfaceCutout.h"

#include <base-components/ColourIds.h>

#include <algorithm>

namespace kalmora
{

namespace
{
    constexpr int panelShadowRadius = 4;
    const juce::Point<int> panelShadowOffset { 2, 4 };
    constexpr float cornerSize = 6.0f;

    constexpr int titleFontId = 0x0F000002;
    // BorderSize order is top, left, bottom, right: 10 pixels on the left and 8 on the other
    // sides.
    const juce::BorderSize<int> headerPadding { 8, 10, 8, 8 };
    const juce::BorderSize<int> headerButtonPadding { 3, 9, 3, 9 };
    constexpr int headerButtonIconSize = 12;
} // namespace

Shadow createPanelShadow (const juce::Component& component)
{
    Shadow panelShadow;
    panelShadow.shadow =
        juce::DropShadow (component.findColour (colourIds::shadow, true), panelShadowRadius, panelShadowOffset);
    // The shadow's path is the component's own rounded outline in local coordinates, with the same
    // 6-pixel corners the panel background uses.
    panelShadow.path.addRoundedRectangle (component.getLocalBounds().toFloat(), cornerSize);
    return panelShadow;
}

PanelComponent::PanelComponent()
    : panelShadow (*this)
{
    background.setAccessible (false);
    background.setInterceptsMouseClicks (false, false);
    // The gradient is drawn once and copied under every meter frame, except where a cutout covers it.
    bufferInClipAwareImage (background, [this] { return SurfaceCutout::getAreaHiddenFrom (background); });
    background.setPaintFunction (
        [this] (juce::Graphics& g)
        {
            if (auto* painter = view.getPainter())
                painter->drawPanelBackground (g, *this);
        });

    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    addAndMakeVisible (background);

    titleLabel.setFontId (titleFontId);
    titleLabel.setComponentID (ChildComponentIds::titleLabel);
    // The panel itself carries the title.
    titleLabel.setAccessible (false);
    addAndMakeVisible (titleLabel);

    // The shadow needs no painter of the panel's; it is set again whenever a painter arrives.
    view.onPainterChanged = [this] { panelShadow.setShadow (createPanelShadow (*this)); };
    // This marks the panel as opaque inside its 6-pixel corners, so the shadow can leave out the
    // area the panel covers.
    panelShadow.setTargetIsOpaqueInside (cornerSize);
    view.attachTo (*this);
    // The panel listens to itself so that resizes rebuild the shadow and set the background's
    // bounds. The destructor removes this listener.
    addComponentListener (this);
}

PanelComponent::~PanelComponent()
{
    removeComponentListener (this);
}

void PanelComponent::setPanelTitle (const juce::String& title)
{
    JUCE_ASSERT_MESSAGE_THREAD
    titleLabel.setText (title);
    // Setting the component title as well keeps the accessible name in step with the visible text.
    setTitle (title);
}

void PanelComponent::setPanelHeaderButton (std::unique_ptr<Button> button)
{
    JUCE_ASSERT_MESSAGE_THREAD
    headerButton = std::move (button);
    // A null button only clears the old one, and the next header layout gives the title the full
    // inner width.
    if (headerButton == nullptr)
        return;

    headerButton->setComponentID (ChildComponentIds::headerButton);
    addAndMakeVisible (*headerButton);
}

void PanelComponent::setPanelHeaderHeight (int height)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto innerTop = headerPadding.getTop();
    const auto innerLeft = headerPadding.getLeft();
    auto innerWidth = std::max (0, getWidth() - headerPadding.getLeftAndRight());
    // The row height is capped by the panel's own height and never goes below zero. Example: a
    // 40-pixel header minus 16 pixels of padding gives a 24-pixel row.
    const auto rowHeight = std::max (0, std::min (getHeight(), height) - headerPadding.getTopAndBottom());

    if (headerButton != nullptr)
    {
        headerButton->setPadding (headerButtonPadding);
        headerButton->setIconSize (headerButtonIconSize, headerButtonIconSize);
        // The button is clamped to the inner width. Example: a panel 200 wide has an inner width
        // of 182. A button needing 60 sits at x 132, and the title keeps a width of 122 from x 10.
        const auto buttonWidth = std::min (innerWidth, headerButton->getMinimumRequiredWidth());
        headerButton->setBounds (innerLeft + innerWidth - buttonWidth, innerTop, buttonWidth, rowHeight);
        innerWidth -= buttonWidth;
    }

    titleLabel.setBounds (innerLeft, innerTop, innerWidth, rowHeight);
}

void PanelComponent::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // The shadow follows moves by itself, as the panel's sibling.
    if (&component != this || ! wasResized)
        return;

    // The shadow is rebuilt here because its path is sized from the local bounds.
    panelShadow.setShadow (createPanelShadow (*this));
    background.setBounds (getLocalBounds());
}

} // namespace kalmora
