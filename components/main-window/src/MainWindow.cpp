/*
 * Provides the application's top-level desktop window. It installs its look and feel as the
 * default, hosts a TopLevelComponent as its content, and limits resizing to the content size plus
 * the native frame. It listens to the model's colour scheme and to a dark-mode source, and on a
 * change posts a rebuild that replaces the content with a fresh TopLevelComponent. It owns the
 * analytics controller and tells an optional watcher when the controller is made and released. A
 * session starts when the window becomes active and ends when it stops being active.
 */
#include "main-window/MainWindow.h"

#include "SizeHints.h"
#include "main-window/TopLevelComponent.h"
#include "main-window/WindowSize.h"

#include <app-analytics/CreateController.h>

namespace kalmora
{

MainWindow::MainWindow (const juce::String& title, const Model& modelToUse,
                        const trelvane::AsyncActionDispatcher& dispatcherToUse, AnalyticsWatcher watcher)
    : MainWindow (title, modelToUse, dispatcherToUse, nullptr, std::make_unique<DesktopDarkModeSource>(),
                  std::move (watcher))
{
}

MainWindow::MainWindow (const juce::String& title, const Model& modelToUse,
                        const trelvane::AsyncActionDispatcher& dispatcherToUse, DarkModeSource& darkModeSource,
                        AnalyticsWatcher watcher)
    : MainWindow (title, modelToUse, dispatcherToUse, &darkModeSource, nullptr, std::move (watcher))
{
}

MainWindow::MainWindow (const juce::String& title, const Model& modelToUse,
                        const trelvane::AsyncActionDispatcher& dispatcherToUse, DarkModeSource* givenSource,
                        std::unique_ptr<DarkModeSource> ownedSource, AnalyticsWatcher watcher)
    : juce::DocumentWindow (title, juce::Colours::black,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
    , ownDarkMode (std::move (ownedSource))
    , darkMode (givenSource != nullptr ? *givenSource : *ownDarkMode)
    , lookAndFeel (modelToUse, darkMode)
    , model (modelToUse)
    , dispatcher (dispatcherToUse)
    , analyticsController (analytics::createController (model.getAnalytics()))
    , analyticsWatcher (std::move (watcher))
{
    // The session may have begun already, and showing the window below makes display round trips.
    if (analyticsWatcher.made != nullptr)
        analyticsWatcher.made (*this);

    // Set before the content is built, so every child created below draws with this look and feel.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);

    setResizable (true, false);
    setUsingNativeTitleBar (true);
    // Starts at the full content size, which is also the largest content size applySizeLimits
    // allows.
    centreWithSize (contentWidth, contentHeight);
    applySizeLimits();

    setContentOwned (new TopLevelComponent (model, dispatcher, darkMode), true);

    setVisible (true);
    setWantsKeyboardFocus (false);

    model.addListener (*this);
    darkMode.addListener (*this);
}

MainWindow::~MainWindow()
{
    darkMode.removeListener (*this);
    model.removeListener (*this);

    // Every page goes while the model and the look and feel it draws with are still there.
    clearContentComponent();
    releaseAnalytics();

    // Cleared only while this window's look and feel is still the default, so one installed by
    // other code stays.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void MainWindow::closeButtonPressed()
{
    if (auto* application = juce::JUCEApplication::getInstance())
        application->systemRequestedQuit();
}

void MainWindow::releaseAnalytics()
{
    // Once the controller is gone, further calls return early, so the watcher hears of the release
    // at most once.
    JUCE_ASSERT_MESSAGE_THREAD

    if (analyticsController == nullptr)
        return;

    analyticsController.reset();

    if (analyticsWatcher.released != nullptr)
        analyticsWatcher.released();
}

void MainWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    applySizeLimits();

    if (analyticsController == nullptr)
        return;

    // Activation toggles the session, and a released controller stops this before any session
    // call.
    if (isActiveWindow())
        analyticsController->startSession();
    else
        analyticsController->endSession();
}

void MainWindow::moved()
{
    juce::DocumentWindow::moved();
    applySizeLimits();
}

void MainWindow::resized()
{
    juce::DocumentWindow::resized();
    applySizeLimits();
}

void MainWindow::modelColourSchemeChanged()
{
    postRebuild();
}

void MainWindow::darkModeChanged()
{
    // A fixed Light or Dark scheme draws the same whatever the desktop does, so only the System
    // scheme rebuilds.
    if (model.getColourScheme() == ColourScheme::System)
        postRebuild();
}

void MainWindow::postRebuild()
{
    // Posted so that the look and feel, which hears the same change, has its new colours first.
    juce::MessageManager::callAsync (
        [window = juce::Component::SafePointer<MainWindow> (this)]
        {
            if (window != nullptr)
                window->rebuildContent();
        });
}

void MainWindow::rebuildContent()
{
    // Replacing the owned content deletes the previous TopLevelComponent, so every page is built
    // again with the current colours.
    setContentOwned (new TopLevelComponent (model, dispatcher, darkMode), true);
}

void MainWindow::applySizeLimits()
{
    auto* peer = getPeer();
    const auto reported = peer != nullptr ? peer->getFrameSizeIfPresent() : juce::ComponentPeer::OptionalBorderSize {};
    // With no peer, or a peer that reports no frame, the frame counts as zero on every side.
    const auto frame = reported ? *reported : juce::BorderSize<int>();

    // The frame rarely changes, so the calls from moves, resizes and activation return here
    // without resetting limits or sending hints.
    if (appliedFrame == frame)
        return;

    appliedFrame = frame;

    // Example: a 30 px title bar and no side borders raise only the maximum height, by 30.
    const auto maximum = getTotalWindowSize ({ contentWidth, contentHeight }, frame);
    setResizeLimits (minimumWidth, minimumHeight, maximum.getWidth(), maximum.getHeight());

    // The size hints already went out with the frame taken off the old limits: send the new ones
    // before the window manager holds the client area below the content size.
    if (peer != nullptr)
        sendSizeHints (*peer);
}

} // namespace kalmora
