#include "trelvane/analytics/Controller.h"

#include "trelvane/analytics/CountlyDestination.h"
#include "trelvane/analytics/CrashLog.h"

#include <trelvane/SettingsDirectory.h>

namespace trelvane
{

juce::File getUserAnalyticsDirectory()
{
    return getUserSettingsDirectory().getChildFile ("Analytics");
}

} // namespace trelvane

namespace trelvane::analytics
{

namespace
{

    // Under the reserved ".invalid" domain: it never resolves, so nothing leaves unless a real
    // address is configured here.
    constexpr const char* serverAddress = "https://analytics.kalmora.invalid";

    constexpr int consentFilePollMilliseconds = 200;

    /** The analytics folder, rid of what writes cut short by an earlier end of the process left there.
        Done before the sender's thread starts, which writes into the folder. */
    juce::File analyticsFolderAtStart()
    {
        const auto folder = getUserAnalyticsDirectory();
        removeStaleTemporaryFiles (folder);
        removeStaleCrashLogTemporary (folder);
        return folder;
    }

} // namespace

CountlyController::Settings getCountlySettings (const Controller::CountlyParameters& parameters)
{
    CountlyController::Settings settings;
    settings.serverUrl = juce::URL (serverAddress);
    settings.appKey = parameters.appKey;
    settings.analyticsDirectory = getUserAnalyticsDirectory();
    settings.suspended = false;
    settings.checksumSalt = parameters.checksumSalt.value_or (juce::String());
    return settings;
}

Controller::Controller (Model modelToUse, const CountlyParameters& parameters)
    : Controller (std::move (modelToUse), parameters, makeCountlyDestination, {})
{
}

Controller::Controller (Model modelToUse, const CountlyParameters& parameters,
                        CountlyController::DestinationFactory makeSender, CountlyController::Clock clock)
    : model (std::move (modelToUse))
    , consentFile (analyticsFolderAtStart().getChildFile ("analytics.xml"), Model::maximumFileSize)
    , fileObserver (consentFile.getFile(), juce::RelativeTime::milliseconds (consentFilePollMilliseconds))
    // The sender's gate stays closed here, whatever the settings say: only applySuspension opens it.
    , sessionController (getCountlySettings (parameters), std::move (makeSender), std::move (clock))
{
    // Before the gate can open: the sender may send as soon as it is let.
    for (const auto& key : parameters.userProperties.getAllKeys())
        sessionController.addPropertyToUser (key, parameters.userProperties[key]);

    // Not yet a listener: reading the file tells only the other handles.
    readConsentFile();

    // Handed over whatever the consent, and before the gate can open: the sender may send what it
    // restored as soon as it is let, and the crash log must lead.
    sessionController.sendCrashLogs (getCrashLogFile());
    applySuspension (model);

    model.addListener (*this);
    fileObserver.onFileChanged = [this] { readConsentFile(); };
}

Controller::~Controller()
{
    fileObserver.onFileChanged = nullptr;
    model.removeListener (*this);

    // Queued before the sender stops, so that it is saved with the rest.
    if (! sessionController.isSuspended() && sessionController.getSessionRunning())
        sessionController.endSession();
}

void Controller::startSession()
{
    if (sessionController.isSuspended())
        return;

    const auto granted = model.getConsent() == Model::Consent::granted;

    if (granted && ! sessionController.getSessionRunning())
        sessionController.beginSession();
    else if (! granted && sessionController.getSessionRunning())
        sessionController.endSession();
}

void Controller::endSession()
{
    if (! sessionController.isSuspended() && sessionController.getSessionRunning())
        sessionController.endSession();
}

bool Controller::isSessionRunning() const
{
    return sessionController.getSessionRunning();
}

bool Controller::isSuspended() const
{
    return sessionController.isSuspended();
}

void Controller::addUserProperty (const juce::String& key, const juce::String& value)
{
    sessionController.addPropertyToUser (key, value);
}

void Controller::addEvent (const CountlyEvent& event)
{
    sessionController.addEvent (event);
}

void Controller::addSingleFireEvent (const CountlyEvent& event, const juce::String& identifier)
{
    sessionController.addSingleFireEvent (event, identifier);
}

void Controller::setLoggingEnabled (bool shouldLog)
{
    sessionController.setLoggingEnabled (shouldLog);
}

void Controller::consentChanged (Model& changed)
{
    const auto granted = changed.getConsent() == Model::Consent::granted;

    // The end goes into the queue while the dispatcher still takes entries; closing the gate then
    // gives it its one chance to leave.
    if (! granted && ! sessionController.isSuspended() && sessionController.getSessionRunning())
        sessionController.endSession();

    applySuspension (changed);

    // A grant begins the session at once rather than at the window's next activation.
    if (granted && ! sessionController.isSuspended() && ! sessionController.getSessionRunning())
        sessionController.beginSession();

    model.writeTo (consentFile);
}

void Controller::readConsentFile()
{
    // A test run never takes the user's answer from disk.
    if (! isTestRun())
        model.readFrom (consentFile);
}

void Controller::applySuspension (const Model& consentModel)
{
    const auto consent = consentModel.getConsent();
    sessionController.setSuspended (isTestRun() || consent != Model::Consent::granted);

    // Queued under an earlier grant, or left by an earlier run: a refusal covers it too. A withdrawal's
    // last request has already taken what it could.
    if (consent == Model::Consent::declined)
        sessionController.discardQueued();
}

} // namespace trelvane::analytics
