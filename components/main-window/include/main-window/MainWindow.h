#pragma once

#include <base-components/DarkModeSource.h>
#include <model/Model.h>
#include <widgets/LookAndFeel.h>

#include <trelvane/ActionDispatcher.h>
#include <trelvane/analytics/Controller.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace kalmora
{

/** The application's only window: owns the product look and feel (the default while the window
    lives) and the analytics controller, whose session follows the window's active state, and
    shows a TopLevelComponent that it throws away and builds anew whenever the colour scheme
    changes, and on a dark-mode change while the scheme follows the desktop.

    Lives on the message thread; the application object creates it during start-up and destroys
    it during shut-down. The dispatcher's listener list and the dark-mode source outlive it. */
class MainWindow : public juce::DocumentWindow, private Model::Listener, private DarkModeSource::Listener
{
public:
    /** Who must reach the window's analytics for as long as they exist (the application, which saves
        them when the display is lost), told on the message thread: `made` as soon as the controller
        exists, before the window shows, and `released` once it has gone, by releaseAnalytics or in the
        destructor after the pages. From then on nothing of the window's is left to save. */
    struct AnalyticsWatcher
    {
        std::function<void (MainWindow&)> made;
        std::function<void()> released;
    };

    /** Built and shown at once; follows the desktop's own dark mode. */
    MainWindow (const juce::String& title, const Model& model, const trelvane::AsyncActionDispatcher& dispatcher,
                AnalyticsWatcher analyticsWatcher = {});

    /** The same, following the dark mode of `darkModeSource`, which must outlive the window. */
    MainWindow (const juce::String& title, const Model& model, const trelvane::AsyncActionDispatcher& dispatcher,
                DarkModeSource& darkModeSource, AnalyticsWatcher analyticsWatcher = {});

    ~MainWindow() override;

    /** Asks the running application to quit; the window itself goes with the application's
        shut-down. Without a running application it does nothing. */
    void closeButtonPressed() override;

    /** Starts the analytics session when the window became active, ends it otherwise. */
    void activeWindowStatusChanged() override;

    // Where X11 tells that the frame became known.
    void moved() override;
    void resized() override;

    trelvane::analytics::Controller& getAnalyticsController() noexcept { return *analyticsController; }

    /** Ends the analytics session and stops the sender, which saves what it could not send, while the
        window itself stays: for an end that cannot close windows (the display gone). Afterwards the
        window's activity no longer begins or ends sessions. */
    void releaseAnalytics();

    /** The content size the window keeps: the 900 x 680 main window component. */
    static constexpr int contentWidth = 900;
    static constexpr int contentHeight = 680;
    static constexpr int minimumWidth = 180;
    static constexpr int minimumHeight = 136;

private:
    MainWindow (const juce::String& title, const Model& model, const trelvane::AsyncActionDispatcher& dispatcher,
                DarkModeSource* givenSource, std::unique_ptr<DarkModeSource> ownedSource,
                AnalyticsWatcher analyticsWatcher);

    void modelColourSchemeChanged() override;
    void darkModeChanged() override;

    void postRebuild();
    void rebuildContent();
    /** Sets the size limits for the frame the window has now. X11 reports the frame only once the
        window is mapped, so this runs again when it becomes known. */
    void applySizeLimits();

    std::unique_ptr<DarkModeSource> ownDarkMode; // only when following the desktop itself
    DarkModeSource& darkMode;
    LookAndFeel lookAndFeel;
    Model model;
    const trelvane::AsyncActionDispatcher& dispatcher;
    std::unique_ptr<trelvane::analytics::Controller> analyticsController;
    AnalyticsWatcher analyticsWatcher;
    std::optional<juce::BorderSize<int>> appliedFrame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
};

} // namespace kalmora
