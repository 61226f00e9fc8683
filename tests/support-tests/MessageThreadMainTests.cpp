/*
 * Checks the test program's own setup. The test thread is JUCE's message thread, and
 * runMessageLoopUntil pumps posted callbacks until a condition holds or a time limit, scaled by
 * the build's factor, passes. Calling it off the message thread throws std::logic_error, and HOME
 * is a fresh empty folder under the temp directory that JUCE also uses.
 */
#include <testsupport/Limits.h>
#include <testsupport/MessageLoop.h>

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace
{

using testsupport::runMessageLoopUntil;

TEST (MessageThreadMainTests, TheTestThreadIsTheMessageThread)
{
    // getInstanceWithoutCreating shows the manager already exists; getInstance alone would create
    // one.
    ASSERT_NE (juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
}

TEST (MessageThreadMainTests, CallbacksPostedHereAndFromAnotherThreadAreSeen)
{
    bool postedHere = false;
    juce::MessageManager::callAsync ([&postedHere] { postedHere = true; });
    EXPECT_FALSE (postedHere); // it waits for the loop

    std::atomic<bool> postedThere = false;
    std::promise<std::thread::id> ranOn;
    // The second callback is posted from another thread, and that thread is joined first, so both
    // callbacks are queued before the loop runs.
    std::thread poster (
        [&]
        {
            juce::MessageManager::callAsync (
                [&]
                {
                    // Records the thread the callback ran on, which must be this test thread even
                    // though another thread posted it.
                    ranOn.set_value (std::this_thread::get_id());
                    postedThere = true;
                });
        });
    poster.join();

    ASSERT_TRUE (runMessageLoopUntil ([&] { return postedHere && postedThere; }, "both callbacks ran"));
    EXPECT_EQ (ranOn.get_future().get(), std::this_thread::get_id());
}

// The limit is the plain build's: a sanitizer build runs the loop for its factor times as long.
TEST (MessageThreadMainTests, AConditionNeverMetFailsNamingWhatWasAwaitedAfterTheBuildsLimit)
{
    int loopTurns = 0;
    const auto started = std::chrono::steady_clock::now();
    const auto result = runMessageLoopUntil (
        [&loopTurns]
        {
            ++loopTurns;
            return false;
        },
        "the impossible", std::chrono::milliseconds (20));
    const auto ran = std::chrono::steady_clock::now() - started;

    // For example, a factor of 1 gives 20 ms and a factor of 3 gives 60 ms; both the message and
    // the elapsed time must match that value.
    const auto buildsLimit = 20 * testsupport::limitFactor();
    EXPECT_FALSE (result);
    EXPECT_EQ (std::string (result.message()),
               "still not so after running the message loop for " + std::to_string (buildsLimit) + " ms: the impossible");
    EXPECT_GE (ran, std::chrono::milliseconds (buildsLimit));
    EXPECT_GT (loopTurns, 1); // the condition was asked again as the loop ran
}

TEST (MessageThreadMainTests, PumpingOffTheMessageThreadIsACallerError)
{
    // The condition is already true, so only the thread check can make the call throw.
    std::thread other ([] { EXPECT_THROW (runMessageLoopUntil ([] { return true; }, "anything"), std::logic_error); });
    other.join();
}

TEST (MessageThreadMainTests, HomeIsAFreshEmptyFolderOfThisRunThatJuceSees)
{
    const char* home = std::getenv ("HOME");
    ASSERT_NE (home, nullptr);
    const std::filesystem::path path (home);

    EXPECT_TRUE (std::filesystem::is_directory (path));
    EXPECT_TRUE (std::filesystem::is_empty (path));
    EXPECT_EQ (path.parent_path(), std::filesystem::temp_directory_path());
    EXPECT_TRUE (path.filename().string().starts_with ("kalmora-test-home-")) << path;

    // The account's real home is compared only when its password entry can be read.
    if (const auto* account = ::getpwuid (::getuid()); account != nullptr)
    {
        EXPECT_NE (path, std::filesystem::path (account->pw_dir));
    }

    // JUCE takes both locations from HOME, the application data folder being its .config
    // subfolder.
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toStdString(),
               path.string());
    EXPECT_EQ (
        juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getFullPathName().toStdString(),
        (path / ".config").string());
}

} // namespace
