// The settings files when the process is killed in the middle of writing them: a child process writes
// every kind of file over and over, two versions in turn, and is killed at a different moment each
// time. The next start must find each file whole, in one version or the other, and leave no temporary
// file behind.
#include <ada/KalmoraProducts.h>
#include <base-components/ThemeManager.h>
#include <enhance/mediation/EnhancePresetAutoSave.h>
#include <feedback/UserFeedbackController.h>
#include <testsupport/LogCapture.h>
#include <testsupport/NonRootUser.h>
#include <testsupport/RecordingModelListener.h>
#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>
#include <trelvane/SettingsDirectory.h>
#include <trelvane/analytics/CountlyUser.h>
#include <trelvane/analytics/Model.h>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <string>

#include <sys/stat.h>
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

/** The owner of every kind of settings file, made as at a start (each reads its file), and a way to
    write all of them in one of two versions. */
struct SettingsWriters
{
    SettingsWriters()
    {
        analytics.readFrom (consentFile);
        jsonFolder().createDirectory();
    }

    void writeAll (bool first)
    {
        model.setColourScheme (first ? ColourScheme::Light : ColourScheme::Dark);
        feedbackTime = first ? firstTime : secondTime;
        feedback.updateTimeProperty ("LastDismissal");
        analytics.setConsent (first ? Consent::granted : Consent::declined);
        analytics.writeTo (consentFile);
        warm.setCompressionAmount (
            kalmora::enhance::CompressionAmount::create (first ? firstCompression : secondCompression).value());
        trelvane::JsonDocument (trelvane::JsonElement().withAttribute ("round", first ? 1 : 2)).write (jsonFile());
    }

    kalmora::Model model = modelWithDevice();
    kalmora::ThemeManager theme { model };
    kalmora::enhance::EnhancePresetAutoSave presets { model };
    kalmora::EnhancePresetModel warm = *model.getEnhancePresetModel (PreampRole::host, 2);
    juce::Time feedbackTime = startTime;
    kalmora::UserFeedbackController::FeedbackSettingsCache feedback { [this] { return feedbackTime; } };
    juce::ValueTree analyticsTree { "Analytics" };
    trelvane::analytics::Model analytics { analyticsTree };
    trelvane::SafeFile consentFile { analyticsFile(), trelvane::analytics::Model::maximumFileSize };
};

/** The child: writes every file in one version, then the other, reporting each round on the pipe,
    until it is killed. Never returns. */
[[noreturn]] void writeForever (int progress)
{
    SettingsWriters writers;
    for (int round = 0;; ++round)
    {
        writers.writeAll (round % 2 == 0);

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

//==============================================================================
// Read-only settings, as a user who is not root meets them (as root nothing is read-only): the files are
// read, and each write that fails is logged with its file and cause and leaves the file as it was.
juce::File identityFile() { return analyticsFile().getSiblingFile ("user.id"); }

std::vector<juce::File> everySettingsFile()
{
    return { settingsFolder().getChildFile ("theme.xml"), kalmora::getUserFeedbackSettingsFile(), analyticsFile(),
             identityFile(), settingsFolder().getChildFile ("Enhance").getChildFile ("HostWarm_V1.enhance"), jsonFile() };
}

/** As the unprivileged user: reads everything, writes everything once more, reports what differs. */
std::string readThenFailToWrite (const juce::String& identity)
{
    std::string report;
    const auto expect = [&report] (bool holds, const std::string& what)
    {
        if (! holds)
            report += what + "\n";
    };

    std::map<juce::String, juce::MemoryBlock> before;
    for (const auto& file : everySettingsFile())
        file.loadFileAsData (before[file.getFullPathName()]);

    testsupport::LogCapture log;
    SettingsWriters writers;
    expect (writers.model.getColourScheme() == ColourScheme::Dark, "the theme was not read");
    expect (writers.feedback.getTimeProperty ("LastDismissal") == secondTime, "the feedback time was not read");
    expect (writers.analytics.getConsent() == Consent::declined, "the consent was not read");
    expect (writers.warm.getCompressionAmount().getPercent() == secondCompression, "the preset was not read");
    expect (trelvane::JsonDocument (jsonFile()).getDocumentElement().getIntAttribute ("round", 0) == 2,
            "the JSON document was not read");
    expect (trelvane::analytics::getOrCreateUuid (identityFile()) == identity, "the identity was not read");

    writers.writeAll (true);

    for (const auto& file : everySettingsFile())
    {
        juce::MemoryBlock after;
        file.loadFileAsData (after);
        expect (after == before[file.getFullPathName()], file.getFileName().toStdString() + " changed");
        if (file != identityFile())
            expect (! log.linesContaining ("Could not write " + file.getFullPathName().toStdString() + ": ").empty(),
                    "no failed write of " + file.getFileName().toStdString() + " was logged");
    }
    for (const auto& line : log.linesContaining ("Could not write"))
        expect (line.find ("Permission denied") != std::string::npos, "a failed write without its cause: " + line);
    return report;
}

TEST (ReadOnlySettings, AreReadAndEachFailedWriteIsLoggedAndChangesNothing)
{
    settingsFolder().deleteRecursively();
    ASSERT_TRUE (analyticsFile().getParentDirectory().createDirectory());
    {
        SettingsWriters writers;
        writers.writeAll (false);
    }
    const auto identity = trelvane::analytics::getOrCreateUuid (identityFile());
    const auto user = testsupport::unprivilegedUser();
    testsupport::handOver (settingsFolder(), user);

    std::vector<juce::File> folders { settingsFolder() };
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFolder(), true, "*", juce::File::findDirectories))
        folders.push_back (entry.getFile());

    const struct
    {
        const char* what;
        mode_t files;
        mode_t folders;
    } cases[] { { "read-only files", 0444, 0755 }, { "read-only folders", 0644, 0555 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (const auto& file : everySettingsFile())
            ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), c.files), 0);
        for (const auto& folder : folders)
            ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), c.folders), 0);

        const auto run = testsupport::runAsNonRoot (user, [&identity] { return readThenFailToWrite (identity); });

        for (const auto& folder : folders)
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
        if (! run.report.has_value())
            GTEST_SKIP() << "no unprivileged user to run as: " << run.whyNot;
        EXPECT_EQ (*run.report, "");
    }

    settingsFolder().deleteRecursively();
}

} // namespace
