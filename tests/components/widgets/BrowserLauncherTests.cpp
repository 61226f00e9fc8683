// Links open through a launcher program that is reaped once it ends, and a launcher that cannot start a
// browser is reported in the log.
#include "widgets/BrowserLauncher.h"
#include "widgets/HyperlinkButton.h"
#include "widgets/LookAndFeel.h"

#include <testsupport/LogCapture.h>
#include <testsupport/ui/TestWindow.h>
#include <testsupport/ui/UiTest.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

/** The names of this process's children that have ended but were never waited for. */
std::vector<std::string> defunctChildren()
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator ("/proc"))
    {
        const auto name = entry.path().filename().string();
        if (name.empty() || ! std::ranges::all_of (name, [] (char c) { return c >= '0' && c <= '9'; }))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so read from its closing bracket.
        std::ifstream file (entry.path() / "stat");
        std::string line;
        std::getline (file, line);
        const auto open = line.find ('(');
        const auto close = line.rfind (')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream fields (line.substr (close + 1));
        std::string state;
        int parent = 0;
        const auto command = line.substr (open + 1, close - open - 1);
        // Not a link's: the framework asks gsettings for the desktop's theme once, when no settings
        // daemon runs, and leaves it unreaped when it answers after 200 ms (a loaded machine).
        if (command == "gsettings")
            continue;
        if (fields >> state >> parent && state == "Z" && parent == static_cast<int> (::getpid()))
            found.push_back (command);
    }
    return found;
}

/** Points PATH at one folder while it lives. */
class ScopedPath
{
public:
    explicit ScopedPath (const juce::File& folder)
    {
        if (const char* old = std::getenv ("PATH"))
            previous = old;
        ::setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedPath()
    {
        if (previous.has_value())
            ::setenv ("PATH", previous->c_str(), 1);
        else
            ::unsetenv ("PATH");
    }

private:
    std::optional<std::string> previous;
};

class BrowserLauncherTest : public testsupport::UiTest
{
protected:
    void SetUp() override { useLookAndFeel (std::make_unique<kalmora::LookAndFeel> (model)); }

    ~BrowserLauncherTest() override { folder.deleteRecursively(); }

    /** A launcher script in the test's folder that notes its argument and ends with the code. */
    std::string launcherEndingWith (int code)
    {
        const auto script = folder.getChildFile ("launcher-" + juce::String (code));
        script.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + noted().getFullPathName() + "'\nexit " +
                                    juce::String (code) + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        return script.getFullPathName().toStdString();
    }

    juce::File noted() const { return folder.getChildFile ("argument"); }

    const juce::File folder = juce::File::createTempFile ("browser-launcher");
    testsupport::LogCapture log;
};

TEST_F (BrowserLauncherTest, ALauncherIsReapedWhenItEndsAndAFailedOneIsLogged)
{
    ASSERT_TRUE (folder.createDirectory());
    const juce::URL url ("https://support.kalmora.invalid/hc/requests/new?from=app");
    struct Case
    {
        int code;
        bool logged;
    };
    for (const auto& [code, logged] : { Case { 0, false }, Case { 3, true } })
    {
        SCOPED_TRACE (code);
        log.clear();
        noted().deleteFile();
        std::optional<int> ended;

        EXPECT_TRUE (kalmora::openInBrowser (
            url, { .launcher = launcherEndingWith (code), .onEnded = [&ended] (int c) { ended = c; } }));

        ASSERT_TRUE (pumpUntil ([&] { return ended.has_value(); }, "the launcher ends"));
        EXPECT_EQ (*ended, code);
        EXPECT_EQ (noted().loadFileAsString(), url.toString (true)) << "the URL is its one argument";
        EXPECT_EQ (defunctChildren(), std::vector<std::string> {});
        EXPECT_EQ (log.linesContaining ("could not start a browser").size(), logged ? 1u : 0u);
    }
}

// A desktop without a launcher: a click on a link says so in the log, and leaves no child behind.
TEST_F (BrowserLauncherTest, AClickedLinkWithNoLauncherOnTheDesktopIsLoggedAndLeavesNoChild)
{
    ASSERT_TRUE (folder.createDirectory());
    const ScopedPath emptyPath (folder);
    testsupport::TestWindow window (200, 40);
    auto& link = window.add (std::make_unique<kalmora::HyperlinkButton>(), { 0, 0, 200, 40 });
    link.setText ("Help Centre");
    link.setUrl (juce::URL ("https://help.kalmora.invalid"));

    window.click (link);

    EXPECT_TRUE (pumpUntil ([&]
                            { return ! log.linesContaining ("Could not open https://help.kalmora.invalid").empty(); },
                            "the log to say the link could not be opened"));
    EXPECT_EQ (defunctChildren(), std::vector<std::string> {});
    EXPECT_TRUE (drainMessages());
}

} // namespace
