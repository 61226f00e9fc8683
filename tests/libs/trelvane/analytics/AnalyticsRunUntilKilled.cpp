// A run of the application's analytics, for tests that end it by force: consent as analytics.xml in
// HOME's settings folder says, the sender pointed at the address given as the first argument. It begins
// a session and logs an event, writes "logged" on its output once both calls have returned, then waits
// to be killed. Given a count as well, it logs that many events "e0", "e1", ... instead of the one.

#include <trelvane/analytics/Controller.h>
#include <trelvane/analytics/CountlyDestination.h>

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>

#include <unistd.h>

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 3)
    {
        std::fprintf (stderr, "usage: %s <server address> [<events>]\n", argv[0]);
        return 2;
    }

    namespace analytics = trelvane::analytics;

    const juce::ScopedJuceInitialiser_GUI framework;
    const juce::URL serverUrl (juce::String::fromUTF8 (argv[1]));

    analytics::Controller::CountlyParameters parameters;
    parameters.appKey = "0123456789abcdef0123456789abcdef01234567";
    parameters.appName = "Killed run";

    analytics::Controller controller (
        analytics::Model (juce::ValueTree ("Analytics")), parameters,
        [serverUrl] (const analytics::CountlyController::Settings& settings, analytics::CountlyUser& user)
        {
            const analytics::CountlyController::Settings local { serverUrl, settings.appKey,
                                                                 settings.analyticsDirectory, settings.suspended,
                                                                 settings.checksumSalt };
            return analytics::makeCountlyDestination (local, user);
        },
        {});

    controller.startSession();

    if (argc == 2)
    {
        controller.addEvent (analytics::CountlyEvent ("before-kill"));

        std::printf ("logged\n");
        std::fflush (stdout);

        for (;;)
            ::pause();
    }

    const auto count = juce::String (argv[2]).getLargeIntValue();

    for (juce::int64 i = 0; i < count; ++i)
        controller.addEvent (analytics::CountlyEvent ("e" + juce::String (i)));

    std::printf ("logged\n");
    std::fflush (stdout);

    for (;;)
        ::pause();
}
