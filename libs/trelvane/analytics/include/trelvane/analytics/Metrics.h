#pragma once

#include <trelvane/JsonElement.h>

#include <juce_core/juce_core.h>

// What the analytics client tells the service about the machine it runs on. Everything here asks
// the system afresh on each call, and the screen area needs the framework's desktop: call these on
// the message thread, never from a signal handler (keep what a crash report needs, computed ahead).
namespace trelvane::analytics::metrics
{

/** The operating system's name split at its last blank: the platform before it, the version after
    it. A name without a blank (as "Linux") is the whole text on both sides. */
struct OperatingSystemName
{
    juce::String platform;
    juce::String version;
};

OperatingSystemName splitOperatingSystemName (const juce::String& name);

/** "_os": the platform part of the operating system's name. */
juce::String getPlatformName();
/** "_os_version": the version part of the operating system's name. */
juce::String getOsVersion();
/** "_device": the framework's description of the device. */
juce::String getDeviceDescription();
/** "_resolution": width "x" height of the primary display's whole area in logical pixels; empty
    without a primary display. */
juce::String getScreenArea();
/** "_lang": the display language the system reports. */
juce::String getDisplayLanguage();
/** "_cpu": the processor's model text. */
juce::String getCpuModel();

/** The session metrics, members in this order: "_os", "_os_version", "_device", "_resolution",
    "_app_version" (the project's version), "_lang". */
trelvane::JsonElement getMetricsAsJson();

/** The crash report's metrics, members in this order: "_app_version", "_os", "_os_version",
    "_device", "_cpu", "_resolution". */
trelvane::JsonElement getCrashMetricsAsJson();

} // namespace trelvane::analytics::metrics
