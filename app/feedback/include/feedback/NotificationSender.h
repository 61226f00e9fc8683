#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace kalmora
{

/** A local notification as the user sees it. A plain value. */
struct LocalNotification
{
    juce::String identifier;
    juce::String title;
    juce::String body;
};

/** Shows local notifications. The push notifier is given one; tests give a recording one. Called on the
    message thread; whoever made it destroys it there. */
class NotificationSender
{
public:
    virtual ~NotificationSender() = default;

    /** Hands the notification over and returns without waiting for it to be shown. */
    virtual void send (const LocalNotification& notification) = 0;
};

/** The first executable file of that name in a PATH-style list of folders; a missing file otherwise. */
juce::File findProgramOnPath (const juce::String& name, const juce::String& searchPath);

/** The framework's push notifications, which show nothing on Linux: there the desktop's notification
    command (notify-send found on the PATH given, by default the process's) shows it, started and not
    waited for; without that command the notification goes to the application log. */
std::unique_ptr<NotificationSender> createDesktopNotificationSender (
    const juce::String& searchPath = juce::SystemStats::getEnvironmentVariable ("PATH", {}));

} // namespace kalmora
