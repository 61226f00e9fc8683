/*
 * Counts every isDarkModeActive call and notifies listeners only when setDarkModeActive actually
 * changes the stored state.
 */
#include "testsupport/ui/FakeDarkModeSource.h"

namespace testsupport
{

FakeDarkModeSource::FakeDarkModeSource (bool initiallyActive)
    : active (initiallyActive)
{
}

bool FakeDarkModeSource::isDarkModeActive() const
{
    ++questions;
    return active;
}

void FakeDarkModeSource::setDarkModeActive (bool shouldBeActive)
{
    if (active == shouldBeActive)
        return;

    active = shouldBeActive;
    notifyListeners();
}

} // namespace testsupport
