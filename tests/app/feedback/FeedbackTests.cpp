/*
 * Tests when the app asks the user for feedback. isFeedbackOverdue is checked as a pure function
 * of the current time, the last submission, the last dismissal and the command line. The
 * FeedbackFile fixture gives each controller a model, a dispatcher and a clock the test moves. A
 * controller reads feedback.xml when it is built, sets the model's overdue flag, and writes the
 * new time back when a GiveFeedback or DismissFeedback action arrives. Most tests first build and
 * drop one controller, so the file already holds a first-start dismissal at `start`.
 */
#include <feedback/UserFeedbackController.h>
#include <model/Actions.h>
#include <testsupport/HostileFiles.h>
#include <testsupport/LogCapture.h>
#include <testsupport/MessageLoop.h>
#include <testsupport/ScopedCommandLine.h>
#include <trelvane/SettingsDirectory.h>

#include <gtest/gtest.h>

namespace
{

using juce::RelativeTime;
using juce::Time;
using kalmora::Model;
using kalmora::UserFeedbackController;

// The zero time stands for "never", as in a user who has never submitted.
const Time epoch { 0 };
// A fixed UTC time with milliseconds, so the ISO times the controller writes can be compared
// exactly as text.
const Time start { 2026, 2, 5, 14, 7, 9, 123, false };

TEST (FeedbackDueRule, FollowsTheLimitsOfSubmissionAndDismissal)
{
    struct Case
    {
        const char* what;
        Time lastSubmission;
        Time lastDismissal;
        juce::StringArray arguments;
        bool due;
    };

    // daysAgo (14) is exactly 14 × 24 hours before start. Adding one millisecond makes it just
    // under that, which the rows use to show that each limit is inclusive.
    const auto daysAgo = [] (double days) { return start - RelativeTime::days (days); };
    const auto oneMillisecond = RelativeTime::milliseconds (1);

    // The rows show the rule. Feedback is due once the dismissal is at least 14 days old and any
    // submission is at least 90 days old. A time after now never makes it due. Only the exact flag
    // "--request-feedback", with no value and in lower case, forces it due whatever the times. For
    // example, a submission 120 days ago with a dismissal 10 days ago is not due, because the
    // dismissal is too recent.
    const Case cases[] {
        { "first start, nothing passed", epoch, start, {}, false },
        { "dismissed exactly 14 days ago, never submitted", epoch, daysAgo (14), {}, true },
        { "dismissed just under 14 days ago", epoch, daysAgo (14) + oneMillisecond, {}, false },
        { "dismissed 13 days ago", epoch, daysAgo (13), {}, false },
        { "submitted 89 days ago, dismissed 30", daysAgo (89), daysAgo (30), {}, false },
        { "submitted 90 days ago, dismissed 30", daysAgo (90), daysAgo (30), {}, true },
        { "submitted just under 90 days ago", daysAgo (90) + oneMillisecond, daysAgo (30), {}, false },
        { "submitted 120 days ago, dismissed 10", daysAgo (120), daysAgo (10), {}, false },
        { "dismissal in the future", epoch, start + RelativeTime::days (30), {}, false },
        { "submission in the future", start + RelativeTime::days (100), epoch, {}, false },
        { "asked for on the command line", start, start, { "--request-feedback" }, true },
        { "asked for among other arguments", start, start, { "--bypass-updater", "--request-feedback" }, true },
        { "asked for in other letter case", start, start, { "--Request-Feedback" }, false },
        { "asked for with a value", start, start, { "--request-feedback=1" }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (kalmora::isFeedbackOverdue (start, c.lastSubmission, c.lastDismissal, c.arguments), c.due) << c.what;
}

/** The settings folder of the test's HOME without a feedback file, and a clock the test moves. */
class FeedbackFile : public ::testing::Test
{
protected:
    // The Feedback folder is deleted before and after each test, so a file left by another test or
    // run cannot change the first-start behaviour.
    FeedbackFile() { file.getParentDirectory().deleteRecursively(); }

    ~FeedbackFile() override { file.getParentDirectory().deleteRecursively(); }

    // Every controller shares the fixture's model and dispatcher and reads `now` through the
    // lambda at each call, so moving `now` later changes the times that controller records.
    std::unique_ptr<UserFeedbackController> makeController()
    {
        return std::make_unique<UserFeedbackController> (model, dispatcher, [this] { return now; });
    }

    // Lines end in CR LF, as in the file the controller writes.
    static juce::String line (const juce::String& text) { return text + "\r\n"; }

    // Builds the whole expected text: the declaration, an empty line, the Feedback root, and each
    // child on its own line indented by two spaces.
    static juce::String expectedFile (const juce::StringArray& children)
    {
        auto text = line ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + line ({}) + line ("<Feedback>");

        for (const auto& child : children)
            text << line ("  " + child);

        return text + line ("</Feedback>");
    }

    // Gives the element without its leading "<", which callers add. The time is ISO 8601 with
    // dividers.
    static juce::String element (const char* type, Time time)
    {
        return juce::String (type) + " time=\"" + time.toISO8601 (true) + "\"/>";
    }

    juce::String fileText() const { return file.loadFileAsString(); }

    const juce::File file = kalmora::getUserFeedbackSettingsFile();
    Time now = start;
    Model model;
    trelvane::AsyncActionDispatcher dispatcher;
};

// The file is feedback.xml in a Feedback folder directly under the user settings directory.
TEST_F (FeedbackFile, IsInTheFeedbackFolderOfTheSettingsFolder)
{
    EXPECT_EQ (file.getFileName(), "feedback.xml");
    EXPECT_EQ (file.getParentDirectory().getFileName(), "Feedback");
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(), trelvane::getUserSettingsDirectory());
}

// The model's flag is set beforehand, yet the first start clears it and records now as the
// dismissal, so the first request can only come later.
TEST_F (FeedbackFile, FirstStartWritesTheDismissalTimeWithCrLfAndAsksNothing)
{
    model.setUserFeedbackIsOverdue (true);
    const auto controller = makeController();

    EXPECT_FALSE (controller->feedbackIsOverdue());
    EXPECT_FALSE (model.getUserFeedbackIsOverdue());
    EXPECT_EQ (fileText(), expectedFile ({ "<" + element ("LastDismissal", start) }));
}

// The 14-day limit counts from the first-start dismissal: day 13 is not due, day 14 is. The
// model's flag follows each new controller's decision.
TEST_F (FeedbackFile, BecomesDueFourteenDaysAfterTheFirstStartAndNotADayEarlier)
{
    makeController().reset();

    now = start + RelativeTime::days (13);
    EXPECT_FALSE (makeController()->feedbackIsOverdue());
    EXPECT_FALSE (model.getUserFeedbackIsOverdue());

    now = start + RelativeTime::days (14);
    EXPECT_TRUE (makeController()->feedbackIsOverdue());
    EXPECT_TRUE (model.getUserFeedbackIsOverdue());
}

// The command line forces the request, but the controller writes nothing: the text and the
// modification time both stay as they were.
TEST_F (FeedbackFile, AskingOnTheCommandLineMakesItDueAndWritesNothing)
{
    makeController().reset();
    const auto before = fileText();
    const auto modified = file.getLastModificationTime();

    const testsupport::ScopedCommandLine arguments ({ "--request-feedback" });
    now = start + RelativeTime::days (1);
    const auto controller = makeController();

    EXPECT_TRUE (model.getUserFeedbackIsOverdue());
    EXPECT_EQ (fileText(), before);
    EXPECT_EQ (file.getLastModificationTime(), modified);
}

TEST_F (FeedbackFile, GivingFeedbackAddsTheSubmissionAfterTheDismissalAndClearsTheRequest)
{
    makeController().reset();
    now = start + RelativeTime::days (20);
    const auto controller = makeController();
    ASSERT_TRUE (model.getUserFeedbackIsOverdue());

    now = start + RelativeTime::days (21);
    // The action goes through the message loop, so the test waits below. The submission records
    // day 21, the clock's time when the action is handled, not day 20 when the controller started.
    dispatcher.dispatch (std::make_unique<kalmora::actions::GiveFeedback>());
    ASSERT_TRUE (
        testsupport::runMessageLoopUntil ([&] { return ! model.getUserFeedbackIsOverdue(); }, "the request cleared"));

    // The dismissal stays first and the submission is added after it.
    EXPECT_EQ (fileText(),
               expectedFile ({ "<" + element ("LastDismissal", start), "<" + element ("LastSubmission", now) }));
}

// A plain juce::Message is ignored. DismissFeedback replaces the single LastDismissal with the
// current time rather than adding a second one.
TEST_F (FeedbackFile, DismissingRecordsItsTimeAndOtherActionsAreIgnored)
{
    makeController().reset();
    now = start + RelativeTime::days (20);
    const auto controller = makeController();

    now = start + RelativeTime::days (22);
    dispatcher.notifyListenersSync (juce::Message());
    EXPECT_TRUE (model.getUserFeedbackIsOverdue());
    EXPECT_EQ (fileText(), expectedFile ({ "<" + element ("LastDismissal", start) }));

    dispatcher.notifyListenersSync (kalmora::actions::DismissFeedback());
    EXPECT_FALSE (model.getUserFeedbackIsOverdue());
    EXPECT_EQ (fileText(), expectedFile ({ "<" + element ("LastDismissal", now) }));

    // The next start decides by the new dismissal.
    now = start + RelativeTime::days (35);
    // Day 35 is 13 days after the day-22 dismissal, so nothing is due. Day 36 is 14 days after it,
    // so the request is due.
    EXPECT_FALSE (makeController()->feedbackIsOverdue());
    now = start + RelativeTime::days (36);
    EXPECT_TRUE (makeController()->feedbackIsOverdue());
}

// Text that does not parse counts as a first start and is overwritten. Later writes then build on
// the good file instead of failing again.
TEST_F (FeedbackFile, AFileThatIsNotXmlIsWrittenAfreshSoTheRequestIsNotDueAtEveryStart)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("this is not <xml"));

