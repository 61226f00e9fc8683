#pragma once

#include "main-window/WindowBackground.h"

#include <base-components/DarkModeSource.h>
#include <model/Model.h>

#include <trelvane/ActionDispatcher.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The window's content: the background under a viewport over the fixed 900 x 680 main window
    component, which scrolls when the window is made smaller.

    Lives on the message thread; owned by the main window as its content and replaced with every
    rebuild. */
class TopLevelComponent : public juce::Component
{
public:
    TopLevelComponent (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher);

    /** The same, with the background following the dark mode of `darkModeSource`, which must
        outlive the component. */
    TopLevelComponent (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher,
                       const DarkModeSource& darkModeSource);

    void resized() override;

    juce::Viewport& getViewport() noexcept { return viewport; }
    WindowBackground& getBackground() noexcept { return background; }

private:
    void build (const Model& model, const trelvane::AsyncActionDispatcher& dispatcher);

    WindowBackground background;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopLevelComponent)
};

} // namespace kalmora
