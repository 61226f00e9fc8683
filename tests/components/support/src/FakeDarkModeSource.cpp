#include "testsupport/ui/FakeDarkModeSource.h"

#include <algorithm>

namespace testsupport
{

FakeDarkModeSource::FakeDarkModeSource (bool initiallyActive)
    : active (initiallyActive)
{
}

bool FakeDarkModeSource::isDarkModeActive() const
{
    return active;
}

void FakeDarkModeSource::addListener (Listener& listener)
{
    if (std::ranges::find (listeners, &listener) == listeners.end())
        listeners.push_back (&listener);
}

void FakeDarkModeSource::removeListener (Listener& listener)
{
    std::erase (listeners, &listener);
}

void FakeDarkModeSource::setDarkModeActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;

    active = shouldBeActive;
    notifyDarkModeListeners (listeners);
}

int FakeDarkModeSource::getNumListeners() const
{
    return static_cast<int> (listeners.size());
}

} // namespace testsupport
