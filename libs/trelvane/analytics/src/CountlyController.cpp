/*
 * Drives sessions and events into the framework's single Analytics instance. beginSession logs a
 * begin and starts a timer whose ticks log updates; endSession stops the timer and logs an end.
 * Each report carries the seconds since the previous report. Whether the timer runs is the
 * session's only running state. Suspension is set on the Analytics instance and on every
 * destination that is a SendingGate, and the destination comes from a factory at construction and
 * is deleted at destruction.
 */
#include "trelvane/analytics/CountlyController.h"

#include "trelvane/analytics/CrashLog.h"
#include "trelvane/analytics/Metrics.h"
#include "trelvane/analytics/SendingGate.h"

#include <trelvane/Project.h>

namespace trelvane::analytics
{

namespace
{
    // Fills only the missing functions, so a caller can supply one clock and keep the system's
    // other.
    CountlyController::Clock withSystemClocks (CountlyController::Clock clock)
    {
        if (! clock.wallTime)
            clock.wallTime = [] { return juce::Time::getCurrentTime(); };

        if (! clock.steadyTime)
            clock.steadyTime = [] { return std::chrono::steady_clock::now(); };

        return clock;
    }
} // namespace

CountlyController::CountlyController (const Settings& settings, DestinationFactory makeSender, Clock clockToUse)
    : clock (withSystemClocks (std::move (clockToUse)))
    , lastSessionUpdate (clock.steadyTime())
    , user (settings.analyticsDirectory)
{
    // Runs before the sender below is added, so it reaches the Analytics instance but not that
    // sender's gate, which stays closed until a later setSuspended.
    setSuspended (settings.suspended);
    getAnalytics().setUserId (user.getUserId());
    startLoggingThread (settings, user, makeSender);
}

CountlyController::~CountlyController()
{
    stopTimer();
    // Deletes every destination the Analytics instance holds, after the timer stops so no tick
    // logs into a destination being torn down.
    stopLoggingThread();
}

void CountlyController::beginSession()
{
    // Reset first, so the first update counts from the begin: a begin at steady 100 s and a tick
    // at 160 s report "60"; an end at 175 s then reports "15".
    resetDurationSinceLastSessionUpdate();
    logEntry ({}, {}, entryType::sessionBegins);
    startTimer (sessionUpdatePeriodMilliseconds);

    if (loggingEnabled)
        juce::Logger::outputDebugString ("Analytics Session Started");
}

void CountlyController::endSession()
{
    stopTimer();
    updateDurationSinceLastSessionUpdate();
    logEntry ({}, getUpdateSessionParameters(), entryType::sessionEnds);

    if (loggingEnabled)
        juce::Logger::outputDebugString ("Analytics Session Ended");
}

void CountlyController::timerCallback()
{
    updateDurationSinceLastSessionUpdate();
    logEntry ({}, getUpdateSessionParameters(), entryType::sessionUpdate);
}

bool CountlyController::getSessionRunning() const
{
    return isTimerRunning();
}

void CountlyController::setSessionRunning (bool shouldRun)
{
    // While suspended nothing changes, so a session can neither begin nor end here.
    if (suspended || shouldRun == getSessionRunning())
        return;

    if (shouldRun)
        beginSession();
    else
        endSession();
}

void CountlyController::setSuspended (bool shouldBeSuspended)
{
    getAnalytics().setSuspended (shouldBeSuspended);
    suspended = shouldBeSuspended;

    // Only destinations that are SendingGates get the gate; any others see just the Analytics
    // instance's suspension.
    for (auto* destination : getAnalytics().getDestinations())
        if (auto* gate = dynamic_cast<SendingGate*> (destination))
            gate->setSendingAllowed (! shouldBeSuspended);
}

void CountlyController::setLoggingEnabled (bool shouldLog)
{
    loggingEnabled = shouldLog;
}

juce::StringPairArray CountlyController::getUpdateSessionParameters() const
{
    juce::StringPairArray parameters;
    // duration_cast truncates: 59.9 s is reported as "59".
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds> (sessionDuration).count();
    parameters.set ("session_duration", juce::String (static_cast<juce::int64> (seconds)));
    return parameters;
}

void CountlyController::resetDurationSinceLastSessionUpdate()
{
    lastSessionUpdate = clock.steadyTime();
}

void CountlyController::updateDurationSinceLastSessionUpdate()
{
    // Each report carries the time since the previous one, not since the session began.
    const auto now = clock.steadyTime();
    sessionDuration = now - lastSessionUpdate;
    lastSessionUpdate = now;
}

void CountlyController::addEvent (const CountlyEvent& event)
{
    logEntry (event.getName(), event.asTags(), entryType::customEvent);

    // The entry goes to logEntry either way; only the debug output is skipped while suspended.
    if (loggingEnabled && ! suspended)
        debugLogEvent (event);
}

void CountlyController::addEvent (const juce::String& name)
{
    addEvent (stamped (CountlyEvent (name)));
}

CountlyEvent CountlyController::stamped (CountlyEvent event) const
{
    // Milliseconds to whole seconds, truncated: 12345678 ms gives 12345.
    event.setTimestamp (clock.wallTime().toMilliseconds() / 1000);
    return event;
}

void CountlyController::discardQueued()
{
    for (auto* destination : getAnalytics().getDestinations())
        if (auto* gate = dynamic_cast<SendingGate*> (destination))
            gate->discardQueued();
}

void CountlyController::addSingleFireEvent (const CountlyEvent& event, const juce::String& identifier)
{
    // Compared case-sensitively, and the identifier is kept for the controller's life, so a repeat
    // is dropped even when the first one was logged under suspension.
    if (singleFireEvents.contains (identifier, false))
        return;

    singleFireEvents.add (identifier);
    addEvent (event);
}

void CountlyController::addStarRating (int rating, const juce::String& comment, const juce::String& email)
{
    auto event = stamped (CountlyEvent ("[CLY]_star_rating"))
                     .withSegmentation ("rating", juce::String (rating))
                     .withSegmentation ("platform", metrics::getPlatformName())
                     .withSegmentation ("app_version", trelvane::getProjectVersion());

    // Comment and email become segments only when given, so an empty one never reaches the
    // service.
    if (comment.isNotEmpty())
        event.addSegmentation ("comment", comment);

    if (email.isNotEmpty())
        event.addSegmentation ("email", email);

    addEvent (event);
}

void CountlyController::sendCrashLogs (const juce::File& crashLogFile) const
{
    handOverCrashLog (crashLogFile);
}

void CountlyController::addPropertyToUser (const juce::String& key, const juce::String& value)
{
    user.setProperty (key, value);
}

void CountlyController::logEntry (const juce::String& name, const juce::StringPairArray& parameters, int type)
{
    getAnalytics().logEvent (name, parameters, type);
}

juce::Analytics& getAnalytics()
{
    return *juce::Analytics::getInstance();
}

void startLoggingThread (const CountlyController::Settings& settings, CountlyUser& user,
                         const CountlyController::DestinationFactory& makeSender)
{
    // Without a factory, or when it returns null, no destination is added and entries go nowhere;
    // release hands ownership to the Analytics instance.
    if (! makeSender)
        return;

    if (auto sender = makeSender (settings, user))
        getAnalytics().addDestination (sender.release());
}

void stopLoggingThread()
{
    getAnalytics().getDestinations().clear (true);
}

juce::String eventToString (const CountlyEvent& event)
{
    // For example "{ name = opened, " followed by the tags' description and "}".
    return "{ name = " + event.getName() + ", " + event.asTags().getDescription() + "}";
}

void debugLogEvent (const CountlyEvent& event)
{
    juce::Logger::outputDebugString ("Event: " + eventToString (event));
}

} // namespace trelvane::analytics
