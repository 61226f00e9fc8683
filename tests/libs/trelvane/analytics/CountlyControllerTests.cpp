#include <trelvane/Project.h>
#include <trelvane/analytics/CountlyController.h>
#include <trelvane/analytics/SendingGate.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using trelvane::analytics::CountlyController;
using trelvane::analytics::CountlyEvent;
using trelvane::analytics::CountlyUser;
using trelvane::analytics::getAnalytics;
using Entry = juce::AnalyticsDestination::AnalyticsEvent;
using Pairs = std::vector<std::pair<std::string, std::string>>;

/** What the dispatcher handed to the stand-in sender, kept past the sender's deletion. */
struct Delivered
{
    // Every entry passed to logEvent, in the order it arrived.
    std::vector<Entry> entries;
    // The address of the user the factory was given, compared with the controller's own user to
    // show they are one object.
    const CountlyUser* user = nullptr;
    // Set by the sender's destructor; readable after the sender is gone because the fixture holds
    // the same shared record.
    bool senderDeleted = false;
    // Each argument given to setSendingAllowed, in call order, so the tests can tell that no call
    // happened as well as what was sent.
    std::vector<bool> gateSettings;
    // Counts discardQueued calls.
    int discards = 0;
};

// One object plays both roles the factory must supply, so events and gate calls land in the same
// record.
class RecordingSender : public juce::AnalyticsDestination,
                        public trelvane::analytics::SendingGate
{
public:
    explicit RecordingSender (std::shared_ptr<Delivered> deliveredTo)
        : delivered (std::move (deliveredTo))
    {
    }

    ~RecordingSender() override { delivered->senderDeleted = true; }

    void logEvent (const Entry& entry) override { delivered->entries.push_back (entry); }
    void setSendingAllowed (bool allowed) override { delivered->gateSettings.push_back (allowed); }
    void discardQueued() override { ++delivered->discards; }

private:
    std::shared_ptr<Delivered> delivered;
};

// Walks keys and values by the same index, so the pairs keep the list's order and Logged
// comparisons are order-sensitive.
Pairs pairsOf (const juce::StringPairArray& list)
{
    Pairs pairs;

    for (int i = 0; i < list.size(); ++i)
        pairs.emplace_back (list.getAllKeys()[i].toStdString(), list.getAllValues()[i].toStdString());

    return pairs;
}

/** One logged entry as the tests compare it. */
struct Logged
{
    int type;
    std::string name;
    Pairs parameters;

    // Compares type, name and the parameters in order; the same pairs in another order fail.
    bool operator== (const Logged&) const = default;

    // Lets gtest print a mismatch as the type, the quoted name and key=value pairs.
    friend void PrintTo (const Logged& l, std::ostream* os)
    {
        *os << "{" << l.type << " '" << l.name << "'";

        for (const auto& [key, value] : l.parameters)
            *os << " " << key << "=" << value;

        *os << "}";
    }
};

class SessionController : public ::testing::Test
{
protected:
    // Removes the uuid-named parent, which also takes the Analytics folder and anything the
    // controller wrote into it.
    void TearDown() override { folder.getParentDirectory().deleteRecursively(); }

    // The factory captures the shared record by value, so each sender it makes writes there. The
    // clock lambdas read this fixture's now and steadyNow, which means the controller must be
    // destroyed before the fixture.
    std::unique_ptr<CountlyController> makeController (bool suspended = false)
    {
        CountlyController::Settings settings;
        settings.serverUrl = juce::URL ("https://analytics.invalid/");
        settings.appKey = "0123456789abcdef0123456789abcdef01234567";
        settings.analyticsDirectory = folder;
        settings.suspended = suspended;

        return std::make_unique<CountlyController> (
            settings,
            [d = delivered] (const CountlyController::Settings&, CountlyUser& user)
            {
                // Kept so a test can check it is the controller's own user.
                d->user = &user;
                return std::make_unique<RecordingSender> (d);
            },
            CountlyController::Clock { [this] { return now; }, [this] { return steadyNow; } });
    }

