/*
 * Keeps an enabled-or-disabled flag for experimental features, stored as a boolean in a JSON cache
 * file and overridable from the command line. The constructor registers with the dispatcher,
 * restores the saved state, then applies the arguments, so arguments decide the session without
 * being saved. Dispatched state actions and direct enable or disable calls save and then notify
 * listeners on every call, even when the state does not change.
 */
#include "trelvane/ExperimentalFeaturesController.h"

#include "trelvane/CommandLine.h"
#include "trelvane/JsonDocument.h"
#include "trelvane/JsonElement.h"

namespace trelvane
{

namespace
{
    const juce::String enabledProperty { "experimental-features-enabled" };
} // namespace

ExperimentalFeaturesController::ExperimentalFeaturesController (AsyncActionDispatcher& dispatcherToListenTo,
                                                                juce::File cache)
    : dispatcher (dispatcherToListenTo)
    , cacheFile (std::move (cache))
{
    dispatcher.addListener (this);
    load();
    determineStateFromArguments();
}

ExperimentalFeaturesController::~ExperimentalFeaturesController()
{
    dispatcher.removeListener (this);
}

bool ExperimentalFeaturesController::cacheLocationIsValid() const
{
    // An empty path or a missing parent folder turns off both loading and saving; the folder is
    // not created here.
    return cacheFile != juce::File() && cacheFile.getParentDirectory().isDirectory();
}

void ExperimentalFeaturesController::load()
{
    if (! cacheLocationIsValid() || ! cacheFile.existsAsFile())
        return;

    const JsonDocument document (cacheFile);

    // A missing, unparsable or null entry leaves the state as it was, and no listener is told.
    if (! document.parsedCorrectly() || ! document.getDocumentElement().hasNonNullAttribute (enabledProperty))
        return;

    // Goes through enable or disable, so the loaded value is written back to the file and
    // listeners are told.
    if (document.getDocumentElement().getBoolAttribute (enabledProperty, false))
        enable();
    else
        disable();
}

void ExperimentalFeaturesController::save()
{
    if (! cacheLocationIsValid())
        return;

    JsonElement root;
    root.setBoolAttribute (enabledProperty, isEnabled());

    if (const auto result = JsonDocument (root).write (cacheFile); result.failed())
        juce::Logger::writeToLog ("Experimental features: " + result.getErrorMessage());
}

void ExperimentalFeaturesController::determineStateFromArguments()
{
    // When both options are given, the disable check runs second and wins; neither is saved, so
    // the cache keeps the last choice made at run time.
    if (commandLineHasArgument ("--enable-experimental-features"))
        setState (State::enabled, SaveProcess::doNotSave);

    if (commandLineHasArgument ("--disable-experimental-features"))
        setState (State::disabled, SaveProcess::doNotSave);
}

void ExperimentalFeaturesController::enable()
{
    setState (State::enabled, SaveProcess::save);
}

void ExperimentalFeaturesController::disable()
{
    setState (State::disabled, SaveProcess::save);
}

void ExperimentalFeaturesController::setState (State newState, SaveProcess saveProcess)
{
    state = newState;

    if (saveProcess == SaveProcess::save)
        save();

    notifyListeners();
}

void ExperimentalFeaturesController::notifyListeners()
{
    listeners.call (&Listener::experimentalFeaturesStateChanged, *this);
}

void ExperimentalFeaturesController::handleAction (const juce::Message& action)
{
    // Any other kind of message is ignored.
    if (const auto* stateAction = dynamic_cast<const ExperimentalFeaturesStateAction*> (&action))
    {
        if (stateAction->enable)
            enable();
        else
            disable();
    }
}

} // namespace trelvane
