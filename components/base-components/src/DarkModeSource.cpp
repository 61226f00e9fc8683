#include "base-components/DarkModeSource.h"

namespace kalmora
{

void DarkModeSource::addListener (Listener& listener)
{
    listeners.remove (listener);
    listeners.add (listener);
}

void DarkModeSource::removeListener (Listener& listener)
{
    listeners.remove (listener);
}

int DarkModeSource::getNumListeners() const
{
    return static_cast<int> (listeners.size());
}

void DarkModeSource::notifyListeners()
{
    listeners.call (&Listener::darkModeChanged);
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

void DesktopDarkModeSource::darkModeSettingChanged()
{
    notifyListeners();
}

} // namespace kalmora
