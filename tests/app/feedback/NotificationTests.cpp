/*
 * Tests the push notifier and the desktop notification sender. RecordingSender stands in for the
 * real sender, so NotifierOnATwo can see what auto gain runs on the model would announce.
 * ProgramFolder gives a temporary folder, searched in place of PATH, to test findProgramOnPath. It
 * also tests the sender that runs notify-send, or writes to the log when there is no such program.
 */
#include <ada/KalmoraProducts.h>
#include <feedback/PushNotifier.h>
#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/RecordingModelListener.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using kalmora::AutoGainExitStatus;
using kalmora::LocalNotification;
using kalmora::PreampRole;

// Appends each notification to a vector the test owns. The vector must outlive the sender.
class RecordingSender : public kalmora::NotificationSender
{
public:
    explicit RecordingSender (std::vector<LocalNotification>& sentTo)
        : sent (sentTo)
    {
    }

    void send (const LocalNotification& notification) override { sent.push_back (notification); }

private:
    std::vector<LocalNotification>& sent;
};

/** A model with a Kalmora Two and a notifier that records what it would show. */
struct NotifierOnATwo : public ::testing::Test
{
    NotifierOnATwo()
    {
        // The device is added after the notifier already exists, because members are built before
        // the constructor body runs.
        model.addDevice ({});
        model.setDeviceSpecification (testsupport::specificationFor (ada::kalmoraTwoProductId));
    }

    kalmora::Model model;
    // Declared before the notifier, so it exists when the sender takes a reference to it and is
    // destroyed after the sender.
    std::vector<LocalNotification> sent;
    kalmora::PushNotifier notifier { model, std::make_unique<RecordingSender> (sent) };
};

// Only a failed run notifies, and only once, naming the role in both title and body. Success,
// cancellation and starting a run send nothing. `sent` is cleared per case, so each case sees only
// its own run.
TEST_F (NotifierOnATwo, OnlyAFailedRunIsNotifiedOnceWithItsRole)
{
    struct Case
    {
        PreampRole role;
        AutoGainExitStatus exitStatus;
        std::vector<std::pair<std::string, std::string>> notifications;
    };

    const Case cases[] {
        { PreampRole::guest,
          AutoGainExitStatus::failure,
          { { "Auto Gain failed for Guest!", "Ensure the Guest microphone is connected and try again." } } },
        { PreampRole::host,
          AutoGainExitStatus::failure,
          { { "Auto Gain failed for Host!", "Ensure the Host microphone is connected and try again." } } },
        { PreampRole::guest, AutoGainExitStatus::success, {} },
        { PreampRole::guest, AutoGainExitStatus::cancelled, {} },
        { PreampRole::host, AutoGainExitStatus::cancelled, {} },
    };

    for (const auto& c : cases)
    {
        sent.clear();
        model.startAutoGain (c.role);
        EXPECT_TRUE (sent.empty()) << "a started run is no failure";
        model.stopAutoGain (c.role, c.exitStatus);

        std::vector<std::pair<std::string, std::string>> texts;

        for (const auto& notification : sent)
            texts.emplace_back (notification.title.toStdString(), notification.body.toStdString());

        // The exit status is printed as a number for the failure message.
        EXPECT_EQ (texts, c.notifications) << c.role.getName() << " " << static_cast<int> (c.exitStatus);
    }
}

// Two failed runs give two notifications, whose identifiers are 32 lowercase hex digits and differ
// from each other.
TEST_F (NotifierOnATwo, EachNotificationHasItsOwnIdentifier)
{
    for (int run = 0; run < 2; ++run)
    {
        model.startAutoGain (PreampRole::guest);
        model.stopAutoGain (PreampRole::guest, AutoGainExitStatus::failure);
    }

    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[0].identifier.length(), 32);
    EXPECT_TRUE (sent[0].identifier.containsOnly ("0123456789abcdef"));
    EXPECT_NE (sent[0].identifier, sent[1].identifier);
}

/** A folder of the test's own that the sender searches instead of the PATH. */
struct ProgramFolder : public ::testing::Test
{
    ProgramFolder() { EXPECT_TRUE (folder.createDirectory()); }

    ~ProgramFolder() override { folder.deleteRecursively(); }

