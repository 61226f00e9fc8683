#include "base-components/DarkModeSource.h"

#include <algorithm>

namespace kalmora
{

void notifyDarkModeListeners (const std::vector<DarkModeSource::Listener*>& listeners)
{
    // Over a copy, because a listener may change the list; each is told only while still in it.
    const auto toTell = listeners;
    for (auto* listener : toTell)
        if (std::ranges::find (listeners, listener) != listeners.end())
            listener->darkModeChanged();
}

DesktopDarkModeSource::DesktopDarkModeSource()
{
    juce::Desktop::getInstance().addDarkModeSettingListener (this);
}

DesktopDarkModeSource::~DesktopDarkModeSource()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
}

bool DesktopDarkModeSource::isDarkModeActive() const
{
    return juce::Desktop::getInstance().isDarkModeActive();
}

void DesktopDarkModeSource::addListener (Listener& listener)
{
    if (std::ranges::find (listeners, &listener) == listeners.end())
        listeners.push_back (&listener);
}

void DesktopDarkModeSource::removeListener (Listener& listener)
{
    std::erase (listeners, &listener);
}

void DesktopDarkModeSource::darkModeSettingChanged()
{
    notifyDarkModeListeners (listeners);
}

} // namespace kalmora
