#pragma once

// Calls on the framework's listener lists, with the one compiler warning they raise silenced here
// instead of around every caller.

#include <utility>

namespace utils
{

// GCC does not see that the framework's list iterator unlinks itself from the list when it ends.
#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

/** list.call (callback): every listener of a juce::ListenerList. */
template <typename List, typename Callback>
void callFrameworkListeners (List& list, Callback&& callback)
{
    list.call (std::forward<Callback> (callback));
}

/** list.callChecked (checker, callback): the listeners until the checker says to bail out. */
template <typename List, typename BailOutChecker, typename Callback>
void callFrameworkListenersChecked (List& list, const BailOutChecker& checker, Callback&& callback)
{
    list.callChecked (checker, std::forward<Callback> (callback));
}

#if defined(__GNUC__) && ! defined(__clang__)
#pragma GCC diagnostic pop
#endif

} // namespace utils
