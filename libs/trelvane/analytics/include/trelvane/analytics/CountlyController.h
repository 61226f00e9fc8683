#pragma once

#include "trelvane/analytics/CountlyEvent.h"
#include "trelvane/analytics/CountlyUser.h"

#include <juce_analytics/juce_analytics.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <memory>

namespace trelvane::analytics
{

/** One usage session at a time, custom events and the user's identity, reported as entries of the
    framework's analytics dispatcher, where the sender picks them up.

    A session is begun, updated every 60 s with the whole seconds since the previous report, and
    ended with the seconds since the last update; it counts as running while the update timer runs.
    Construction registers the sender with the dispatcher; destruction removes (and deletes) every
    destination the dispatcher holds, which stops the sender. It does not end a running session:
    the owner does that first, so that the end is still queued.

    Lives on the message thread; owned and destroyed there by the analytics controller (one per
    process, as the dispatcher is a singleton). */
class CountlyController : private juce::Timer
{
public:
    struct Settings
    {
        /** The service's base address. */
        juce::URL serverUrl;
        /** The service's application key, 40 hexadecimal digits. */
        juce::String appKey;
        /** Where user.id (and the sender's files) live. */
        juce::File analyticsDirectory;
        bool suspended = false;
        /** Empty for no checksum. */
        juce::String checksumSalt;
    };

    /** Makes the sender that is registered with the dispatcher (which takes ownership). It gets the
        settings and the user, which outlives it. */
    using DestinationFactory =
        std::function<std::unique_ptr<juce::AnalyticsDestination> (const Settings&, CountlyUser&)>;

    /** What "now" is: the wall clock stamps the events this controller makes, the steady clock
        measures session durations, so that a change of the system's time never shows in one. An
        empty function stands for the system's own clock. */
    struct Clock
    {
        std::function<juce::Time()> wallTime;
        std::function<std::chrono::steady_clock::time_point()> steadyTime;
    };

    static constexpr int sessionUpdatePeriodMilliseconds = 60000;

    /** Reads or creates the user's identity, sets the dispatcher's suspension from the settings,
        gives it the user id and registers the sender that makeSender builds (nothing when it is
        empty). Without a clock the system's clocks are used. */
    CountlyController (const Settings& settings, DestinationFactory makeSender, Clock clock = {});
    ~CountlyController() override;

    CountlyController (const CountlyController&) = delete;
    CountlyController& operator= (const CountlyController&) = delete;

    /** Logs a session begin and starts the update timer; beginning while running restarts the timer
        and logs a second begin. */
    void beginSession();
    /** Stops the update timer and logs a session end with the seconds since the previous report. */
    void endSession();
    /** The 60-second update: logs a session update with the seconds since the previous report. */
    void timerCallback() override;

    bool getSessionRunning() const;
    /** Unless suspended, begins or ends the session when it is not already as asked. */
    void setSessionRunning (bool shouldRun);

    /** Suspends or resumes the dispatcher (which drops every entry while suspended) and closes or
        opens the gate of every destination that has one. The settings' suspension at construction
        reaches only the dispatcher: the sender's gate stays closed until this is called, so that
        nothing leaves before the owner has applied the user's consent. */
    void setSuspended (bool shouldBeSuspended);
    bool isSuspended() const { return suspended; }
    /** Debug output of sessions and events, only while not suspended. */
    void setLoggingEnabled (bool shouldLog);

    /** The user declined: every destination with a gate drops what it holds for later. */
    void discardQueued();

    /** Only "session_duration": the last measured span in whole seconds (fraction dropped). */
    juce::StringPairArray getUpdateSessionParameters() const;
    void resetDurationSinceLastSessionUpdate();
    void updateDurationSinceLastSessionUpdate();

    void addEvent (const CountlyEvent& event);
    /** The event of that name, stamped with the wall clock. */
    void addEvent (const juce::String& name);
    /** At most once per run for each identifier (compared exactly); the identifier is spent even
        when the dispatcher was suspended and dropped the event. */
    void addSingleFireEvent (const CountlyEvent& event, const juce::String& identifier);
    /** A "[CLY]_star_rating" event with rating, platform, app_version, then comment and email when
        they are not empty. */
    void addStarRating (int rating, const juce::String& comment, const juce::String& email);

    /** Hands a crash log left by the previous run to the dispatcher's destinations and deletes the
        file (see handOverCrashLog). Uses no state of this object. */
    void sendCrashLogs (const juce::File& crashLogFile) const;

    /** Any thread: takes the user's lock. */
    void addPropertyToUser (const juce::String& key, const juce::String& value);
    const CountlyUser& getUser() const { return user; }

private:
    void logEntry (const juce::String& name, const juce::StringPairArray& parameters, int type);
    /** The event with the wall clock's time as its timestamp. */
    CountlyEvent stamped (CountlyEvent event) const;

    const Clock clock;
    std::chrono::steady_clock::time_point lastSessionUpdate;
    std::chrono::steady_clock::duration sessionDuration {};
    juce::StringArray singleFireEvents;
    CountlyUser user;
    bool suspended = true;
    bool loggingEnabled = false;
};

/** The framework's analytics dispatcher, a process-wide singleton. */
juce::Analytics& getAnalytics();

/** Registers the sender that makeSender builds with the dispatcher, which owns it from then on. */
void startLoggingThread (const CountlyController::Settings& settings, CountlyUser& user,
                         const CountlyController::DestinationFactory& makeSender);

/** Removes and deletes every destination of the dispatcher; a sender stops its thread (and saves
    what it could not send) as it goes. */
void stopLoggingThread();

/** Debug text: "{ name = " + name + ", " + the tags' description + "}". */
juce::String eventToString (const CountlyEvent& event);
/** Writes "Event: " and the event's debug text to the debug output. */
void debugLogEvent (const CountlyEvent& event);

} // namespace trelvane::analytics
