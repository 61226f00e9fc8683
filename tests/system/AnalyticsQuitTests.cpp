// Quitting the emulated application while the analytics service's name is being looked up and the
// name server never answers: the window closes and the process ends anyway, and what was queued stays
// in events.json. The silent name server is a preloaded getaddrinfo (testing/held-lookup) that holds
// that one name for ever, so no privileges are needed.
#include "Limits.h"

#include <emulated-app/EmulatedAppProcess.h>
#include <emulated-app/HeldServiceLookup.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::EmulatedAppProcess;
using kalmora::system_tests::replyLimit;

using kalmora::emulated::HeldServiceLookup;
const std::string welcome = "Welcome to Kalmora Zez";
const std::string shareButton = "Share anonymous usage data";
const std::string kalmoraTwoPage = "kalmoraTwoMainPage";

class AnalyticsQuit : public ::testing::Test
{
protected:
    AnalyticsQuit()
        : home (std::filesystem::temp_directory_path() /
                ("kalmora-system-" + juce::Uuid().toDashedString().toStdString()))
    {
        std::filesystem::create_directories (home);
    }

    ~AnalyticsQuit() override
    {
        app.reset();
        held.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    std::filesystem::path settingsFolder() const
    {
        return home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez Emulated";
    }

    /** Starts the application with the service's name held, the consent still to be asked. */
    void start()
    {
        const char* display = std::getenv ("DISPLAY");
        ASSERT_NE (display, nullptr) << "the system tests need a display";

        ASSERT_NO_THROW (held = std::make_unique<HeldServiceLookup> (home, KALMORA_HELD_LOOKUP));

        app = std::make_unique<EmulatedAppProcess> (EmulatedAppProcess::Options {
            .executable = KALMORA_EMULATED_APP,
            .arguments = { "--bypass-updater",
                           kalmora::system_tests::awaitLimitArgument (kalmora::system_tests::awaitLimit) },
            .environment = held->environment (home, display),
            .standardErrorFile = home / "stderr.txt",
            .workingDirectory = home,
        });
    }

    std::string request (const std::string& command)
    {
        return app->request (command, replyLimit).value_or ("(no reply to " + command + ")");
    }

    const std::filesystem::path home;
    std::unique_ptr<HeldServiceLookup> held;
    std::unique_ptr<EmulatedAppProcess> app;
};

// The lookup never comes back, so a process that ends at all has not waited for it.
TEST_F (AnalyticsQuit, theWindowClosesWhileTheServicesNameIsStillBeingLookedUp)
{
    start();
    ASSERT_EQ (app->nextReply (replyLimit), "ready") << app->standardError();
    ASSERT_EQ (app->nextReply (replyLimit), "painted") << app->standardError();
    ASSERT_EQ (request ("await label " + welcome), "label " + welcome) << app->standardError();
    ASSERT_EQ (request ("click " + shareButton), "ok click " + shareButton);
    ASSERT_EQ (request ("await showing " + kalmoraTwoPage), "showing " + kalmoraTwoPage) << app->standardError();

    // The granted consent lets the first batch go: its lookup is held now.
    ASSERT_EQ (held->awaitHeld (replyLimit), HeldServiceLookup::serviceHost) << app->standardError();

    ASSERT_EQ (request ("quit"), "ok quit");
    EXPECT_EQ (app->waitForExit (replyLimit), std::optional<int> (0)) << app->standardError();

    const auto errors = app->standardError();
    for (const auto* report : { "Leaked objects detected", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                "WARNING: ThreadSanitizer", "runtime error:", "JUCE Assertion failure" })
        EXPECT_EQ (errors.find (report), std::string::npos) << report << "\n" << errors;

    // The session's begin and its end, logged at the close, wait in events.json for the next run.
    const auto saved = juce::JSON::parse (juce::File ((settingsFolder() / "Analytics" / "events.json").string()));
    std::vector<int> types;
    if (auto* events = saved["events"].getArray())
        for (const auto& event : *events)
            types.push_back (static_cast<int> (event["eventType"]));
    EXPECT_EQ (types, (std::vector<int> { 1, 2 }));
}

} // namespace
