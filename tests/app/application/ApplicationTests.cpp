#include <ada/KalmoraProducts.h>
#include <application/Application.h>
#include <base-components/ThemeManager.h>
#include <feedback/UserFeedbackController.h>
#include <main-window/MainWindow.h>
#include <model/Actions.h>
#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/RecordingModelListener.h>
#include <testsupport/ScopedCommandLine.h>
#include <testsupport/ui/Snapshots.h>
#include <trelvane/SettingsDirectory.h>
#include <trelvane/analytics/CrashLog.h>
#include <updater/UpdateFramework.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <map>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using kalmora::Application;
using kalmora::InstanceLock;
using kalmora::Language;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

/** Stands in for the process-wide updater and records what the application asks of it. */
class RecordingUpdateFramework : public autoUpdate::UpdateFramework
{
public:
    void setFeedUrl (const juce::URL& feed) override
    {
        calls.push_back ("setFeedUrl " + feed.toString (true).toStdString());
    }
    void resetUpdateCycle() override { calls.push_back ("resetUpdateCycle"); }
    void checkForUpdatesInBackground() override { calls.push_back ("checkForUpdatesInBackground"); }
    void checkForUpdates() override { calls.push_back ("checkForUpdates"); }
    bool automaticallyChecksForUpdates() const override { return true; }
    void setAutomaticallyChecksForUpdates (bool) override { calls.push_back ("setAutomaticallyChecksForUpdates"); }
    void bringWindowsToFront() override { calls.push_back ("bringWindowsToFront"); }

    std::vector<std::string> calls;
};

/** Sets environment variables for its lifetime and puts back what was there. */
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment (std::map<std::string, std::optional<std::string>> values)
    {
        for (const auto& [name, value] : values)
        {
            const auto* before = std::getenv (name.c_str());
            previous[name] = before != nullptr ? std::optional<std::string> (before) : std::nullopt;
            set (name, value);
        }
    }

    ~ScopedEnvironment()
    {
        for (const auto& [name, value] : previous)
            set (name, value);
    }

private:
    static void set (const std::string& name, const std::optional<std::string>& value)
    {
        if (value.has_value())
            ::setenv (name.c_str(), value->c_str(), 1);
        else
            ::unsetenv (name.c_str());
    }

    std::map<std::string, std::optional<std::string>> previous;
};

/** Another process of this user that holds the application's single-instance lock, as a running
    instance does, until this goes. */
class RunningInstanceLock
{
public:
    RunningInstanceLock()
    {
        int ready[2];
        EXPECT_EQ (::pipe (ready), 0);
        EXPECT_EQ (::pipe (release), 0);

        const auto path = InstanceLock::lockFileIn (InstanceLock::findFolder()).getFullPathName().toStdString();
        child = ::fork();

        if (child == 0)
        {
            // Only async-signal-safe calls in the child of a threaded process. Its copy of the
            // release pipe's writing end goes, so the parent's close ends the wait.
            ::close (release[1]);
            ::close (ready[0]);
            const auto file = ::open (path.c_str(), O_RDWR | O_CREAT, 0600);
            const char held = (file >= 0 && ::flock (file, LOCK_EX | LOCK_NB) == 0) ? 1 : 0;
            [[maybe_unused]] const auto written = ::write (ready[1], &held, 1);
            char ignored;
            [[maybe_unused]] const auto read = ::read (release[0], &ignored, 1);
            ::_exit (0);
        }

        ::close (ready[1]);
        ::close (release[0]);
        char held = 0;
        EXPECT_EQ (::read (ready[0], &held, 1), 1);
        ::close (ready[0]);
        isHeld = held == 1;
    }

    ~RunningInstanceLock()
    {
        ::close (release[1]);
        ::waitpid (child, nullptr, 0);
    }

    /** False when another process already held it: the application is a second instance then too. */
    bool isHeld = false;

private:
    int release[2] {};
    pid_t child = -1;
};

/** A run of the real application object in the test's HOME with a clean settings folder, an English
    system and a recording updater; no desktop notification command is found. */
class ApplicationRun : public ::testing::Test
{
protected:
    ApplicationRun()
    {
        settings.deleteRecursively();
        juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    }

    ~ApplicationRun() override
    {
        application.reset();
        autoUpdate::installUpdateFramework (previousFramework);
        juce::JUCEApplicationBase::createInstance = nullptr;
        settings.deleteRecursively();
    }

