/*
 * Checks that a polling file observer reports each rewrite of one watched file, even when
 * modification times differ by less than a second, and stays silent for a file left untouched or
 * absent. The fixture makes a folder under the home directory, writes the file with modification
 * times it sets itself, and counts callbacks. Tests either run the message loop until the count
 * reaches a value, or for five poll intervals behind a delayed task.
 */
#include <testsupport/MessageLoop.h>
#include <trelvane/DelayedTask.h>
#include <trelvane/FileObserver.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace
{

using namespace std::chrono_literals;

// Kept short so tests finish quickly; pollSeveralTimes waits five of these, 100 milliseconds in
// all.
constexpr auto pollInterval = 20ms;

class FileObserver : public ::testing::Test
{
protected:
    FileObserver() { folder.createDirectory(); }

    ~FileObserver() override { folder.deleteRecursively(); }

    std::filesystem::path pathOf (const juce::File& file) const { return file.getFullPathName().toStdString(); }

    void rewrite (const juce::File& file, const juce::String& text, std::filesystem::file_time_type modified) const
    {
        ASSERT_TRUE (file.replaceWithText (text));
        // Setting the time after writing lets each test choose the time the observer sees, rather
        // than the clock at write time.
        std::filesystem::last_write_time (pathOf (file), modified);
    }

    std::unique_ptr<trelvane::FileObserver> observe (const juce::File& file)
    {
        auto observer = std::make_unique<trelvane::FileObserver> (
            file, juce::RelativeTime::milliseconds (static_cast<juce::int64> (pollInterval.count())));
        // The callback captures the fixture, so each observer lives in a test body and is
        // destroyed before the fixture.
        observer->onFileChanged = [this] { ++changes; };
        return observer;
    }

    // Runs the loop for several poll intervals, behind a task due after them.
    ::testing::AssertionResult pollSeveralTimes()
    {
        bool done = false;
        trelvane::DelayedTask after ([&done] { done = true; });
        // The double count is in seconds: 5 × 0.02 gives a delay of 0.1.
        after.invokeAfter (5 * std::chrono::duration<double> (pollInterval).count());
        return testsupport::runMessageLoopUntil ([&done] { return done; }, "several polls pass");
    }

    // A whole second in the past, so that every time below lies within one second.
    const std::filesystem::file_time_type second =
        std::chrono::floor<std::chrono::seconds> (std::filesystem::file_time_type::clock::now()) - 1s;

    juce::File folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("file-observer");
    juce::File file = folder.getChildFile ("consent.json");
    int changes = 0;
};

TEST_F (FileObserver, EachRewriteIsReportedAtTheNextPollEvenWithinOneSecond)
{
    // Written before the observer exists, so this state is the baseline and must not be reported;
    // offsets of 100, 200 and 300 milliseconds all lie within one second.
    rewrite (file, "1", second + 100ms);
    const auto observer = observe (file);

    rewrite (file, "2", second + 200ms);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return changes == 1; }, "the first rewrite is reported"));

    rewrite (file, "3", second + 300ms);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return changes == 2; }, "the second rewrite is reported"));

    // Once the file stops changing, no third report may follow.
    ASSERT_TRUE (pollSeveralTimes());
    EXPECT_EQ (changes, 2);
}

TEST_F (FileObserver, AFileUntouchedSinceConstructionNeverReports)
{
    ASSERT_TRUE (file.replaceWithText ("written before"));
    const auto observer = observe (file);

    ASSERT_TRUE (pollSeveralTimes());
    EXPECT_EQ (changes, 0);
}

TEST_F (FileObserver, AMissingFileNeverReportsUntilItIsCreated)
{
    const auto observer = observe (file);

    ASSERT_TRUE (pollSeveralTimes());
    EXPECT_EQ (changes, 0);

    // Creating the file counts as exactly one change.
    ASSERT_TRUE (file.replaceWithText ("now here"));
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([this] { return changes == 1; }, "the new file is reported"));
}

} // namespace
