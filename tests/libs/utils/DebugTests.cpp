/*
 * Checks the assertion macros and debugBreak from utils/Debug.h, and that
 * ApplicationInstallerMutex leaves nothing that another process could see. The assertion tests
 * build only when KALMORA_ASSERTIONS is set. One of them swaps in a recording handler and restores
 * the previous one before any gtest check runs. The death tests run trapping code in a child
 * process and expect SIGTRAP.
 */
#include <utils/ApplicationInstallerMutex.h>
#include <utils/Debug.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

#if KALMORA_ASSERTIONS

// The test main installs the hooks; these prove that a failure reaches the running test, from its
// own thread and from another one.
TEST (Assertions, AFailedAssertionFailsTheRunningTest)
{
    // The expected text is the message followed by the condition in parentheses.
    EXPECT_NONFATAL_FAILURE (KALMORA_ASSERT (1 + 1 == 3, "arithmetic holds"), "arithmetic holds (1 + 1 == 3)");
    // A failure raised on another thread is caught only by the ON_ALL_THREADS form; the plain form
    // listens on the test's own thread.
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (
        std::thread ([] { KALMORA_ASSERT (false, "off the test's thread"); }).join(), "off the test's thread");
}

TEST (Assertions, AFailedJuceAssertionFailsTheRunningTest)
{
    EXPECT_NONFATAL_FAILURE (jassertfalse, "JUCE assertion failed");
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS (std::thread ([] { jassert (1 + 1 == 3); }).join(), "JUCE assertion failed");
}

TEST (Assertions, APassingAssertionReportsNothing)
{
    KALMORA_ASSERT (1 + 1 == 2, "arithmetic holds");
    jassert (1 + 1 == 2);
}

// Written by record while the handler test has it installed; that test resets failures first.
utils::AssertionFailure lastFailure;
int failures = 0;

void record (const utils::AssertionFailure& failure)
{
    lastFailure = failure;
    ++failures;
}

TEST (Assertions, TheHandlerIsReplaceableAndHearsWhereAndWhat)
{
    failures = 0;
    const auto previous = utils::setAssertionHandler (&record);
    const auto line = __LINE__ + 1;
    // failures is still 0 here, so the condition is false and record runs exactly once.
    KALMORA_ASSERT (failures == 1, "the message");
    utils::setAssertionHandler (previous);

    ASSERT_EQ (failures, 1);
    EXPECT_STREQ (lastFailure.message, "the message");
    EXPECT_STREQ (lastFailure.condition, "failures == 1");
    EXPECT_EQ (lastFailure.line, line);
    // strstr finds the file name anywhere in the path the macro recorded.
    EXPECT_NE (std::strstr (lastFailure.file, "DebugTests.cpp"), nullptr);
}

TEST (AssertionsDeathTest, WithoutAHandlerAFailureTraps)
{
    // With the handler removed in the child, a failed assertion traps, and its message must reach
    // stderr before the signal.
    EXPECT_EXIT (
        {
            utils::setAssertionHandler (nullptr);
            KALMORA_ASSERT (false, "nobody listens");
        },
        ::testing::KilledBySignal (SIGTRAP), "nobody listens");
}

#endif

TEST (DebugDeathTest, DebugBreakTraps)
{
    // The empty pattern means only the death by SIGTRAP is checked, not the output.
    EXPECT_EXIT (utils::debugBreak(), ::testing::KilledBySignal (SIGTRAP), "");
}

/** What this process holds open or mapped, and what is named after the token where processes meet. */
std::set<std::string> whatTheProcessHolds (const std::string& token)
{
    namespace fs = std::filesystem;
    std::set<std::string> held;
    // Each open descriptor is recorded with its number and link target; a read error leaves the
    // target empty.
    for (const auto& entry : fs::directory_iterator ("/proc/self/fd"))
    {
        std::error_code error;
        held.insert ("descriptor " + entry.path().filename().string() + " " + fs::read_symlink (entry, error).string());
    }

    std::ifstream maps ("/proc/self/maps");
    // Only mappings that name a file are kept, taken from the first '/'; anonymous mappings have
    // none.
    for (std::string line; std::getline (maps, line);)
        if (const auto path = line.find ('/'); path != std::string::npos)
            held.insert ("mapping " + line.substr (path));

    // Places where lock files, shared memory and temporary files commonly go, plus the working
    // directory and any folders named by these environment variables.
    std::vector<std::string> folders { "/tmp", "/var/tmp", "/dev/shm", "/run/lock", "/var/lock", fs::current_path().string() };
    for (const auto* variable : { "TMPDIR", "HOME", "XDG_RUNTIME_DIR" })
        if (const char* value = std::getenv (variable); value != nullptr && *value != '\0')
            folders.push_back (value);
    for (const auto& folder : folders)
    {
        std::error_code error;
        // The error-code form skips folders that are missing or unreadable instead of throwing.
        for (fs::directory_iterator entry (folder, error), end; ! error && entry != end; entry.increment (error))
            if (entry->path().filename().string().find (token) != std::string::npos)
                held.insert ("file " + entry->path().string());
    }
    return held;
}

TEST (ApplicationInstallerMutex, CreatesNoSystemWideObject)
{
    // A fresh UUID makes the name unique to this run, so nothing already present can match it.
    const auto token = "KalmoraZez " + juce::Uuid().toDashedString().toUpperCase().toStdString();
    const auto before = whatTheProcessHolds (token);

    // A second holder of the same name must not be refused or interfere.
    const utils::ApplicationInstallerMutex first (token);
    const utils::ApplicationInstallerMutex second (token);

    std::vector<std::string> added;
    // Only entries that are new since the first snapshot count; both sets are sorted, as
    // set_difference requires.
    std::ranges::set_difference (whatTheProcessHolds (token), before, std::back_inserter (added));
    EXPECT_EQ (added, std::vector<std::string> {}) << "the installer mutex holds something another process could see";
}

} // namespace
