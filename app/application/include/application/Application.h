#pragma once

#include "application/CommandLine.h"
#include "application/InstanceLock.h"
#include "application/QuitRequests.h"

#include <automation/TestCentre.h>

#include <base-components/ThemeManager.h>
#include <device/mediation/AdaMediator.h>
#include <device/mediation/VirtualDeviceConnector.h>
#include <enhance/mediation/EnhancePresetAutoSave.h>
#include <feedback/PushNotifier.h>
#include <feedback/UserFeedbackController.h>
#include <localisation/Localisation.h>
#include <model/Model.h>
#include <trelvane/ActionDispatcher.h>
#include <updater/AutoUpdater.h>
#include <utils/ApplicationInstallerMutex.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace kalmora
{

class MainWindow;

/** The updater of the release feed, keyed with the embedded update key. */
std::unique_ptr<autoUpdate::AutoUpdater> createAutoUpdater();

/** The application object: owns every long-lived object of the program, builds them in a fixed order
    and releases them in the reverse one. The framework makes it (juce_CreateApplication) before the
    message loop runs, calls it on the message thread and deletes it after shutdown.

    An embedding program's main sets juce::JUCEApplicationBase::createInstance to
    &juce_CreateApplication and returns juce::JUCEApplicationBase::main (argc, argv). */
class Application : public juce::JUCEApplication
{
public:
    /** Members 1 to 7; the owned slots stay empty until initialise. */
    Application();
    ~Application() override;

    Application (const Application&) = delete;
    Application& operator= (const Application&) = delete;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** True: the framework's own lock is one file for the whole machine, so the application keeps a lock
        per user instead (initialiseApp). */
    bool moreThanOneInstanceAllowed() override;

    /** The command-line text is what the framework hands over: the arguments after the program. */
    void initialise (const juce::String& commandLineText) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** A second start by the same user ends here, before initialise; then the framework calls shutdown
        and deletes the application object. */
    bool initialiseApp() override;

    /** The crash handler: writes the analytics crash log for the signal and returns; the framework
        then ends the process. Runs inside the signal handler. */
    static void handleCrash (void* signalNumber);

    /** Creates the updater and starts a background check, unless "--bypass-updater" is an argument. */
    void initialiseUpdater();

    /** The running application object, or null when none runs (or it is not ours). */
    static Application* getInstance() noexcept;

    /** A copy of the application's state model (copies share one tree). */
    Model getModel() const { return model; }
    AdaMediator& getAdaMediator() noexcept { return adaMediator; }

    /** A copy of the application's action dispatcher (copies share its listeners). */
    trelvane::AsyncActionDispatcher getActionDispatcher() const { return actionDispatcher; }

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    const autoUpdate::AutoUpdater* getUpdater() const noexcept { return updater.get(); }
    const TestCentre* getTestCentre() const noexcept { return testCentre.get(); }

private:
    utils::ApplicationInstallerMutex installerMutex;
    Model model;
    AdaMediator adaMediator;
    PushNotifier pushNotifier;
    enhance::EnhancePresetAutoSave enhanceAutoSave;
    trelvane::AsyncActionDispatcher actionDispatcher;
    ThemeManager themeManager;

    // Released last of the owned objects: a signal or the display's loss during the shut-down still
    // finds them.
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<DisplayLoss> displayLoss;
    std::unique_ptr<InstanceLock> instanceLock;
    std::unique_ptr<CommandLine> commandLine;
    std::unique_ptr<Localisation> localisation;
    std::unique_ptr<UserFeedbackController> feedbackController;
    std::unique_ptr<MainWindow> mainWindow;
    // The main window from its analytics controller's making until it has gone, through the window's
    // own construction and destruction too: what the display's loss saves.
    MainWindow* windowWithAnalytics = nullptr;
    std::unique_ptr<autoUpdate::AutoUpdater> updater;
    // Made on every start, after the main window; it reaches a driver only with a port on the command line.
    std::unique_ptr<TestCentre> testCentre;
    // Never filled: the keyboard shortcut that plugs virtual devices in stays out of the product.
    std::unique_ptr<VirtualDeviceConnector> virtualDeviceConnector;
};

} // namespace kalmora

/** The framework's application factory: a new kalmora::Application. */
juce::JUCEApplicationBase* juce_CreateApplication();
