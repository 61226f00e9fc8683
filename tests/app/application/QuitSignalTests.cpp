// SIGTERM to the application itself (kalmora-zez, with the real libusb and no Kalmora plugged in), as a
// logout, a shutdown or kill sends it: the close button's quit runs, the session's end is saved beside
// its begin, and the process ends with status 0 within a second. The consent is granted at start and
// the analytics service's name is held by the preloaded testing/held-lookup, so nothing leaves the
// machine; the held lookup's news is also how the test knows the application is up.
#include <emulated-app/EmulatedAppProcess.h>
#include <emulated-app/HeldServiceLookup.h>
#include <testsupport/Limits.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using kalmora::emulated::EmulatedAppProcess;

using kalmora::emulated::HeldServiceLookup;

/** Generous: only a hanging application reaches it. */
const std::chrono::milliseconds replyLimit = testsupport::scaled (60s);
/** The quit's own bound: the sender's stop takes at most a second, and nothing else waits. */
const std::chrono::milliseconds quitLimit = testsupport::scaled (1000ms);

/** The application in a HOME of its own with the consent granted; the test's thread only. The process
    and HOME are gone when the test ends. */
class RealApplicationQuit : public ::testing::Test
{
protected:
    RealApplicationQuit()
        : home (std::filesystem::temp_directory_path() /
                ("kalmora-application-" + juce::Uuid().toDashedString().toStdString()))
    {
        kalmora::emulated::grantAnalyticsConsent (analyticsFolder());
    }

    ~RealApplicationQuit() override
    {
        app.reset();
        held.reset();
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    std::filesystem::path analyticsFolder() const
    {
        return home / ".config" / "Application Support" / "Trelvane" / "Kalmora Zez" / "Analytics";
    }

    void start()
    {
        const char* display = std::getenv ("DISPLAY");
        ASSERT_NE (display, nullptr) << "the application needs a display";
        ASSERT_NO_THROW (held = std::make_unique<HeldServiceLookup> (home, KALMORA_HELD_LOOKUP));

        app = std::make_unique<EmulatedAppProcess> (EmulatedAppProcess::Options {
            .executable = KALMORA_APP,
            .arguments = { "--bypass-updater" },
            .environment = held->environment (home, display),
            .standardErrorFile = home / "stderr.txt",
            .workingDirectory = home,
        });
    }

    const std::filesystem::path home;
    std::unique_ptr<HeldServiceLookup> held;
    std::unique_ptr<EmulatedAppProcess> app;
};

TEST_F (RealApplicationQuit, sigtermSavesTheSessionAndEndsWithStatusZero)
{
    start();
    if (HasFatalFailure())
        return;

    // The window has taken the focus and begun the session, the sender has written the begin to
    // events.json (the disk comes first) and is held in the lookup for the batch that carries it.
    ASSERT_EQ (held->awaitHeld (replyLimit), HeldServiceLookup::serviceHost) << app->standardError();

    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE (app->signal (SIGTERM));
    const auto status = app->waitForExit (replyLimit);
    const auto taken = std::chrono::steady_clock::now() - asked;

    EXPECT_EQ (status, std::optional<int> (0)) << app->standardError();
    EXPECT_LE (taken, quitLimit);

    const auto errors = app->standardError();
    for (const auto* report : { "Leaked objects detected", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                "WARNING: ThreadSanitizer", "runtime error:", "JUCE Assertion failure" })
        EXPECT_EQ (errors.find (report), std::string::npos) << report << "\n" << errors;

    std::vector<std::string> marks;
    for (const auto& item : std::filesystem::directory_iterator (analyticsFolder()))
        if (item.path().extension() == ".reading")
            marks.push_back (item.path().filename().string());
    EXPECT_EQ (marks, std::vector<std::string>());

    const auto saved = juce::JSON::parse (juce::File ((analyticsFolder() / "events.json").string()));
    std::vector<int> types;
    if (auto* events = saved["events"].getArray())
        for (const auto& event : *events)
            types.push_back (static_cast<int> (event["eventType"]));
    // The session's begin, then its end.
    EXPECT_EQ (types, (std::vector<int> { 1, 2 }));
}

} // namespace
