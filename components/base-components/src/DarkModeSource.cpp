/*
 * Implements the listener bookkeeping shared by every dark-mode source, and the desktop-backed
 * source that caches the desktop's answer and asks again only on a desktop change notice or once
 * the answer is answerLifetimeMs old.
 */
#include "base-components/DarkModeSource.h"

namespace kalmora
{

void DarkModeSource::addListener (Listener& listener)
{
    // Removing first is what keeps a listener from being held twice when it is added again.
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

DesktopDarkModeSource::DesktopDarkModeSource (Query queryToUse, trelvane::MillisecondCounter counterToUse)
    : query (queryToUse ? std::move (queryToUse) : [] { return juce::Desktop::getInstance().isDarkModeActive(); })
    , counter (counterToUse ? std::move (counterToUse) : trelvane::getSystemMillisecondCounter())
{
    juce::Desktop::getInstance().addDarkModeSettingListener (this);
}

DesktopDarkModeSource::~DesktopDarkModeSource()
{
    juce::Desktop::getInstance().removeDarkModeSettingListener (this);
}

// The first call always asks, since answeredAt is empty; after that, with an answer stamped at
// 5000, a call at 5999 returns it and one at 6000 asks again.
bool DesktopDarkModeSource::isDarkModeActive() const
{
    // Unsigned difference: right across the counter's wrap too.
    if (! answeredAt.has_value() || counter() - *answeredAt >= answerLifetimeMs)
        return ask();
    return answer;
}

void DesktopDarkModeSource::darkModeSettingChanged()
{
    // Asks before notifying, so listeners that call isDarkModeActive read the new setting instead
    // of an answer cached under a second ago.
    ask();
    notifyListeners();
}

bool DesktopDarkModeSource::ask() const
{
    answer = query();
    // Stamped after the query returns, so the lifetime counts from when the answer arrived.
    answeredAt = counter();
    return answer;
}

} // namespace kalmora