    juce::File addScript (const juce::String& name, const juce::String& body) const
    {
        const auto script = folder.getChildFile (name);
        // Written as 8-bit text with no header bytes and LF line endings, so the shell can run it
        // through its first line.
        EXPECT_TRUE (script.replaceWithText ("#!/bin/sh\n" + body, false, false, "\n"));
        EXPECT_TRUE (script.setExecutePermission (true));
        return script;
    }

    // The UUID gives each fixture its own folder, which the destructor removes with its contents.
    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("notify-" + juce::Uuid().toString());
};

// The search passes over the non-executable file in the first folder, the relative entry and the
// empty entry between the two colons, and finds the executable in the second folder. A path
// holding only the first folder, or an empty path, finds nothing.
TEST_F (ProgramFolder, TheProgramIsTheFirstExecutableOfThatNameOnThePath)
{
    const auto first = folder.getChildFile ("a");
    const auto second = folder.getChildFile ("b");
    ASSERT_TRUE (first.createDirectory() && second.createDirectory());
    ASSERT_TRUE (first.getChildFile ("notify-send").replaceWithText ("not executable"));
    const auto executable = second.getChildFile ("notify-send");
    ASSERT_TRUE (executable.replaceWithText ("#!/bin/sh\n", false, false, "\n") &&
                 executable.setExecutePermission (true));

    const auto path = first.getFullPathName() + ":relative/folder::" + second.getFullPathName();

    EXPECT_EQ (kalmora::findProgramOnPath ("notify-send", path), executable);
    EXPECT_EQ (kalmora::findProgramOnPath ("notify-send", first.getFullPathName()), juce::File());
    EXPECT_EQ (kalmora::findProgramOnPath ("notify-send", {}), juce::File());
}

TEST_F (ProgramFolder, TheDesktopCommandShowsTheNotificationAndIsNotWaitedFor)
{
    // The command stays blocked on the pipe until the test lets it go, after send has returned.
    const auto gate = folder.getChildFile ("gate");
    const auto shown = folder.getChildFile ("shown");
    // A FIFO that only the owner can read or write. The script's read blocks until the test writes
    // a line to it.
    ASSERT_EQ (::mkfifo (gate.getFullPathName().toRawUTF8(), 0600), 0);
    // The script writes each argument on its own line to a ".part" file, then renames it. The
    // shown file therefore appears complete, and the test never reads half of it.
    addScript ("notify-send", "read line < \"" + gate.getFullPathName() +
                                  "\"\n"
                                  "printf '%s\\n' \"$@\" > \"" +
                                  shown.getFullPathName() +
                                  ".part\"\n"
                                  "mv \"" +
                                  shown.getFullPathName() + ".part\" \"" + shown.getFullPathName() + "\"\n");

    auto sender = kalmora::createDesktopNotificationSender (folder.getFullPathName());
    sender->send ({ "id", "Auto Gain failed for Guest!", "Ensure the Guest microphone is connected and try again." });
    // send has returned while the command is still blocked, so the sender does not wait for it.
    EXPECT_FALSE (shown.exists());

    // Opened for reading too, so that opening does not wait for the command.
    const auto writer = ::open (gate.getFullPathName().toRawUTF8(), O_RDWR);
    ASSERT_GE (writer, 0);
    // The line releases the script's blocked read.
    ASSERT_EQ (::write (writer, "go\n", 3), 3);
    ASSERT_TRUE (testsupport::runMessageLoopUntil ([&] { return shown.exists(); }, "the command ran"));
    ::close (writer);
    // The first argument is --app-name, then come the title and the body, each as a separate
    // argument.
    EXPECT_EQ (shown.loadFileAsString(), "--app-name=Kalmora Zez\nAuto Gain failed for Guest!\nEnsure the Guest "
                                         "microphone is connected and try again.\n");
}

// The folder holds no notify-send, so the notification becomes exactly one log line:
// "Notification:", then the title and the body.
TEST_F (ProgramFolder, WithoutTheDesktopCommandTheNotificationGoesToTheLog)
{
    const testsupport::LogCapture log;
    auto sender = kalmora::createDesktopNotificationSender (folder.getFullPathName());
    sender->send ({ "id", "Auto Gain failed for Host!", "Ensure the Host microphone is connected and try again." });

    EXPECT_THAT (
        log.linesContaining ("Auto Gain failed for Host!"),
        ::testing::ElementsAre (
            "Notification: Auto Gain failed for Host! Ensure the Host microphone is connected and try again."));
}

} // namespace