    /** What the framework's main does before its message loop: make the object, then initialise it
        with the arguments of the command line. The single-instance check is left out: the lock is
        the whole machine's, and an application started elsewhere would hold it. */
    bool start (std::vector<std::string> arguments)
    {
        commandLine.emplace (std::move (arguments));
        application.reset (dynamic_cast<Application*> (juce_CreateApplication()));

        if (application == nullptr)
            return false;

        application->initialise (application->getCommandLineParameters());
        return true;
    }

    /** What the framework does after its message loop ends. */
    void stop()
    {
        application->shutdown();
        application.reset();
    }

    static Language languageOf (Application& app) { return app.getModel().getLanguage(); }

    ScopedEnvironment environment { std::map<std::string, std::optional<std::string>> {
        { "LANG", "en_US.UTF-8" },
        { "LC_ALL", std::nullopt },
        { "LC_MESSAGES", std::nullopt },
        { "PATH", "/nonexistent-folder" } } };
    const juce::File settings = trelvane::getUserSettingsDirectory();
    RecordingUpdateFramework updates;
    autoUpdate::UpdateFramework* const previousFramework = autoUpdate::installUpdateFramework (&updates);
    std::optional<testsupport::ScopedCommandLine> commandLine;
    std::unique_ptr<Application> application;
};

TEST_F (ApplicationRun, NamesItselfAndKeepsItsOwnInstanceLock)
{
    application = std::make_unique<Application>();

    EXPECT_EQ (application->getApplicationName(), "Kalmora Zez");
    EXPECT_EQ (application->getApplicationVersion(), "1.6.0");
    // The framework's lock would be one file for the whole machine.
    EXPECT_TRUE (application->moreThanOneInstanceAllowed());
    EXPECT_EQ (Application::getInstance(), application.get());
}

TEST_F (ApplicationRun, ASecondStartOfTheSameUserEndsBeforeInitialisingAndAFirstOneRuns)
{
    const testsupport::LogCapture log;
    {
        // The running instance: its lock on the same file, as another process of this user holds it.
        const InstanceLock running (InstanceLock::lockFileIn (InstanceLock::findFolder()));
        ASSERT_EQ (running.getState(), InstanceLock::State::held);

        commandLine.emplace (std::vector<std::string> { "--bypass-updater", "--bypass-analytics" });
        application.reset (dynamic_cast<Application*> (juce_CreateApplication()));
        ASSERT_NE (application, nullptr);
        EXPECT_FALSE (application->initialiseApp());
        EXPECT_EQ (application->getMainWindow(), nullptr);
        EXPECT_THAT (log.linesContaining ("Another instance is running - quitting..."), SizeIs (1));
        stop();
    }

    commandLine.emplace (std::vector<std::string> { "--bypass-updater", "--bypass-analytics" });
    application.reset (dynamic_cast<Application*> (juce_CreateApplication()));
    ASSERT_NE (application, nullptr);
    EXPECT_TRUE (application->initialiseApp());
    EXPECT_NE (application->getMainWindow(), nullptr);
    // Held while it runs.
    EXPECT_EQ (InstanceLock (InstanceLock::lockFileIn (InstanceLock::findFolder())).getState(),
               InstanceLock::State::heldElsewhere);
    stop();
}

TEST_F (ApplicationRun, ConstructionBuildsTheServicesAndLeavesEveryOwnedSlotEmpty)
{
    ASSERT_TRUE (settings.createDirectory());
    ASSERT_TRUE (kalmora::getUserThemeSettingsFile().replaceWithText ("<Theme colourScheme=\"2\"/>"));

    const testsupport::LogCapture log;
    application = std::make_unique<Application>();
    auto model = application->getModel();

    // The theme manager read theme.xml into the model; the enhance autosave made its folder.
    EXPECT_EQ (model.getColourScheme(), kalmora::ColourScheme::Dark);
    EXPECT_TRUE (settings.getChildFile ("Enhance").isDirectory());

    // The push notifier listens already.
    model.addDevice ({});
    model.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId));
    model.startAutoGain (kalmora::PreampRole::guest);
    model.stopAutoGain (kalmora::PreampRole::guest, kalmora::AutoGainExitStatus::failure);
    EXPECT_THAT (
        log.linesContaining ("Notification: "),
        ElementsAre (
            "Notification: Auto Gain failed for Guest! Ensure the Guest microphone is connected and try again."));

    // Nothing of initialise yet: no translation, no feedback decision, no window, no updater.
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    EXPECT_FALSE (kalmora::getUserFeedbackSettingsFile().exists());
    EXPECT_EQ (application->getMainWindow(), nullptr);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
    EXPECT_EQ (application->getUpdater(), nullptr);
    EXPECT_THAT (updates.calls, IsEmpty());
}

