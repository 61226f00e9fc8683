// The emulated application as a user meets it: a child process on the test display with its own HOME,
// a Kalmora Two from the emulator plugged in at start, driven through its command channel.
#include <emulated-app/EmulatedAppProcess.h>

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::EmulatedAppProcess;

// Generous: only a hanging child reaches it.
constexpr auto replyLimit = 60s;

const std::string connectPage = "deviceDisconnectedPanel";
const std::string kalmoraTwoPage = "kalmoraTwoMainPage";

enum class Theme
{
    light,
    dark
};

std::string themeName (Theme theme)
{
    return theme == Theme::light ? "light" : "dark";
}

void PrintTo (Theme theme, std::ostream* out)
{
    *out << themeName (theme);
}

/** Starts the emulated application with a fresh HOME; the process is gone when the test ends. */
class EmulatedApplicationTest : public ::testing::TestWithParam<Theme>
{
protected:
    EmulatedApplicationTest()
        : home (std::filesystem::temp_directory_path() /
                ("kalmora-system-" + juce::Uuid().toDashedString().toStdString()))
    {
        std::filesystem::create_directories (home);
    }

    ~EmulatedApplicationTest() override
    {
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    /** The colour scheme the settings hold before the first start (the role's number in theme.xml). */
    void chooseTheme (Theme theme)
    {
        const auto folder = home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez";
        std::filesystem::create_directories (folder);
        std::ofstream (folder / "theme.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Theme colourScheme=\""
            << (theme == Theme::light ? 1 : 2) << "\"/>\r\n";
    }

    void start()
    {
        const char* display = std::getenv ("DISPLAY");
        ASSERT_NE (display, nullptr) << "the system tests need a display";
        app = std::make_unique<EmulatedAppProcess> (EmulatedAppProcess::Options {
            .executable = KALMORA_EMULATED_APP,
            .arguments = { "--bypass-analytics", "--bypass-updater" },
            .environment = { { "HOME", home.string() }, { "DISPLAY", display }, { "LANG", "en_US.UTF-8" } },
            .standardErrorFile = home / "stderr.txt",
        });
    }

    std::string request (const std::string& command)
    {
        return app->request (command, replyLimit).value_or ("(no reply to " + command + ")");
    }

    /** The window's content as the user sees it, into the build folder. */
    void snapshot (const std::string& name)
    {
        const std::filesystem::path folder = KALMORA_SCREENSHOT_FOLDER;
        std::filesystem::create_directories (folder);
        const auto file = folder / (name + ".png");
        EXPECT_EQ (request ("snapshot " + file.string()), "ok snapshot 900x680") << name;
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (juce::File (file.string())).isValid()) << file;
    }

    std::string standardError() const { return app->standardError(); }

    void quitAndExpectACleanEnd()
    {
        ASSERT_EQ (request ("quit"), "ok quit");
        EXPECT_EQ (app->waitForExit (replyLimit), std::optional<int> (0)) << standardError();

        // JUCE's leak detector and the sanitizers write their reports to standard error.
        const auto errors = standardError();
        for (const auto* report : { "Leaked objects detected", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                    "WARNING: ThreadSanitizer", "runtime error:", "JUCE Assertion failure" })
            EXPECT_EQ (errors.find (report), std::string::npos) << report << "\n" << errors;
    }

    const std::filesystem::path home;
    std::unique_ptr<EmulatedAppProcess> app;
};

TEST_P (EmulatedApplicationTest, TheKalmoraTwoIsMirroredUnpluggingAsksForItAndQuitEndsCleanly)
{
    const auto theme = themeName (GetParam());
    chooseTheme (GetParam());
    start();
    ASSERT_NE (app, nullptr);
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();

    // The emulated unit reaches the model and the page controller leaves the connect page.
    ASSERT_EQ (request ("await device Two"), "device Two") << standardError();
    ASSERT_EQ (request ("await showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage);
    EXPECT_EQ (request ("showing " + connectPage), "hidden " + connectPage);
    snapshot (theme + "-kalmora-two");

    ASSERT_EQ (request ("unplug"), "ok unplug");
    ASSERT_EQ (request ("await device none"), "device none");
    ASSERT_EQ (request ("await showing " + connectPage), "showing " + connectPage);
    EXPECT_EQ (request ("showing " + kalmoraTwoPage), "hidden " + kalmoraTwoPage);
    snapshot (theme + "-connect-your-kalmora");

    // Plugged again, it is mirrored again.
    ASSERT_EQ (request ("plug"), "ok plug");
    ASSERT_EQ (request ("await device Two"), "device Two");
    ASSERT_EQ (request ("await showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage);

    quitAndExpectACleanEnd();
}

TEST_P (EmulatedApplicationTest, QuittingBeforeTheUnitIsMirroredEndsCleanly)
{
    chooseTheme (GetParam());
    start();
    ASSERT_NE (app, nullptr);
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();

    // No waiting for anything: the unit may still be mounting when the application goes.
    quitAndExpectACleanEnd();
}

INSTANTIATE_TEST_SUITE_P (Themes, EmulatedApplicationTest, testing::Values (Theme::light, Theme::dark),
                          [] (const auto& param) { return param.param == Theme::light ? "Light" : "Dark"; });

} // namespace