    const auto controller = makeController();

    EXPECT_FALSE (model.getUserFeedbackIsOverdue());
    EXPECT_EQ (fileText(), expectedFile ({ "<" + element ("LastDismissal", start) }));

    now = start + RelativeTime::days (1);
    dispatcher.notifyListenersSync (kalmora::actions::GiveFeedback());
    EXPECT_EQ (fileText(),
               expectedFile ({ "<" + element ("LastDismissal", start), "<" + element ("LastSubmission", now) }));
}

// A readable file with another root keeps that root, and its LastDismissal is still used: 14 days
// later the request is due.
TEST_F (FeedbackFile, AFileWithAnotherRootIsUsedAsItIs)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    ASSERT_TRUE (file.replaceWithText ("<Other><LastDismissal time=\"" + start.toISO8601 (true) + "\"/></Other>"));

    now = start + RelativeTime::days (14);
    const auto controller = makeController();
    EXPECT_TRUE (model.getUserFeedbackIsOverdue());

    dispatcher.notifyListenersSync (kalmora::actions::DismissFeedback());
    EXPECT_TRUE (fileText().contains ("<Other>"));
    EXPECT_TRUE (fileText().contains (element ("LastDismissal", now)));
}

// Whatever a crash, a full disk or a mistake left as feedback.xml, the start neither hangs nor fails
// and counts as the first one; the first answer keeps the old file aside before writing a good one.
TEST_F (FeedbackFile, AHostileFileCountsAsTheFirstStartAndIsKeptAsideWhenWritten)
{
    // A good file whose dismissal, 30 days old, would make the request due. hostileFiles builds
    // broken variants of it, bounded by the cache's maximum file size.
    const auto good = expectedFile ({ "<" + element ("LastDismissal", start - RelativeTime::days (30)) });
    auto forms = testsupport::hostileFiles (good, UserFeedbackController::FeedbackSettingsCache::maximumFileSize);
    // Well-formed XML whose time attribute does not parse as a time.
    forms.push_back ({ "a time that is not a time",
                       [] (const juce::File& f) { f.replaceWithText ("<Feedback><LastDismissal time=\"soon\"/></Feedback>"); } });

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        // Each form starts in a fresh folder, so no form sees another's leftovers.
        file.getParentDirectory().deleteRecursively();
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        form.make (file);
        testsupport::LogCapture log;

        const auto controller = makeController();

        // As at a first start: the dismissal is now, so nothing is due.
        EXPECT_FALSE (model.getUserFeedbackIsOverdue());
        EXPECT_EQ (fileText(), expectedFile ({ "<" + element ("LastDismissal", start) }));
        // keptAside says for each form whether its old content is expected beside the file as
        // feedback.xml.unreadable.
        EXPECT_EQ (testsupport::somethingIsAt (file.getSiblingFile ("feedback.xml.unreadable")), form.keptAside);
        // Exactly one log line names the ignored file for each form.
        EXPECT_EQ (log.linesContaining (file.getFullPathName().toStdString() + " ignored").size(), 1u);
        testsupport::removeHostileFile (file);
    }
}

// Once the controller is destroyed, a dismissal changes nothing on disk, which shows it stopped
// listening to the dispatcher.
TEST_F (FeedbackFile, TheControllerLeavesTheDispatcherWhenItGoes)
{
    makeController().reset();
    const auto before = fileText();

    now = start + RelativeTime::days (3);
    dispatcher.notifyListenersSync (kalmora::actions::DismissFeedback());

    EXPECT_EQ (fileText(), before);
}

TEST (FeedbackTime, TimeSinceCountsFromTheGivenTimeToNow)
{
    const auto before = Time::getCurrentTime();
    const auto elapsed = kalmora::timeSince (before - RelativeTime::days (3));
    const auto after = Time::getCurrentTime();

    // Whole milliseconds: the spans are sums of seconds in floating point, which can differ in
    // their last bit for the same instant.
    const auto threeDays = RelativeTime::days (3).inMilliseconds();
    // The lower bound is three days minus 1 ms. The upper bound is three days, plus the time the
    // call took, plus 1 ms.
    EXPECT_GE (elapsed.inMilliseconds(), threeDays - 1);
    EXPECT_LE (elapsed.inMilliseconds(), (after - before).inMilliseconds() + threeDays + 1);
}

} // namespace
