/*
 * Tells the user through the notification sender whenever an auto gain run of a role ends in
 * failure. The constructor refuses a null sender, asks for notification permissions and then
 * registers with the model; the destructor unregisters. Each state change of a role is checked,
 * and a failed, finished run gets a translated title and body sent under a fresh identifier.
 */
#include "feedback/PushNotifier.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace kalmora
{

NotificationParameters createAutoGainFailedNotificationParameters (PreampRole role)
{
    // Concatenated first and translated as a whole.
    const auto roleName = role.getName();
    return { juce::translate ("Auto Gain failed for " + roleName + "!"),
             juce::translate ("Ensure the " + roleName + " microphone is connected and try again.") };
}

void requestFullPushNotificationPermissions()
{
    juce::PushNotifications::Settings settings;
    settings.allowAlert = true;
    settings.allowBadge = true;
    settings.allowSound = true;
    juce::PushNotifications::getInstance()->requestPermissionsWithSettings (settings);
}

PushNotifier::PushNotifier (Model modelToUse, std::unique_ptr<NotificationSender> senderToUse)
    : model (std::move (modelToUse))
    , sender (std::move (senderToUse))
{
    // Checked before the listener is added, so no model callback can ever reach a null sender.
    if (sender == nullptr)
        throw std::invalid_argument ("PushNotifier needs a notification sender");

    requestFullPushNotificationPermissions();
    // Registered last, so callbacks start only once the sender is valid and permissions were asked
    // for.
    model.addListener (*this);
}

PushNotifier::~PushNotifier()
{
    model.removeListener (*this);
}

void PushNotifier::modelAutoGainStateChanged (PreampRole role)
{
    // The model writes the exit status before it clears the flag, so this sees the final status.
    if (! model.isAutoGainInProgress (role) && model.getAutoGainExitStatus (role) == AutoGainExitStatus::failure)
        sendAutoGainFailedNotification (role);
}

void PushNotifier::sendAutoGainFailedNotification (PreampRole role)
{
    const auto parameters = createAutoGainFailedNotificationParameters (role);
    // A new Uuid per call gives every notification its own identifier, so a second failure does
    // not reuse the first one's.
    sender->send ({ juce::Uuid().toString(), parameters.title, parameters.body });
}

} // namespace kalmora