    /** Time passes: both clocks move on. */
    void advance (double seconds)
    {
        // A double number of seconds is cast to the steady clock's tick, truncating any remainder
        // smaller than one tick.
        now += juce::RelativeTime::seconds (seconds);
        steadyNow += std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (seconds));
    }

    /** The system's time is set: only the wall clock moves. */
    void setWallClockBy (double seconds) { now += juce::RelativeTime::seconds (seconds); }

    // Rebuilt from delivered entries on each call, so it always reflects everything sent so far.
    std::vector<Logged> logged() const
    {
        std::vector<Logged> result;

        for (const auto& entry : delivered->entries)
            result.push_back ({ entry.eventType, entry.name.toStdString(), pairsOf (entry.parameters) });

        return result;
    }

    // A name no other test process can pick at the same moment.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kalmora-analytics-sessions-" + juce::Uuid().toString())
                            .getChildFile ("Analytics");
    // Shared by the fixture and every sender made for it.
    std::shared_ptr<Delivered> delivered = std::make_shared<Delivered>();
    juce::Time now { 2026, 11, 12, 20, 0 };
    std::chrono::steady_clock::time_point steadyNow { std::chrono::hours (5) };
};

// The expected begin entry: type 1, no name and no parameters. Update and end use types 3 and 2
// and carry session_duration.
Logged begin()
{
    return { 1, "", {} };
}
Logged update (const char* seconds)
{
    return { 3, "", { { "session_duration", seconds } } };
}
Logged end (const char* seconds)
{
    return { 2, "", { { "session_duration", seconds } } };
}

enum class Step
{
    begin,
    timerFires,
    end,
    /** The system's time is set by the given seconds; no time passes. */
    wallClockSet,
};

// Each pair gives the seconds to pass first and then the step to take.
struct SessionCase
{
    const char* what;
    std::vector<std::pair<double, Step>> afterSecondsThen;
    std::vector<Logged> expected;

    friend void PrintTo (const SessionCase& c, std::ostream* os) { *os << c.what; }
};

class SessionDurations : public SessionController, public ::testing::WithParamInterface<SessionCase>
{
};

TEST_P (SessionDurations, CountTheWholeSecondsSinceThePreviousReport)
{
    const auto& c = GetParam();
    auto controller = makeController();

    for (const auto& [seconds, step] : c.afterSecondsThen)
    {
        // Setting the system's time passes no time, so the steady clock stays where it is and no
        // controller call is made.
        if (step == Step::wallClockSet)
        {
            setWallClockBy (seconds);
            continue;
        }

        // Every other step lets the seconds pass on both clocks before the call.
        advance (seconds);

        switch (step)
        {
        case Step::begin:
            controller->beginSession();
            break;
        case Step::timerFires:
            controller->timerCallback();
            break;
        case Step::end:
            controller->endSession();
            break;
        // Never reached, because wallClockSet continues above; listing it covers every enumerator
        // of the switch.
        case Step::wallClockSet:
            break;
        }
    }

    EXPECT_EQ (logged(), c.expected) << c.what;
}

// In "the timer fired late", reports at 60.4, 120.4 and 150 s give 60, 60 and 29. Each duration is
// the whole seconds since the previous report's actual time, so 29.6 becomes 29 and the lost
// fraction is never carried. The clock-set cases expect steady-clock durations whichever way the
// wall clock jumped.
INSTANTIATE_TEST_SUITE_P (
    Sessions, SessionDurations,
    ::testing::Values (
        SessionCase { "150 s",
                      { { 5, Step::begin }, { 60, Step::timerFires }, { 60, Step::timerFires }, { 30, Step::end } },
                      { begin(), update ("60"), update ("60"), end ("30") } },
        SessionCase { "the timer fired late",
                      { { 0, Step::begin }, { 60.4, Step::timerFires }, { 60, Step::timerFires }, { 29.6, Step::end } },
                      { begin(), update ("60"), update ("60"), end ("29") } },
        SessionCase { "ended after 59.9 s", { { 0, Step::begin }, { 59.9, Step::end } }, { begin(), end ("59") } },
        SessionCase { "ended at once", { { 0, Step::begin }, { 0, Step::end } }, { begin(), end ("0") } },
        SessionCase { "a second session counts from its own begin",
                      { { 0, Step::begin }, { 10, Step::end }, { 100, Step::begin }, { 5, Step::end } },
                      { begin(), end ("10"), begin(), end ("5") } },
        // The time the session took, whatever the system's clock was set to meanwhile.
        SessionCase { "the system's time set back an hour",
                      { { 0, Step::begin },
                        { 30, Step::timerFires },
                        { -3600, Step::wallClockSet },
                        { 60, Step::timerFires },
                        { 4, Step::end } },
                      { begin(), update ("30"), update ("60"), end ("4") } },
        SessionCase { "the system's time set forward a day",
                      { { 0, Step::begin },
                        { 86400, Step::wallClockSet },
                        { 60, Step::timerFires },
                        { 2, Step::end } },
                      { begin(), update ("60"), end ("2") } }));

