// The settings files when the process is killed in the middle of writing them: a child process writes
// every kind of file over and over, two versions in turn, and is killed at a different moment each
// time. The next start must find each file whole, in one version or the other, and leave no temporary
// file behind.
#include <ada/KalmoraProducts.h>
#include <base-components/ThemeManager.h>
#include <enhance/mediation/EnhancePresetAutoSave.h>
#include <feedback/UserFeedbackController.h>
#include <testsupport/RecordingModelListener.h>
#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>
#include <trelvane/SettingsDirectory.h>
#include <trelvane/analytics/Model.h>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace
{

using kalmora::ColourScheme;
using kalmora::PreampRole;
using Consent = trelvane::analytics::Model::Consent;

const juce::Time firstTime { 2026, 0, 10, 9, 0, 0, 0, false };
const juce::Time secondTime { 2026, 5, 20, 18, 30, 0, 0, false };
const juce::Time startTime { 2026, 11, 1, 12, 0, 0, 0, false };
constexpr float firstCompression = 40.0f;
constexpr float secondCompression = 60.0f;

juce::File settingsFolder() { return trelvane::getUserSettingsDirectory(); }
juce::File analyticsFile() { return settingsFolder().getChildFile ("Analytics").getChildFile ("analytics.xml"); }
juce::File jsonFolder() { return settingsFolder().getChildFile ("Documents"); }
juce::File jsonFile() { return jsonFolder().getChildFile ("document.json"); }

/** A device known to the model, so that its enhance presets are loaded and saved. */
kalmora::Model modelWithDevice()
{
    kalmora::Model model;
    model.addDevice ({});
    model.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId));
    return model;
}

/** The child: writes every file in one version, then the other, reporting each round on the pipe,
    until it is killed. Never returns. */
[[noreturn]] void writeForever (int progress)
{
    auto model = modelWithDevice();
    kalmora::ThemeManager theme { model };
    kalmora::enhance::EnhancePresetAutoSave presets { model };
    auto warm = *model.getEnhancePresetModel (PreampRole::host, 2);

    juce::Time feedbackTime = firstTime;
    kalmora::UserFeedbackController::FeedbackSettingsCache feedback { [&feedbackTime] { return feedbackTime; } };

    juce::ValueTree analyticsTree { "Analytics" };
    trelvane::analytics::Model analytics { analyticsTree };
    trelvane::SafeFile consentFile (analyticsFile(), trelvane::analytics::Model::maximumFileSize);
    jsonFolder().createDirectory();

    for (int round = 0;; ++round)
    {
        const bool first = round % 2 == 0;
        model.setColourScheme (first ? ColourScheme::Light : ColourScheme::Dark);
        feedbackTime = first ? firstTime : secondTime;
        feedback.updateTimeProperty ("LastDismissal");
        analytics.setConsent (first ? Consent::granted : Consent::declined);
        analytics.writeTo (consentFile);
        warm.setCompressionAmount (
            kalmora::enhance::CompressionAmount::create (first ? firstCompression : secondCompression).value());
        trelvane::JsonDocument (trelvane::JsonElement().withAttribute ("round", first ? 1 : 2)).write (jsonFile());

        const char done = 'x';
        if (::write (progress, &done, 1) != 1)
            ::_exit (1);
    }
}

/** Every name in the folder and those under it, relative to the settings folder. */
std::set<std::string> namesUnderSettings()
{
    std::set<std::string> names;
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFolder(), true, "*", juce::File::findFilesAndDirectories))
        names.insert (entry.getFile().getRelativePathFrom (settingsFolder()).toStdString());
    return names;
}

TEST (SettingsFilesKilledWhileWriting, AreFoundWholeAndWithoutTemporaryFilesAtTheNextStart)
{
    settingsFolder().deleteRecursively();
    ASSERT_TRUE (analyticsFile().getParentDirectory().createDirectory());
    const std::set<std::string> expectedNames { "Analytics", "Analytics/analytics.xml", "Documents", "Documents/document.json",
                                                "Enhance", "Enhance/HostWarm_V1.enhance", "Feedback", "Feedback/feedback.xml",
                                                "theme.xml" };

    for (int kill = 0; kill < 40; ++kill)
    {
        SCOPED_TRACE ("kill " + std::to_string (kill));
        int pipe[2];
        ASSERT_EQ (::pipe (pipe), 0);
        const auto child = ::fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            ::close (pipe[0]);
            writeForever (pipe[1]);
        }
        ::close (pipe[1]);

        // After a few whole rounds, a different number each time, so the kill lands all over a round.
        const int rounds = 1 + kill % 5;
        for (int i = 0; i < rounds; ++i)
        {
            char done = 0;
            ASSERT_EQ (::read (pipe[0], &done, 1), 1) << "the writer ended on its own";
        }
        ASSERT_EQ (::kill (child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ (::waitpid (child, &status, 0), child);
        ::close (pipe[0]);
        ASSERT_TRUE (WIFSIGNALED (status));

        // The next start: each owner reads its file.
        kalmora::Model nextTheme;
        nextTheme.setColourScheme (ColourScheme::System);
        const kalmora::ThemeManager theme { nextTheme };
        EXPECT_NE (nextTheme.getColourScheme(), ColourScheme::System) << "theme.xml was not whole";

        const kalmora::UserFeedbackController::FeedbackSettingsCache feedback { [] { return startTime; } };
        const auto dismissed = feedback.getTimeProperty ("LastDismissal");
        EXPECT_TRUE (dismissed == firstTime || dismissed == secondTime) << "feedback.xml was not whole";

        juce::ValueTree analyticsTree { "Analytics" };
        trelvane::analytics::Model analytics { analyticsTree };
        trelvane::SafeFile consentFile (analyticsFile(), trelvane::analytics::Model::maximumFileSize);
        analytics.readFrom (consentFile);
        EXPECT_NE (analytics.getConsent(), Consent::notAsked) << "analytics.xml was not whole";

        auto model = modelWithDevice();
        const kalmora::enhance::EnhancePresetAutoSave presets { model };
        const auto compression = model.getEnhancePresetModel (PreampRole::host, 2)->getCompressionAmount().getPercent();
        EXPECT_TRUE (compression == firstCompression || compression == secondCompression) << "the preset file was not whole";

        trelvane::removeStaleTemporaryFiles (jsonFolder());
        const trelvane::JsonDocument document (jsonFile());
        const auto round = document.getDocumentElement().getIntAttribute ("round", 0);
        EXPECT_TRUE (round == 1 || round == 2) << "the JSON document was not whole";

        EXPECT_EQ (namesUnderSettings(), expectedNames);
    }

    settingsFolder().deleteRecursively();
}

} // namespace
