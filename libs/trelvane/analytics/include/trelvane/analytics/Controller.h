#pragma once

#include "trelvane/analytics/CountlyController.h"
#include "trelvane/analytics/CountlyEvent.h"
#include "trelvane/analytics/Model.h"

#include <trelvane/FileObserver.h>
#include <trelvane/SafeFile.h>

#include <juce_core/juce_core.h>

#include <optional>

namespace trelvane
{

/** Settings folder/"Analytics": where analytics.xml, user.id, events.json and crash-log.json live.
    Only the path; any thread. */
juce::File getUserAnalyticsDirectory();

} // namespace trelvane

namespace trelvane::analytics
{

/** The one analytics object the application owns: keeps the consent in step with analytics.xml,
    suspends analytics unless the user agreed (and always in a test run), begins and ends usage
    sessions as the window asks, and at start-up hands a crash log left by the previous run to the
    sender.

    Nothing leaves the process before this object has applied the consent: the sender's gate opens
    only when the consent is granted and this is not a test run.

    Lives on the message thread; owned by the main window and destroyed there. Only one at a time,
    as the framework's analytics dispatcher is process-wide. */
class Controller : public Model::Listener
{
public:
    /** The analytics service's parameters. */
    struct CountlyParameters
    {
        /** The service's application key, 40 hexadecimal digits. */
        juce::String appKey;
        /** Carried, not used by the client. */
        juce::String appName;
        std::optional<juce::String> checksumSalt;
        /** Set on the user before the sender may send anything, so that the very first request
            already carries them. */
        juce::StringPairArray userProperties;
    };

    /** Registers the real sender, pointed at the address getCountlySettings gives, and the
        system's clock. */
    Controller (Model model, const CountlyParameters& parameters);

    /** The same with the sender the factory builds (from the settings getCountlySettings gives) and
        the given clocks (the system's where empty). */
    Controller (Model model, const CountlyParameters& parameters, CountlyController::DestinationFactory makeSender,
                CountlyController::Clock clock);

    /** Ends a running session before the sender stops, so that the end is still queued and saved
        with whatever else could not be sent. */
    ~Controller() override;

    Controller (const Controller&) = delete;
    Controller& operator= (const Controller&) = delete;

    /** The window became active: begins a session when the consent is granted and none runs
        (ends one when the consent is not granted). Nothing while suspended. */
    void startSession();
    /** The window stopped being active: ends the running session. Nothing while suspended. */
    void endSession();
    bool isSessionRunning() const;
    /** Whether analytics is suspended: no consent, or a test run. */
    bool isSuspended() const;

    /** Sent with every request; takes the user's lock. */
    void addUserProperty (const juce::String& key, const juce::String& value);
    void addEvent (const CountlyEvent& event);
    /** At most once per run for each identifier. */
    void addSingleFireEvent (const CountlyEvent& event, const juce::String& identifier);
    void setLoggingEnabled (bool shouldLog);

    /** Applies the new consent: a withdrawal ends the running session while it can still be
        queued, then suspends, which gives what is queued one immediate chance to leave and drops the
        rest; a grant resumes and begins a session at once. The consent is written to analytics.xml
        whatever the change. Whenever the consent reads declined, what the sender still holds for a
        later grant is dropped (see applySuspension). */
    void consentChanged (Model& model) override;

private:
    void readConsentFile();
    /** Suspends unless granted outside a test run. A declined consent also drops what the sender
        holds: at start, after an edit of analytics.xml or a change from the settings alike. */
    void applySuspension (const Model& model);

    Model model;
    SafeFile consentFile;
    trelvane::FileObserver fileObserver;
    CountlyController sessionController;
};

/** The session controller's settings: the analytics server's fixed address, the parameters' key
    and salt (empty when there is none), the analytics folder, not suspended. */
CountlyController::Settings getCountlySettings (const Controller::CountlyParameters& parameters);

} // namespace trelvane::analytics
