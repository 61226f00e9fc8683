// The desktop's dark mode, switched for real: an XSETTINGS daemon on the test display announces the theme
// name, and JUCE hears it change. Its own binary: the daemon must own the settings selection before JUCE
// first opens the display.

#include "base-components/DarkModeSource.h"
#include "widgets/LookAndFeel.h"

#include <model/Model.h>

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

/** xsettingsd serving the settings of a config file; stopped with the object. */
class SettingsDaemon
{
public:
    explicit SettingsDaemon (const juce::File& config)
    {
        int errorPipe[2];
        if (::pipe (errorPipe) != 0)
            throw std::runtime_error ("no pipe for xsettingsd");

        pid = ::fork();
        if (pid == 0)
        {
            ::dup2 (errorPipe[1], STDERR_FILENO);
            ::close (errorPipe[0]);
            ::execl ("/usr/bin/xsettingsd", "xsettingsd", "-c", config.getFullPathName().toRawUTF8(), nullptr);
            ::_exit (127);
        }

        ::close (errorPipe[1]);
        output = ::fdopen (errorPipe[0], "r");
    }

    ~SettingsDaemon()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGTERM);
            ::waitpid (pid, nullptr, 0);
        }

        if (output != nullptr)
            ::fclose (output);
    }

    /** Reads the daemon's log until it says it took the settings selection; false if it ended first. */
    bool waitUntilItOwnsTheSettings()
    {
        char line[512];
        while (::fgets (line, sizeof (line), output) != nullptr)
            if (std::string (line).find ("Took ownership of selection") != std::string::npos)
                return true;

        return false;
    }

    /** Waits until the daemon catches the reload signal, which ends it until then; it says nothing when
        it starts to. False if that does not happen within ten seconds. */
    bool waitUntilItCatchesReloads() const
    {
        const auto status = "/proc/" + std::to_string (pid) + "/status";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            std::ifstream file (status);
            for (std::string line; std::getline (file, line);)
                if (line.starts_with ("SigCgt:") && (std::stoull (line.substr (7), nullptr, 16) & (1ull << (SIGHUP - 1))) != 0)
                    return true;
            std::this_thread::yield();
        }
        return false;
    }

    void reload() { ::kill (pid, SIGHUP); }

private:
    pid_t pid = -1;
    FILE* output = nullptr;
};

struct Recorder : public kalmora::DarkModeSource::Listener
{
    void darkModeChanged() override { ++changes; }
    int changes = 0;
};

bool runMessageLoopUntil (const std::function<bool()>& condition)
{
    for (int slice = 0; slice < 2000 && ! condition(); ++slice)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    return condition();
}

TEST (DesktopDarkMode, ASwitchOfTheDesktopThemeReachesTheLookAndFeelWhileItFollowsTheSystem)
{
    const auto* display = std::getenv ("DISPLAY");
    const auto daemonInstalled = juce::File ("/usr/bin/xsettingsd").existsAsFile();
    if (display == nullptr || *display == '\0' || ! daemonInstalled)
    {
        if (std::getenv ("CI") != nullptr)
            FAIL() << "needs a display and /usr/bin/xsettingsd";
        GTEST_SKIP() << "needs a display and /usr/bin/xsettingsd";
    }

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kalmora-dark-mode-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    const auto config = folder.getChildFile ("xsettingsd.conf");
    ASSERT_TRUE (config.replaceWithText ("Net/ThemeName \"Adwaita\"\n"));

    {
        SettingsDaemon daemon (config);
        ASSERT_TRUE (daemon.waitUntilItOwnsTheSettings());
        ASSERT_TRUE (daemon.waitUntilItCatchesReloads());

        const juce::ScopedJuceInitialiser_GUI juce;
        {
            kalmora::DesktopDarkModeSource desktop;
            EXPECT_FALSE (desktop.isDarkModeActive());

            kalmora::Model model;
            kalmora::LookAndFeel lookAndFeel (model, desktop);
            const auto lightBackground = lookAndFeel.findColour (0);
            Recorder recorder;
            desktop.addListener (recorder);

            ASSERT_TRUE (config.replaceWithText ("Net/ThemeName \"Adwaita-dark\"\n"));
            daemon.reload();

            EXPECT_TRUE (runMessageLoopUntil ([&] { return recorder.changes == 1; }))
                << "the desktop's switch to a dark theme was not heard";
            EXPECT_TRUE (desktop.isDarkModeActive());
            EXPECT_EQ (lookAndFeel.findColour (0).getARGB(),
                       kalmora::ColourScheme::fromRole (kalmora::ColourScheme::Dark, true).getColour (0));
            EXPECT_NE (lookAndFeel.findColour (0), lightBackground);

            desktop.removeListener (recorder);
        }
    }

    folder.deleteRecursively();
}

} // namespace