// Durations leave the wall clock alone: the events the controller stamps carry the system's time,
// set back or forward as it is.
TEST_F (SessionController, EventsItMakesCarryTheWallClocksTime)
{
    // The steps are -3600 and then 86400 seconds, each applied to the wall clock alone.
    auto controller = makeController();

    for (const auto step : { -3600.0, 86400.0 })
    {
        setWallClockBy (step);
        // Whole seconds of the wall clock after the jump, taken by integer division of its
        // milliseconds.
        const auto seconds = std::to_string (now.toMilliseconds() / 1000);

        controller->addEvent ("named");
        controller->addStarRating (5, {}, {});

        const auto entries = logged();
        ASSERT_GE (entries.size(), 2u);

        // The last two entries are the named event and the star rating; each must start with that
        // timestamp.
        for (const auto& entry : { entries[entries.size() - 2], entries.back() })
            EXPECT_EQ (entry.parameters[0], (std::pair<std::string, std::string> { "timestamp", seconds })) << entry.name;
    }
}

TEST_F (SessionController, ASessionRunsWhileItsUpdateTimerRuns)
{
    auto controller = makeController();
    EXPECT_FALSE (controller->getSessionRunning());

    // The second call adds nothing: only one begin is expected.
    controller->setSessionRunning (true);
    controller->setSessionRunning (true);
    EXPECT_TRUE (controller->getSessionRunning());

    // No time has passed, so the update reports 0 and the session keeps running.
    controller->timerCallback();
    EXPECT_TRUE (controller->getSessionRunning());

    controller->setSessionRunning (false);
    // Likewise, the repeated stop yields a single end.
    controller->setSessionRunning (false);
    EXPECT_FALSE (controller->getSessionRunning());

    EXPECT_EQ (logged(), (std::vector<Logged> { begin(), update ("0"), end ("0") }));
}

// What the analytics controller relies on when consent is withdrawn: the end is queued first and
// reaches the sender; once suspended, nothing more does, and a single-fire identifier is spent.
TEST_F (SessionController, AnEndQueuedBeforeSuspendingIsKeptAndNothingAfterIt)
{
    auto controller = makeController();
    controller->beginSession();
    advance (12);
    controller->endSession();
    // The end is sent before suspending, so it stays among what the sender received.
    controller->setSuspended (true);

    // While suspended, asking for a running session leaves it stopped.
    controller->setSessionRunning (true);
    EXPECT_FALSE (controller->getSessionRunning());
    controller->beginSession();
    controller->addEvent (CountlyEvent ("dropped"));
    // The identifier is spent even though the event is dropped, so the call after resuming sends
    // nothing either.
    controller->addSingleFireEvent (CountlyEvent ("once"), "once");
    controller->endSession();

    controller->setSuspended (false);
    controller->addSingleFireEvent (CountlyEvent ("once"), "once");

    EXPECT_EQ (logged(), (std::vector<Logged> { begin(), end ("12") }));
}

TEST_F (SessionController, StartsSuspendedWhenTheSettingsSaySo)
{
    // The settings make the controller suspended from the start, which drops the begin.
    auto controller = makeController (true);
    EXPECT_TRUE (controller->isSuspended());

    controller->beginSession();
    EXPECT_TRUE (logged().empty());

    controller->setSuspended (false);
    controller->addEvent (CountlyEvent ("kept"));
    EXPECT_EQ (logged().size(), 1u);
}

// The settings' suspension never opens the sender's gate: only the owner's own call does, once it
// has read the consent.
TEST_F (SessionController, TheSendersGateFollowsOnlyExplicitSuspension)
{
    // Suspension read from the settings leaves the gate untouched, so no setting is recorded.
    auto controller = makeController (false);
    EXPECT_FALSE (controller->isSuspended());
    EXPECT_TRUE (delivered->gateSettings.empty());

    controller->setSuspended (false);
    controller->setSuspended (true);
    // Each explicit call passes the opposite of the suspension: false gives true and true gives
    // false.
    EXPECT_EQ (delivered->gateSettings, (std::vector<bool> { true, false }));
}