TEST_F (ApplicationRun, InitialiseFillsTheSlotsAndShutdownReleasesAllButCommandLineAndLocalisation)
{
    ASSERT_TRUE (start ({ "--locale=de-DE" }));
    auto model = application->getModel();

    // The localisation existed when the language was chosen: the translation is installed.
    EXPECT_EQ (model.getLanguage(), Language::german);
    EXPECT_NE (juce::LocalisedStrings::getCurrentMappings(), nullptr);

    // The feedback controller decided: a first start writes the dismissal and asks nothing.
    const auto feedbackFile = kalmora::getUserFeedbackSettingsFile();
    EXPECT_TRUE (feedbackFile.existsAsFile());
    EXPECT_FALSE (model.getUserFeedbackIsOverdue());

    // The window is up with the application's name.
    auto* window = application->getMainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isOnDesktop() && window->isVisible());
    EXPECT_EQ (window->getName(), "Kalmora Zez");
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 1);

    // The updater was made and started a background check.
    EXPECT_NE (application->getUpdater(), nullptr);
    EXPECT_THAT (updates.calls, ElementsAre (::testing::StartsWith ("setFeedUrl "), "resetUpdateCycle",
                                             "checkForUpdatesInBackground"));

    // The device mediation has the model: a device plugged in now reaches it.
    application->getAdaMediator().connectVirtualDevice ({ ada::kalmoraTwoProductId, {} });
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return model.hasDevice(); }, "the Kalmora Two mirrored"));

    // The feedback controller hears the dispatcher until shutdown.
    auto dispatcher = application->getActionDispatcher();
    model.setUserFeedbackIsOverdue (true);
    dispatcher.notifyListenersSync (kalmora::actions::DismissFeedback());
    EXPECT_FALSE (model.getUserFeedbackIsOverdue());

    application->shutdown();

    EXPECT_EQ (application->getMainWindow(), nullptr);
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
    EXPECT_EQ (application->getUpdater(), nullptr);

    const auto fileBefore = feedbackFile.loadFileAsString();
    model.setUserFeedbackIsOverdue (true);
    dispatcher.notifyListenersSync (kalmora::actions::DismissFeedback());
    EXPECT_TRUE (model.getUserFeedbackIsOverdue());
    EXPECT_EQ (feedbackFile.loadFileAsString(), fileBefore);

    // The localisation stays until the application object goes.
    EXPECT_NE (juce::LocalisedStrings::getCurrentMappings(), nullptr);
    application.reset();
    EXPECT_EQ (juce::LocalisedStrings::getCurrentMappings(), nullptr);
}

TEST_F (ApplicationRun, TheLanguageComesFromTheCommandLineThenTheSystemThenIsEnglish)
{
    struct Case
    {
        const char* lang;
        std::vector<std::string> arguments;
        Language language;
    };

    const Case cases[] {
        { "de_DE.UTF-8", {}, Language::german },
        { "de_DE.UTF-8", { "--locale=en-GB" }, Language::german },
        { "de_DE.UTF-8", { "--locale=pt" }, Language::german },
        { "en_US.UTF-8", { "--locale=de-DE" }, Language::german },
        { "en_US.UTF-8", { "--locale=pt-BR", "--locale=fr-FR" }, Language::brazilianPortuguese },
        { "pt_PT.UTF-8", {}, Language::portuguese },
        { "ru_RU.UTF-8", {}, Language::english },
        { "ru_RU.UTF-8", { "--locale=ko-KR" }, Language::korean },
        { "C", {}, Language::english },
    };

    for (const auto& c : cases)
    {
        const ScopedEnvironment lang (std::map<std::string, std::optional<std::string>> { { "LANG", c.lang } });
        auto arguments = c.arguments;
        arguments.push_back ("--bypass-updater");

        ASSERT_TRUE (start (arguments));
        EXPECT_EQ (languageOf (*application), c.language)
            << c.lang << " " << juce::StringArray (application->getCommandLineParameterArray()).joinIntoString (" ");
        stop();
    }
}

