#pragma once

#include <base-components/DarkModeSource.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/WindowBackgroundLookAndFeelMethods.h>
#include <model/ColourScheme.h>
#include <model/Model.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace kalmora
{

/** The window's plain theme colour with the theme's noise texture laid over it.

    Lives on the message thread; owned by the TopLevelComponent. */
class WindowBackground : public juce::Component
{
public:
    using LookAndFeelMethods = WindowBackgroundLookAndFeelMethods;

    /** Resolves the System scheme through the desktop's own dark mode. */
    explicit WindowBackground (Model model);

    /** Resolves the System scheme through `darkModeSource`, which must outlive the background. */
    WindowBackground (Model model, const DarkModeSource& darkModeSource);

    void paint (juce::Graphics& g) override;

private:
    bool isDarkModeActive() const;

    Model model;
    LookAndFeelView<LookAndFeelMethods> lookAndFeelView;
    const DarkModeSource* darkMode = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowBackground)
};

/** The noise texture of a colour-scheme role that is already resolved: Light has the dark specks,
    Dark the light ones; System and any other value give a null image. */
juce::Image getNoiseTexture (ColourScheme::Role role);

/** Light or Dark for a role: System follows the desktop, any other value passes through. */
ColourScheme::Role resolveColourSchemeRole (ColourScheme::Role role, bool desktopIsDark);

} // namespace kalmora
