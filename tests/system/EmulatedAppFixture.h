#pragma once

// A fixture that starts the emulated application in a HOME of its own and speaks its command channel;
// shared by the system tests that work the window as a user would.
#include "Limits.h"

#include <emulated-app/EmulatedAppProcess.h>

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kalmora::system_tests
{

/** The emulated application with its own HOME, the consent and the updater out of the way. A test
    prepares HOME if it needs to, then calls start(). The process is gone, and HOME with it, when the
    test ends. Used on the test's thread only. */
class EmulatedAppTest : public ::testing::Test
{
protected:
    EmulatedAppTest()
        : home (std::filesystem::temp_directory_path() /
                ("kalmora-system-" + juce::Uuid().toDashedString().toStdString()))
    {
        std::filesystem::create_directories (home);
    }

    ~EmulatedAppTest() override
    {
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    /** Starts the application with these arguments on top of the bypasses and waits for its first
        paint and for the device ("device Two" or "device One"). */
    void start (const std::vector<std::string>& extraArguments, const std::string& device)
    {
        const char* display = std::getenv ("DISPLAY");
        ASSERT_NE (display, nullptr) << "the system tests need a display";
        std::vector<std::string> arguments { "--bypass-updater", "--bypass-analytics",
                                             awaitLimitArgument (awaitLimit) };
        arguments.insert (arguments.end(), extraArguments.begin(), extraArguments.end());
        app = std::make_unique<kalmora::emulated::EmulatedAppProcess> (kalmora::emulated::EmulatedAppProcess::Options {
            .executable = KALMORA_EMULATED_APP,
            .arguments = arguments,
            .environment = { { "HOME", home.string() }, { "XDG_RUNTIME_DIR", home.string() }, { "DISPLAY", display },
                             { "LANG", "en_US.UTF-8" } },
            .standardErrorFile = home / "stderr.txt",
        });
        ASSERT_EQ (app->nextReply (replyLimit), "ready") << standardError();
        ASSERT_EQ (app->nextReply (replyLimit), "painted") << standardError();
        ASSERT_EQ (await (device), device) << standardError();
    }

    /** Where the emulated build keeps its settings under this HOME: beside the product's own folder. */
    std::filesystem::path settingsFolder() const
    {
        return home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez Emulated";
    }

    /** The colour scheme the settings hold before the first start: Light, or else Dark. */
    void chooseTheme (bool dark)
    {
        std::filesystem::create_directories (settingsFolder());
        juce::File (juce::String ((settingsFolder() / "theme.xml").string()))
            .replaceWithText (
                juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Theme colourScheme=\"") +
                (dark ? "2" : "1") + "\"/>\r\n");
    }

    void TearDown() override
    {
        if (app == nullptr)
            return;
        ASSERT_EQ (request ("quit"), "ok quit");
        EXPECT_EQ (app->waitForExit (replyLimit), std::optional<int> (0)) << standardError();
        const auto errors = standardError();
        // JUCE's leak detector and the sanitizers write their reports to standard error.
        for (const auto* report : { "Leaked objects detected", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                    "WARNING: ThreadSanitizer", "runtime error:", "JUCE Assertion failure" })
            EXPECT_EQ (errors.find (report), std::string::npos) << report << "\n" << errors;
    }

    std::string request (const std::string& command)
    {
        if (app == nullptr)
            return "(not started)";
        return app->request (command, replyLimit).value_or ("(no reply to " + command + ")");
    }

    /** Waits for the answer the query would give; the reply is the answer, or what went wrong. */
    std::string await (const std::string& answer) { return request ("await " + answer); }

    /** Sends the command and expects it done: "ok <command>". */
    void act (const std::string& command) { ASSERT_EQ (request (command), "ok " + command) << standardError(); }

    /** Opens the drop-down at the path and picks the item. The framework closes an open menu as soon
        as no window of the process holds the focus, which a focus event the window system delivers
        late can cause between the menu's opening and the pick: then the menu is opened again. */
    void pickFromMenu (const std::string& path, const std::string& item)
    {
        constexpr int tries = 5;
        std::string reply;

        for (int attempt = 0; attempt < tries; ++attempt)
        {
            act ("open " + path);
            ASSERT_EQ (await ("menu open"), "menu open");
            reply = request ("pick " + item);
            if (reply != "error pick: no open menu item " + item || request ("menu") != "menu none")
                break;
        }

        ASSERT_EQ (reply, "ok pick " + item) << standardError();
    }

    /** How many writes the unit has taken from the application. */
    int unitWrites()
    {
        const auto reply = request ("unit writes");
        return juce::String (reply).fromLastOccurrenceOf (" ", false, false).getIntValue();
    }

    static std::filesystem::path screenshotFolder()
    {
        const std::filesystem::path folder = KALMORA_SCREENSHOT_FOLDER;
        std::filesystem::create_directories (folder);
        return folder;
    }

    /** The window's content into the screenshot folder as <name>.png. */
    void snapshot (const std::string& name)
    {
        const auto reply = request ("snapshot " + (screenshotFolder() / (name + ".png")).string());
        EXPECT_TRUE (reply.starts_with ("ok snapshot ")) << name << ": " << reply;
    }

    /** The component at the path painted into the screenshot folder as <name>.png, read back. */
    juce::Image snapshotOf (const std::string& path, const std::string& name)
    {
        const auto file = screenshotFolder() / (name + ".png");
        const auto reply = request ("snapshot-of " + path + " " + file.string());
        EXPECT_TRUE (reply.starts_with ("ok snapshot ")) << path << ": " << reply;
        return juce::ImageFileFormat::loadFrom (juce::File (juce::String (file.string())));
    }

    std::string standardError() const { return app != nullptr ? app->standardError() : std::string(); }

    const std::filesystem::path home;
    std::unique_ptr<kalmora::emulated::EmulatedAppProcess> app;
};

} // namespace kalmora::system_tests
