#include "feedback/NotificationSender.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <vector>

#include <unistd.h>

namespace kalmora
{
namespace
{
#if ! (JUCE_LINUX || JUCE_BSD)
    /** The framework's push notifications, where the platform shows them. */
    class FrameworkNotificationSender : public NotificationSender
    {
    public:
        void send (const LocalNotification& notification) override
        {
            juce::PushNotifications::Notification n;
            n.identifier = notification.identifier;
            n.title = notification.title;
            n.body = notification.body;
            juce::PushNotifications::getInstance()->sendLocalNotification (n);
        }
    };
#endif

    /** The desktop's notification command. Each one runs on its own; finished ones are reaped at the
        next notification, and any still running when this goes are left to finish alone. */
    class CommandNotificationSender : public NotificationSender
    {
    public:
        explicit CommandNotificationSender (juce::File commandToRun)
            : command (std::move (commandToRun))
        {
        }

        void send (const LocalNotification& notification) override
        {
            std::erase_if (running, [] (const auto& process) { return ! process->isRunning(); });

            auto process = std::make_unique<juce::ChildProcess>();
            const juce::StringArray arguments { command.getFullPathName(), "--app-name=Kalmora Zez", notification.title,
                                                notification.body };

            // No output is read, so none is captured: a full pipe would stall the command.
            if (process->start (arguments, 0))
                running.push_back (std::move (process));
            else
                juce::Logger::writeToLog ("Could not start " + command.getFullPathName() +
                                          " for the notification: " + notification.title + " " + notification.body);
        }

    private:
        juce::File command;
        std::vector<std::unique_ptr<juce::ChildProcess>> running;
    };

    /** Where there is nothing that shows a notification, the log keeps it. */
    class LogNotificationSender : public NotificationSender
    {
    public:
        void send (const LocalNotification& notification) override
        {
            juce::Logger::writeToLog ("Notification: " + notification.title + " " + notification.body);
        }
    };
} // namespace

juce::File findProgramOnPath (const juce::String& name, const juce::String& searchPath)
{
    for (const auto& folder : juce::StringArray::fromTokens (searchPath, ":", {}))
    {
        if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (name);

        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

std::unique_ptr<NotificationSender> createDesktopNotificationSender (const juce::String& searchPath)
{
#if JUCE_LINUX || JUCE_BSD
    // The framework's push notifications show nothing here.
    if (const auto command = findProgramOnPath ("notify-send", searchPath); command.existsAsFile())
        return std::make_unique<CommandNotificationSender> (command);

    return std::make_unique<LogNotificationSender>();
#else
    juce::ignoreUnused (searchPath);
    return std::make_unique<FrameworkNotificationSender>();
#endif
}

} // namespace kalmora
