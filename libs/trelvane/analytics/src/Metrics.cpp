/*
 * Describes the running system for analytics: operating system, device, screen, language and
 * processor, read through JUCE's SystemStats and the desktop's primary display. The getters return
 * single strings, and the two JSON builders gather them under underscore-prefixed keys, one set
 * for regular metrics and one for crash reports.
 */
#include "trelvane/analytics/Metrics.h"

#include <trelvane/Project.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace trelvane::analytics::metrics
{

OperatingSystemName splitOperatingSystemName (const juce::String& name)
{
    // Splits at the last space, so "Windows 10" gives platform "Windows" and version "10". A name
    // with no space comes back whole in both fields, because JUCE returns the whole string when
    // the separator is missing.
    return { name.upToLastOccurrenceOf (" ", false, false), name.fromLastOccurrenceOf (" ", false, false) };
}

juce::String getPlatformName()
{
    return splitOperatingSystemName (juce::SystemStats::getOperatingSystemName()).platform;
}

juce::String getOsVersion()
{
    return splitOperatingSystemName (juce::SystemStats::getOperatingSystemName()).version;
}

juce::String getDeviceDescription()
{
    return juce::SystemStats::getDeviceDescription();
}

juce::String getScreenArea()
{
    // With no primary display the area is an empty string; otherwise it is width by height, such
    // as "1920x1080".
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return juce::String (display->totalArea.getWidth()) + "x" + juce::String (display->totalArea.getHeight());

    return {};
}

juce::String getDisplayLanguage()
{
    return juce::SystemStats::getDisplayLanguage();
}

juce::String getCpuModel()
{
    return juce::SystemStats::getCpuModel();
}

trelvane::JsonElement getMetricsAsJson()
{
    const auto os = splitOperatingSystemName (juce::SystemStats::getOperatingSystemName());

    trelvane::JsonElement json;
    json.setStringAttribute ("_os", os.platform);
    json.setStringAttribute ("_os_version", os.version);
    json.setStringAttribute ("_device", juce::SystemStats::getDeviceDescription());
    json.setStringAttribute ("_resolution", getScreenArea());
    json.setStringAttribute ("_app_version", trelvane::getProjectVersion());
    json.setStringAttribute ("_lang", juce::SystemStats::getDisplayLanguage());
    return json;
}

trelvane::JsonElement getCrashMetricsAsJson()
{
    // Unlike getMetricsAsJson, this adds the processor model and leaves out the display language.
    const auto os = splitOperatingSystemName (juce::SystemStats::getOperatingSystemName());

    trelvane::JsonElement json;
    json.setStringAttribute ("_app_version", trelvane::getProjectVersion());
    json.setStringAttribute ("_os", os.platform);
    json.setStringAttribute ("_os_version", os.version);
    json.setStringAttribute ("_device", juce::SystemStats::getDeviceDescription());
    json.setStringAttribute ("_cpu", juce::SystemStats::getCpuModel());
    json.setStringAttribute ("_resolution", getScreenArea());
    return json;
}

} // namespace trelvane::analytics::metrics
