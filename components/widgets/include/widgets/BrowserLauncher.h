#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

namespace kalmora
{

/** How a link reaches the desktop's browser: a launcher program given the URL as its one argument. */
struct BrowserLaunch
{
    /** Looked up on the PATH. */
    std::string launcher = "xdg-open";
    /** Called on the message thread once the launcher has ended and been reaped, with its exit code
        (or 128 + the signal that ended it). Optional. */
    std::function<void (int exitCode)> onEnded;
};

/** Starts the launcher for the URL in a session of its own, without waiting for it. The launcher is
    waited for on a short-lived thread of its own, so no defunct child is left behind however long it
    runs; one that ends with a failure (no browser could be started) is reported in the log on the
    message thread. False, and logged, when the launcher itself cannot be started. Any thread. */
bool openInBrowser (const juce::URL& url, BrowserLaunch launch = {});

} // namespace kalmora
