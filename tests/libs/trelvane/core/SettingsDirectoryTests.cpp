/*
 * Checks where per-user settings are kept. By default this is a product folder under
 * ~/.config/Application Support, and looking it up does not create it. setUserSettingsDirectory
 * overrides the user folder for every caller until it is reset with an empty File. The product
 * folder lookup ignores the override.
 */
#include <trelvane/SettingsDirectory.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

TEST (SettingsDirectory, LiesInTheUsersConfigurationFolderAndIsNotCreated)
{
    // Assumes HOME is set in the test environment.
    const juce::File home (juce::String (std::getenv ("HOME")));
    const auto folder = trelvane::getUserSettingsDirectory();

    EXPECT_EQ (folder, home.getChildFile (".config/Application Support/Trelvane/Kalmora Zez"));
    EXPECT_TRUE (folder.getFullPathName().endsWith ("/Application Support/Trelvane/Kalmora Zez"));
    // Asking for the path must not create the folder.
    EXPECT_FALSE (folder.exists());
}

} // namespace

namespace
{

// A program around the application (the emulated build) keeps its settings elsewhere; the product's
// own folder stays where it is.
TEST (SettingsDirectory, AChosenFolderTakesEveryOwnersFilesUntilTheChoiceIsUndone)
{
    const juce::File home (juce::String (std::getenv ("HOME")));
    const auto product = home.getChildFile (".config/Application Support/Trelvane/Kalmora Zez");
    const auto elsewhere = home.getChildFile ("elsewhere/settings");

    // The choice is process-wide state, so this test must undo it before ending or later tests
    // would see it.
    trelvane::setUserSettingsDirectory (elsewhere);
    EXPECT_EQ (trelvane::getUserSettingsDirectory(), elsewhere);
    // The product's folder ignores the chosen one.
    EXPECT_EQ (trelvane::getProductSettingsDirectory(), product);
    // Setting the path does not create the folder.
    EXPECT_FALSE (elsewhere.exists()) << "only the path";

    // An empty File undoes the choice and brings back the default.
    trelvane::setUserSettingsDirectory ({});
    EXPECT_EQ (trelvane::getUserSettingsDirectory(), product);
}

} // namespace
