#include <trelvane/SettingsDirectory.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

TEST (SettingsDirectory, LiesInTheUsersConfigurationFolderAndIsNotCreated)
{
    const juce::File home (juce::String (std::getenv ("HOME")));
    const auto folder = trelvane::getUserSettingsDirectory();

    EXPECT_EQ (folder, home.getChildFile (".config/Application Support/Trelvane/Kalmora Zez"));
    EXPECT_TRUE (folder.getFullPathName().endsWith ("/Application Support/Trelvane/Kalmora Zez"));
    EXPECT_FALSE (folder.exists());
}

} // namespace
