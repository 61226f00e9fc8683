/*
 * Fills the window with the model's background, with a viewport over it that scrolls a 900 by 680
 * main window component. The two constructors differ only in where the background learns about
 * dark mode, and both then share build.
 */
#include "main-window/TopLevelComponent.h"

#include "main-window/MainWindowComponent.h"

namespace kalmora
{

namespace
{
    constexpr int contentWidth = 900;
    constexpr int contentHeight = 680;
} // namespace

TopLevelComponent::TopLevelComponent (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher)
    : background (model)
{
    build (model, dispatcher);
}

TopLevelComponent::TopLevelComponent (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher,
                                      const DarkModeSource& darkModeSource)
    : background (model, darkModeSource)
{
    build (model, dispatcher);
}

void TopLevelComponent::build (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher)
{
    setComponentID ("topLevelComponent");
    // The background, opaque, covers it all: the window's paints never look behind it.
    setOpaque (true);
    // The background is added before the viewport, so it stays behind it.
    addAndMakeVisible (background);

    auto mainWindowComponent = std::make_unique<MainWindowComponent> (model, dispatcher);
    mainWindowComponent->setSize (contentWidth, contentHeight);
    // Passing true hands the released component to the viewport, which deletes it when it is no
    // longer viewed.
    viewport.setViewedComponent (mainWindowComponent.release(), true);
    viewport.setWantsKeyboardFocus (false);
    addAndMakeVisible (viewport);

    // The window starts at the content's size, so the viewport needs to scroll only when the
    // window is made smaller.
    setSize (contentWidth, contentHeight);
}

void TopLevelComponent::resized()
{
    background.setBounds (getLocalBounds());
    viewport.setBounds (getLocalBounds());
}

} // namespace kalmora
