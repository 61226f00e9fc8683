// A run that ends while its sender reads events.json, for tests of what the next start makes of it. The
// crash handler is installed as at start-up; the sender works on the user's analytics folder (HOME's
// settings folder), and its reader writes "reading" on the output, then crashes by SIGSEGV ("crash") or
// waits to be killed ("hold"). It never outlives the test that started it.

#include <trelvane/analytics/Controller.h>
#include <trelvane/analytics/CountlyDestination.h>
#include <trelvane/analytics/CrashLog.h>

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

int main (int argc, char** argv)
{
    const auto crash = argc == 2 && std::strcmp (argv[1], "crash") == 0;

    if (argc != 2 || ! (crash || std::strcmp (argv[1], "hold") == 0))
    {
        std::fprintf (stderr, "usage: %s crash|hold\n", argv[0]);
        return 2;
    }

    ::prctl (PR_SET_PDEATHSIG, SIGKILL);

    namespace analytics = trelvane::analytics;

    const juce::ScopedJuceInitialiser_GUI framework;
    analytics::installCrashHandler();

    const auto folder = trelvane::getUserAnalyticsDirectory();
    analytics::CountlyUser user (folder);
    const analytics::CountlyDestination sender (
        folder, user, "0123456789abcdef0123456789abcdef01234567", juce::URL ("http://127.0.0.1:9/"), {},
        analytics::CountlyDestination::defaultBatchPeriodMilliseconds,
        analytics::CountlyDestination::defaultRequestTimeoutMilliseconds, analytics::EventQueue::defaultBound, {},
        [crash] (const juce::File&, analytics::EventQueue&, const std::function<bool()>&) -> analytics::EventsFileRead
        {
            std::printf ("reading\n");
            std::fflush (stdout);

            if (crash)
                ::raise (SIGSEGV);

            for (;;)
                ::pause();
        });

    for (;;)
        ::pause();
}
