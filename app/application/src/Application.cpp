#include "application/Application.h"
#include <utils/WindowManagerAtoms.h>

#include <BinaryData.h>
#include <main-window/MainWindow.h>
#include <trelvane/CommandLine.h>
#include <trelvane/Project.h>
#include <trelvane/analytics/CrashLog.h>
#include <utils/Log.h>

namespace kalmora
{

std::unique_ptr<autoUpdate::AutoUpdater> createAutoUpdater()
{
    return std::make_unique<autoUpdate::AutoUpdater> (
        autoUpdate::AutoUpdater::Settings { std::string (autoUpdate::defaultFeedAddress), BinaryData::dsa_pub_pem });
}

Application::Application()
    : installerMutex ("KalmoraZez 5C3A9E71-2B84-4F0D-9A6E-D17B0C4F8E25")
    , pushNotifier (model)
    , enhanceAutoSave (model)
    , themeManager (model)
{
}

// Reverse declaration order: the owned slots (most already empty after shutdown), then the services.
Application::~Application() = default;

const juce::String Application::getApplicationName()
{
    return trelvane::getProjectName();
}

const juce::String Application::getApplicationVersion()
{
    return trelvane::getProjectVersion();
}

bool Application::moreThanOneInstanceAllowed()
{
    return true;
}

bool Application::initialiseApp()
{
    instanceLock = std::make_unique<InstanceLock> (InstanceLock::lockFileIn (InstanceLock::findFolder()));

    switch (instanceLock->getState())
    {
        case InstanceLock::State::held:
            break;

        case InstanceLock::State::heldElsewhere:
            juce::Logger::writeToLog ("Another instance is running - quitting...");
            return false;

        case InstanceLock::State::unavailable:
            // Better to run unguarded than not at all (a read-only home, say).
            utils::log::warning ("Single-instance check skipped: " + instanceLock->getError().toStdString());
            break;
    }

    // The framework's own application class adds nothing to this on Linux.
    return juce::JUCEApplicationBase::initialiseApp();
}

void Application::initialise (const juce::String& commandLineText)
{
    // Before anything opens the display (the crash log's screen metrics come first).
    utils::nameWindowManagerAtoms();

    // Everything the crash log needs is worked out now, so the handler itself needs no allocator.
    trelvane::analytics::prepareCrashLog();
    juce::SystemStats::setApplicationCrashHandler (handleCrash);

    // Logout, shutdown, a closed terminal and Ctrl-C quit as the close button does.
    quitSignals = std::make_unique<QuitSignals> ([this] { systemRequestedQuit(); });

    // The desktop opens the framework's display, with its own handler for the loss, which this one
    // replaces before any window exists: without a display only the analytics can still be saved.
    juce::Desktop::getInstance();
    displayLoss = std::make_unique<DisplayLoss> (
        [this]
        {
            if (windowWithAnalytics != nullptr)
                windowWithAnalytics->releaseAnalytics();
        });

    adaMediator.setModel (model);

    commandLine = std::make_unique<CommandLine> (getApplicationName(), commandLineText);
    localisation = std::make_unique<Localisation> (model);

    // The framework on Linux names the system language rather than giving its code, so the
    // localisation library reads the locale itself.
    const auto language = commandLine->findLanguage().or_else (&Localisation::findSystemLanguage);
    model.setLanguage (language.value_or (Language::english));

    feedbackController = std::make_unique<UserFeedbackController> (model, actionDispatcher);

    // The display may be lost while the window is still being shown, or while its slot is already empty
    // at the shut-down and its destructor has not reached its analytics: the loss reaches them through
    // the window for as long as they exist.
    mainWindow = std::make_unique<MainWindow> (
        getApplicationName(), model, actionDispatcher,
        MainWindow::AnalyticsWatcher { .made = [this] (MainWindow& window) { windowWithAnalytics = &window; },
                                       .released = [this] { windowWithAnalytics = nullptr; } });

    testCentre = std::make_unique<TestCentre> (adaMediator);

    initialiseUpdater();
}

void Application::shutdown()
{
    feedbackController.reset();
    mainWindow.reset();
    updater.reset();
    testCentre.reset();
    virtualDeviceConnector.reset();
}

void Application::systemRequestedQuit()
{
    // Quit signals from now on join this quit, unless it hangs.
    if (quitSignals != nullptr)
        quitSignals->quitBegins();

    juce::JUCEApplicationBase::quit();
}

void Application::handleCrash (void* signalNumber)
{
    trelvane::analytics::writeCrashLog (signalNumber);
}

void Application::initialiseUpdater()
{
    if (trelvane::commandLineHasArgument ("--bypass-updater"))
        return;

    updater = createAutoUpdater();
    updater->checkForUpdatesInBackground();
}

Application* Application::getInstance() noexcept
{
    return dynamic_cast<Application*> (juce::JUCEApplicationBase::getInstance());
}

} // namespace kalmora

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new kalmora::Application();
}