TEST_F (ApplicationRun, OnlyTheExactBypassOptionLeavesTheUpdaterOut)
{
    struct Case
    {
        std::vector<std::string> arguments;
        bool updates;
    };

    const Case cases[] {
        { { "--bypass-updater" }, false },
        { { "--locale=de-DE", "--bypass-updater" }, false },
        { {}, true },
        { { "--Bypass-Updater" }, true },
        { { "--bypass-updater=1" }, true },
        { { "bypass-updater" }, true },
    };

    for (const auto& c : cases)
    {
        updates.calls.clear();
        ASSERT_TRUE (start (c.arguments));

        EXPECT_EQ (application->getUpdater() != nullptr, c.updates) << ::testing::PrintToString (c.arguments);
        EXPECT_EQ (! updates.calls.empty(), c.updates) << ::testing::PrintToString (c.arguments);
        stop();
    }
}

TEST_F (ApplicationRun, RequestFeedbackOnTheCommandLineMakesItDueAtThisStart)
{
    ASSERT_TRUE (start ({ "--bypass-updater", "--request-feedback" }));
    EXPECT_TRUE (application->getModel().getUserFeedbackIsOverdue());
}

TEST_F (ApplicationRun, TheCrashHandlerWritesTheCrashLogForTheSignal)
{
    ASSERT_TRUE (start ({ "--bypass-updater" }));
    const auto crashLog = trelvane::analytics::getCrashLogFile();
    ASSERT_FALSE (crashLog.exists());
    // The analytics controller makes its folder; the handler itself creates nothing.
    ASSERT_TRUE (crashLog.getParentDirectory().createDirectory());

    Application::handleCrash (reinterpret_cast<void*> (static_cast<juce::pointer_sized_int> (SIGSEGV)));

    ASSERT_TRUE (crashLog.existsAsFile());
    EXPECT_TRUE (crashLog.loadFileAsString().contains (
        trelvane::parseCrashHandlerData (reinterpret_cast<void*> (static_cast<juce::pointer_sized_int> (SIGSEGV)))));
}

TEST_F (ApplicationRun, StartsWithTheWindowInTheUsersTheme)
{
    for (const auto role : { kalmora::ColourScheme::Light, kalmora::ColourScheme::Dark })
    {
        ASSERT_TRUE (settings.createDirectory());
        ASSERT_TRUE (kalmora::getUserThemeSettingsFile().replaceWithText ("<Theme colourScheme=\"" +
                                                                          juce::String (role) + "\"/>"));
        ASSERT_TRUE (start ({ "--bypass-updater", "--bypass-analytics" }));

        auto* window = application->getMainWindow();
        ASSERT_NE (window, nullptr);
        auto* content = window->getContentComponent();
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->getLocalBounds(), juce::Rectangle<int> (900, 680));

        const auto image = testsupport::snapshotOf (*content);
        testsupport::writePng (image, testsupport::getSnapshotFolder(),
                               "application-start-" + kalmora::ColourScheme::getName (role));

        // A dark theme paints a darker page than a light one, read in the page's empty corner.
        const auto brightness = image.getPixelAt (450, 670).getBrightness();
        EXPECT_EQ (brightness > 0.5f, role == kalmora::ColourScheme::Light) << brightness;
        stop();
    }
}

TEST_F (ApplicationRun, ASecondInstanceBuildsItsMembersThenQuitsWithoutInitialising)
{
    const RunningInstanceLock runningInstance;
    commandLine.emplace (std::vector<std::string> { "--request-feedback" });
    application.reset (dynamic_cast<Application*> (juce_CreateApplication()));
    auto& framework = static_cast<juce::JUCEApplicationBase&> (*application);

    EXPECT_TRUE (settings.getChildFile ("Enhance").isDirectory());
    EXPECT_FALSE (framework.initialiseApp());

    EXPECT_FALSE (kalmora::getUserFeedbackSettingsFile().exists());
    EXPECT_FALSE (application->getModel().getUserFeedbackIsOverdue());
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0);
    EXPECT_THAT (updates.calls, IsEmpty());

    framework.shutdownApp();
    application.reset();
}

} // namespace
