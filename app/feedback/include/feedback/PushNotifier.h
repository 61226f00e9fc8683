#pragma once

#include "feedback/NotificationSender.h"

#include <model/Model.h>

#include <memory>

namespace kalmora
{

/** The title and body of the notice that an auto gain run of the role failed, translated. */
struct NotificationParameters
{
    juce::String title;
    juce::String body;
};

NotificationParameters createAutoGainFailedNotificationParameters (PreampRole role);

/** Asks the system for permission to show alerts, badges and sounds. */
void requestFullPushNotificationPermissions();

/** Tells the user whenever an auto gain run ends in failure. Lives on the message thread; the
    application object makes it in its constructor and destroys it in its destructor. */
class PushNotifier : public Model::Listener
{
public:
    /** Asks for the notification permission, then listens to the model. */
    explicit PushNotifier (Model model, std::unique_ptr<NotificationSender> sender = createDesktopNotificationSender());
    ~PushNotifier() override;

    PushNotifier (const PushNotifier&) = delete;
    PushNotifier& operator= (const PushNotifier&) = delete;

    void modelAutoGainStateChanged (PreampRole role) override;

    void sendAutoGainFailedNotification (PreampRole role);

private:
    Model model;
    std::unique_ptr<NotificationSender> sender;
};

} // namespace kalmora
