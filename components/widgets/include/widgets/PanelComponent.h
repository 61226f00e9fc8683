#pragma once

#include "widgets/Button.h"
#include "widgets/ShadowComponent.h"

#include <base-components/ComponentIds.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>
#include <base-components/Shadow.h>

#include <trelvane/Canvas.h>
#include <trelvane/Label.h>

#include <memory>

namespace kalmora
{

/** The drop shadow of panels and cards: colour id 6 of the component, radius 4, offset (2, 4), cast by a
    rounded rectangle of corner 6 over the component's local bounds. */
Shadow createPanelShadow (const juce::Component& component);

/** The base of the status and settings panels: a rounded background with a drop shadow, a title and an
    optional button at the right of the header row. Assistive technology sees the panel, titled with the
    panel title, and what subclasses add; the title label itself is hidden. The panel is a focus
    container. Subclasses lay out their header row with setPanelHeaderHeight from their own layout.
    Lives on the message thread; its parent owns it. */
class PanelComponent : public juce::Component,
                       private juce::ComponentListener
{
public:
    using LookAndFeelMethods = PanelComponentLookAndFeelMethods;
    using ChildComponentIds = componentIds::PanelComponent::ChildComponentIds;

    PanelComponent();
    ~PanelComponent() override;

    PanelComponent (const PanelComponent&) = delete;
    PanelComponent& operator= (const PanelComponent&) = delete;

    /** The title label's text and the panel's accessibility title. */
    void setPanelTitle (const juce::String& title);

    /** Replaces (and deletes) the header button; the new one shows at once and is placed by the next
        setPanelHeaderHeight. */
    void setPanelHeaderButton (std::unique_ptr<Button> button);
    Button* getPanelHeaderButton() const noexcept { return headerButton.get(); }

    /** Lays the header row out in the top `height` pixels, inside a padding of 8 at the top, 10 at the
        left and 8 at the right and bottom: the button flush right at its minimum width (never wider
        than the row), the title in what is left. */
    void setPanelHeaderHeight (int height);

protected:
    /** A resize gives the shadow and the background the new size; subclasses that extend it call this. */
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

private:
    OuterShadowComponent panelShadow;
    trelvane::Canvas background;
    trelvane::Label titleLabel;
    std::unique_ptr<Button> headerButton;
    LookAndFeelView<LookAndFeelMethods> view;
};

} // namespace kalmora