TEST_F (SessionController, RegistersTheSenderWithTheUserAndRemovesItAtTheEnd)
{
    auto controller = makeController();

    // Depends on no other destination being registered with the shared analytics object while this
    // test runs.
    EXPECT_EQ (getAnalytics().getDestinations().size(), 1);
    EXPECT_EQ (delivered->user, &controller->getUser());

    controller->beginSession();
    ASSERT_EQ (delivered->entries.size(), 1u);
    // Each entry carries the identifier the controller stores in user.id under its folder.
    EXPECT_EQ (delivered->entries.front().userID, folder.getChildFile ("user.id").loadFileAsString());

    // Destroying the controller deletes the sender and unregisters it.
    controller.reset();
    EXPECT_TRUE (delivered->senderDeleted);
    EXPECT_EQ (getAnalytics().getDestinations().size(), 0);
}

TEST_F (SessionController, EventsTravelAsTheirTagsAndSingleFireOnesOnlyOnce)
{
    auto controller = makeController();
    // An explicit timestamp replaces the wall clock's, and segmentation keys travel prefixed with
    // _seg_.
    auto event = CountlyEvent ("clicked").withSegmentation ("button", "mute");
    event.setTimestamp (1700000000);

    controller->addEvent (event);
    controller->addSingleFireEvent (CountlyEvent ("first run").withCount (2), "first");
    // The same identifier "first" again, so nothing is sent; "First" differs in case and is sent
    // with count 4.
    controller->addSingleFireEvent (CountlyEvent ("first run").withCount (3), "first");
    controller->addSingleFireEvent (CountlyEvent ("first run").withCount (4), "First");

    const auto entries = logged();
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (
        entries[0],
        (Logged { 0, "clicked", { { "timestamp", "1700000000" }, { "count", "1" }, { "_seg_button", "mute" } } }));
    // Parameter 0 is the timestamp, so the count is at index 1.
    EXPECT_EQ (entries[1].parameters[1], (std::pair<std::string, std::string> { "count", "2" }));
    EXPECT_EQ (entries[2].parameters[1], (std::pair<std::string, std::string> { "count", "4" }));
}

// keys lists the segmentation keys the rating must carry, in order.
struct RatingCase
{
    const char* comment;
    const char* email;
    std::vector<std::string> keys;

    friend void PrintTo (const RatingCase& c, std::ostream* os)
    {
        *os << "comment '" << c.comment << "', email '" << c.email << "'";
    }
};

class StarRating : public SessionController, public ::testing::WithParamInterface<RatingCase>
{
};

TEST_P (StarRating, CarriesItsSegmentationInOrder)
{
    const auto& c = GetParam();
    auto controller = makeController();
    controller->addStarRating (4, c.comment, c.email);

    ASSERT_EQ (delivered->entries.size(), 1u);
    // The delivered entry is rebuilt into an event so its name and segmentation can be read back.
    const CountlyEvent event (delivered->entries.front());
    EXPECT_EQ (event.getName(), "[CLY]_star_rating");

    std::vector<std::string> keys;

    for (const auto& pair : event.getSegmentation())
        keys.push_back (pair.first.toStdString());

    EXPECT_EQ (keys, c.keys);

    const auto segmentation = event.getSegmentation();
    EXPECT_EQ (segmentation[0].second, "4");
    // The platform is the system's name cut before its last space.
    EXPECT_EQ (segmentation[1].second,
               juce::SystemStats::getOperatingSystemName().upToLastOccurrenceOf (" ", false, false));
    EXPECT_EQ (segmentation[2].second, trelvane::getProjectVersion());
}

// An empty comment or email leaves its key out, and a comment always comes before an email.
INSTANTIATE_TEST_SUITE_P (
    Ratings, StarRating,
    ::testing::Values (
        RatingCase { "", "", { "rating", "platform", "app_version" } },
        RatingCase { "", "user@example.invalid", { "rating", "platform", "app_version", "email" } },
        RatingCase { "fine", "", { "rating", "platform", "app_version", "comment" } },
        RatingCase { "fine", "user@example.invalid", { "rating", "platform", "app_version", "comment", "email" } }));

} // namespace
