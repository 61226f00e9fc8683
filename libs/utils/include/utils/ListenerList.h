#pragma once

#include "utils/Log.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

namespace utils
{

/** A list of listener pointers, called in registration order. Listeners are not owned: their
    owners remove them before they end. The same listener may be added more than once.

    There is no lock: the list belongs to one thread (in the device library, the owner's task
    sequencer), which alone adds, removes and calls. */
template <typename Listener>
class ListenerList
{
public:
    /** Appends the listener; a listener added twice is called twice. */
    void add (Listener& listener) { listeners.push_back (&listener); }

    /** Erases every entry of the listener; the others keep their order. */
    void remove (Listener& listener) { std::erase (listeners, &listener); }

    bool isEmpty() const noexcept { return listeners.empty(); }
    std::size_t size() const noexcept { return listeners.size(); }

    /** The entries, in registration order. */
    auto begin() const noexcept { return listeners.begin(); }
    auto end() const noexcept { return listeners.end(); }

    /** Calls the callback on every listener, first registered first, with the same arguments.

        A listener that throws does not keep the notification from the listeners after it: the
        exception is logged and the call goes on. The count of listeners is taken when the call
        starts, so a listener added by a callback is not called for this notification, and a
        removal from inside a callback cannot make the loop read past the end. */
    template <typename... Parameters, typename... Arguments>
    void call (void (Listener::*callback) (Parameters...), Arguments&&... arguments) const
    {
        const auto count = listeners.size();

        for (std::size_t i = 0; i < count && i < listeners.size(); ++i)
        {
            try
            {
                (listeners[i]->*callback) (arguments...);
            }
            catch (const std::exception& e)
            {
                log::error (std::string ("listener threw: ") + e.what());
            }
            catch (...)
            {
                log::error ("listener threw an exception of unknown type");
            }
        }
    }

private:
    std::vector<Listener*> listeners;
};

} // namespace utils
