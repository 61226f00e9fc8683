/*
 * Tests InstanceLock, which takes a lock file in a folder and reports its state as held,
 * heldElsewhere or unavailable with an error naming the file, and its findFolder choice between
 * XDG_RUNTIME_DIR and the home folder. Each test gets a fresh temporary folder from the fixture.
 * ScopedVariable sets an environment variable for one case and puts its earlier value back when
 * destroyed, so the cases do not leak into each other.
 */
#include <application/InstanceLock.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{

using kalmora::InstanceLock;
using State = InstanceLock::State;

/** A fresh folder for the test's lock file, removed afterwards. */
struct InstanceLockTest : ::testing::Test
{
    // The temporary path is turned into a directory here, so lockFileIn names a file inside a
    // folder that exists.
    InstanceLockTest() { folder.createDirectory(); }
    ~InstanceLockTest() override { folder.deleteRecursively(); }

    // Declared before lockFile so it is initialised first, since lockFile is derived from it.
    const juce::File folder = juce::File::createTempFile ("instance-lock");
    const juce::File lockFile = InstanceLock::lockFileIn (folder);
};

TEST_F (InstanceLockTest, OneHolderAtATimeAndTheLockIsFreeOnceItsHolderGoes)
{
    {
        // Inner scope: both locks are destroyed at its close, so the check after it shows the file
        // is free again.
        const InstanceLock first (lockFile);
        ASSERT_EQ (first.getState(), State::held);

        const InstanceLock second (lockFile);
        EXPECT_EQ (second.getState(), State::heldElsewhere);
        // The refusal's message must carry the lock file's full path.
        EXPECT_THAT (second.getError().toStdString(), ::testing::HasSubstr (lockFile.getFullPathName().toStdString()));
    }

    EXPECT_EQ (InstanceLock (lockFile).getState(), State::held);
}

TEST_F (InstanceLockTest, LocksInOtherFoldersDoNotMeet)
{
    const juce::File other = folder.getChildFile ("other");
    ASSERT_TRUE (other.createDirectory());

    const InstanceLock mine (lockFile);
    const InstanceLock theirs (InstanceLock::lockFileIn (other));

    EXPECT_EQ (mine.getState(), State::held);
    EXPECT_EQ (theirs.getState(), State::held);
}

TEST_F (InstanceLockTest, AFileThatCannotBeMadeLeavesTheLockUnavailableWithTheReason)
{
    // The "missing" folder is never created, so the lock file cannot be made there.
    const InstanceLock lock (InstanceLock::lockFileIn (folder.getChildFile ("missing")));

    EXPECT_EQ (lock.getState(), State::unavailable);
    EXPECT_THAT (lock.getError().toStdString(), ::testing::HasSubstr ("missing"));
}

/** Sets or clears one environment variable for its lifetime. */
class ScopedVariable
{
public:
    ScopedVariable (const char* variableName, std::optional<std::string> value) : name (variableName)
    {
        // getenv's pointer is copied into a string at once, because the set call below may change
        // the environment it points into.
        if (const char* before = std::getenv (name))
            previous = before;
        set (value);
    }
    // Restores the earlier value, or unsets the variable if it had none before.
    ~ScopedVariable() { set (previous); }

    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    void set (const std::optional<std::string>& value)
    {
        if (value)
            ::setenv (name, value->c_str(), 1);
        else
            ::unsetenv (name);
    }

    // Only the pointer is kept, so the name passed in must outlive this object; the test passes a
    // string literal.
    const char* name;
    std::optional<std::string> previous;
};

TEST_F (InstanceLockTest, TheFolderIsTheUsersRuntimeFolderWhereOneExistsElseTheHomeFolder)
{
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Only an existing absolute folder is accepted; unset, empty, relative and missing values all
    // fall back to the home folder.
    const struct
    {
        std::optional<std::string> runtime;
        juce::File expected;
    } cases[] = {
        { folder.getFullPathName().toStdString(), folder },
        { std::nullopt, home },
        { "", home },
        { "relative/folder", home },
        { folder.getChildFile ("missing").getFullPathName().toStdString(), home },
    };

    for (const auto& row : cases)
    {
        // Made inside the loop, so each row's value is undone before the next row sets its own.
        const ScopedVariable runtime ("XDG_RUNTIME_DIR", row.runtime);
        EXPECT_EQ (InstanceLock::findFolder(), row.expected) << row.runtime.value_or ("(unset)");
    }
}

} // namespace
