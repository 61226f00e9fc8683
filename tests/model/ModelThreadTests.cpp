/*
 * Checks that every method which writes the model's tree runs its message-thread check: called on
 * the test thread it raises no failure, and called from another thread it raises a JUCE assertion.
 * writingCases lists one named call per writing method, and both tests walk that list, building a
 * fresh Model for each case. testsupport::failuresDuring runs the callable it is given and,
 * judging by how the tests use it, returns the text of each failure raised while it ran, so an
 * empty result means the call passed.
 */
#include <ada/KalmoraProducts.h>
#include <model/Model.h>
#include <testsupport/Failures.h>
#include <testsupport/MessageThreadForTheRun.h>
#include <testsupport/RecordingModelListener.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{

using kalmora::MixerChannelRole;
using kalmora::Model;
using kalmora::PreampRole;

// One entry in the table: the name shown by SCOPED_TRACE when the case fails, and the call that
// writes into the given Model.
struct WritingCase
{
    const char* name;
    std::function<void (Model&)> write;
};

// Every method that writes the tree.
const std::vector<WritingCase>& writingCases()
{
    using Target = kalmora::autoGain::Target;
    // Built once on the first call and shared by both tests. Some calls write on a model with no
    // device (removeDevice), and getAnalytics counts as a write because it makes its tree child on
    // first use.
    static const std::vector<WritingCase> cases {
        { "language", [] (Model& m) { m.setLanguage (kalmora::german); } },
        { "update", [] (Model& m) { m.updateDevice(); } },
        { "update cancelled", [] (Model& m) { m.cancelDeviceUpdate(); } },
        { "feedback overdue", [] (Model& m) { m.setUserFeedbackIsOverdue (true); } },
        { "clip indicators", [] (Model& m) { m.clearMeterClipIndicators(); } },
        { "analytics", [] (Model& m) { m.getAnalytics(); } },
        { "colour scheme", [] (Model& m) { m.setColourScheme (kalmora::ColourScheme::Dark); } },
        { "settings panel", [] (Model& m) { m.setSettingsPanelVisibility (true); } },
        { "device added", [] (Model& m) { m.addDevice ({}); } },
        { "device details", [] (Model& m) { m.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId)); } },
        { "device removed", [] (Model& m) { m.removeDevice(); } },
        { "factory defaults", [] (Model& m) { m.restoreFactoryDefaults(); } },
        { "auto gain target", [] (Model& m) { m.setAutoGainTarget (Target::stream); } },
        { "speakers", [] (Model& m) { m.setSpeakersMuted (true); } },
        { "headphones", [] (Model& m) { m.setHeadphonesMuted (true); } },
        { "preamp gain", [] (Model& m) { m.setPreampGainLevel (PreampRole::host, utils::Level (0.5f)); } },
        { "preamp mute", [] (Model& m) { m.setPreampMuteState (PreampRole::host, true); } },
        { "auto gain start", [] (Model& m) { m.startAutoGain (PreampRole::host); } },
        { "auto gain stop", [] (Model& m) { m.stopAutoGain (PreampRole::host, kalmora::AutoGainExitStatus::success); } },
        { "enhance", [] (Model& m) { m.setPreampEnhanced (PreampRole::host, true); } },
        { "phantom power", [] (Model& m) { m.setPhantomPowerEnabled (PreampRole::host, true); } },
        { "preset", [] (Model& m) { m.setEnhancePresetIndex (PreampRole::host, 2); } },
        { "enhance panel", [] (Model& m) { m.setEnhanceEditPanelVisibility (PreampRole::host, true); } },
        { "mixer gain", [] (Model& m) { m.setMixerGainLevel (MixerChannelRole::host, utils::Level (0.5f)); } },
        { "mixer mute", [] (Model& m) { m.setMixerMute (MixerChannelRole::host, true); } },
        { "meters", [] (Model& m) { m.setMeterLevels (MixerChannelRole::host, { utils::Level (0.5f) }); } },
    };
    return cases;
}

// The test thread is the message thread of this program.
TEST (ModelThread, EveryWriteOnTheMessageThreadPassesItsCheck)
{
    for (const auto& [name, write] : writingCases())
    {
        SCOPED_TRACE (name);
        // A fresh model for each case, so one case's writes can't change what the next case starts
        // from.
        Model model;
        EXPECT_TRUE (testsupport::failuresDuring ([&] { write (model); }).empty());
    }
}

TEST (ModelThread, EveryWriteFromAnotherThreadFailsTheMessageThreadAssertion)
{
    for (const auto& [name, write] : writingCases())
    {
        SCOPED_TRACE (name);
        Model model;

        // The thread is started and joined inside the callable, so its failures are raised while
        // failuresDuring is still collecting them.
        const auto failures = testsupport::failuresDuring (
            [&]
            {
                // Joined before the model is read or destroyed: the write is the only thing the other thread does.
                std::thread other ([&] { write (model); });
                other.join();
            });

        // ASSERT ends the whole test at the first write that raised nothing, so the cases after it
        // go unchecked in that run.
        ASSERT_FALSE (failures.empty());
        // Any other kind of failure raised during the write doesn't count as the thread check.
        for (const auto& failure : failures)
            EXPECT_NE (failure.find ("JUCE assertion failed"), std::string::npos) << failure;
    }
}

} // namespace
