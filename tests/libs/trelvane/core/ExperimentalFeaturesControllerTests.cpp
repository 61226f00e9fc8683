/*
 * Tests ExperimentalFeaturesController, which keeps an enabled or disabled state. The state starts
 * from a JSON cache file, overridden by command-line flags, and changes through
 * ExperimentalFeaturesStateAction messages on a dispatcher, setState or enable. Changes made by
 * actions are saved to the cache and reported to listeners. Each test gets its own temporary
 * folder, a sync dispatcher so actions take effect before dispatch returns, and an empty command
 * line. Covered cases are the starting state from each kind of cache content, saving, command-line
 * precedence without saving, a missing cache or folder, and leaving the dispatcher on destruction.
 */
#include <testsupport/ScopedCommandLine.h>
#include <trelvane/ExperimentalFeaturesController.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace
{

using Controller = trelvane::ExperimentalFeaturesController;

struct StateRecorder : public Controller::Listener
{
    // Records isEnabled at each notification, so the vector shows both the number and the order of
    // state changes.
    void experimentalFeaturesStateChanged (Controller& controller) override { states.push_back (controller.isEnabled()); }
    std::vector<bool> states;
};

/** A folder of its own for the cache file, and a dispatcher that delivers at once. */
class ExperimentalFeatures : public ::testing::Test
{
protected:
    ExperimentalFeatures()
    {
        folder.createDirectory();
    }

    ~ExperimentalFeatures() override { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kalmora-experimental-" + juce::Uuid().toString());
    juce::File cache = folder.getChildFile ("experimental.json");
    trelvane::SyncActionDispatcher dispatcher;
    // An empty command line stops the process's real arguments from forcing the state.
    testsupport::ScopedCommandLine commandLine { {} };
};

TEST_F (ExperimentalFeatures, TheCacheDecidesTheStartingStateWhenItHoldsTheFlag)
{
    // Only a literal true enables; false, null, a missing key and unparseable text all leave the
    // state disabled.
    const std::pair<const char*, bool> cases[] = {
        { R"({"experimental-features-enabled": true})", true },
        { R"({"experimental-features-enabled": false})", false },
        { R"({"experimental-features-enabled": null})", false },
        { R"({"other": true})", false },
        { "not json", false },
    };

    for (const auto& [text, expected] : cases)
    {
        ASSERT_TRUE (cache.replaceWithText (text));
        // A new controller is built for each case, because the cache is read at construction.
        const Controller controller (dispatcher, cache);
        EXPECT_EQ (controller.isEnabled(), expected) << text;
    }

    // A cache that does not parse is left alone.
    EXPECT_EQ (cache.loadFileAsString(), "not json");
}

TEST_F (ExperimentalFeatures, AnActionChangesTheStateSavesItAndTellsTheListeners)
{
    Controller controller (dispatcher, cache);
    StateRecorder recorder;
    controller.addListener (recorder);

    dispatcher.dispatch (std::make_unique<Controller::ExperimentalFeaturesStateAction> (true));
    EXPECT_TRUE (controller.isEnabled());
    // The saved text is fixed exactly: two-space indent and CRLF line ends.
    EXPECT_EQ (cache.loadFileAsString(), "{\r\n  \"experimental-features-enabled\": true\r\n}");

    // A plain Message is ignored and adds no entry to the recorder.
    dispatcher.dispatch (std::make_unique<juce::Message>());
    dispatcher.dispatch (std::make_unique<Controller::ExperimentalFeaturesStateAction> (false));
    EXPECT_FALSE (controller.isEnabled());
    EXPECT_THAT (recorder.states, ::testing::ElementsAre (true, false));
    // A new controller reads false from the cache, so the action's change was saved.
    EXPECT_FALSE (Controller (dispatcher, cache).isEnabled());

    // With doNotSave the state changes in memory only; the next line shows that the cache still
    // says false.
    controller.setState (Controller::State::enabled, Controller::SaveProcess::doNotSave);
    EXPECT_TRUE (controller.isEnabled());
    EXPECT_FALSE (Controller (dispatcher, cache).isEnabled());
    controller.removeListener (recorder);
}

TEST_F (ExperimentalFeatures, TheCommandLineWinsOverTheCacheWithoutBeingSavedAndDisablingWinsOverEnabling)
{
    ASSERT_TRUE (cache.replaceWithText (R"({"experimental-features-enabled": false})"));
    {
        const testsupport::ScopedCommandLine enabling ({ "--enable-experimental-features" });
        // The flag enables the controller although the cache says false.
        EXPECT_TRUE (Controller (dispatcher, cache).isEnabled());
    }
    // Once the flag is gone the cache still gives false, so the command-line state was never
    // saved.
    EXPECT_FALSE (Controller (dispatcher, cache).isEnabled());

    const testsupport::ScopedCommandLine both ({ "--disable-experimental-features", "--enable-experimental-features" });
    // Both flags are present and disabling wins.
    EXPECT_FALSE (Controller (dispatcher, cache).isEnabled());
}

TEST_F (ExperimentalFeatures, WithoutACacheOrItsFolderNothingIsWritten)
{
    Controller withoutCache (dispatcher);
    // With no cache file the location is invalid, yet enable still changes the state in memory.
    EXPECT_FALSE (withoutCache.cacheLocationIsValid());
    withoutCache.enable();
    EXPECT_TRUE (withoutCache.isEnabled());

    const auto elsewhere = folder.getChildFile ("missing").getChildFile ("experimental.json");
    Controller withoutFolder (dispatcher, elsewhere);
    withoutFolder.enable();
    // The missing parent folder is not created by saving.
    EXPECT_FALSE (elsewhere.getParentDirectory().exists());
}

TEST_F (ExperimentalFeatures, AControllerLeavesTheDispatcherWhenDestroyed)
{
    {
        const Controller gone (dispatcher, cache);
    }
    Controller staying (dispatcher);
    StateRecorder recorder;
    staying.addListener (recorder);

    dispatcher.dispatch (std::make_unique<Controller::ExperimentalFeaturesStateAction> (true));

    EXPECT_THAT (recorder.states, ::testing::ElementsAre (true));
    // Only the staying controller, which has no cache, handled the action. The destroyed one never
    // wrote the file, so it was no longer listening.
    EXPECT_FALSE (cache.exists());
    staying.removeListener (recorder);
}

} // namespace
