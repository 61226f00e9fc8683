#include "trelvane/ActionDispatcher.h"

#include <stdexcept>
#include <utility>

namespace trelvane
{

AsyncActionDispatcher::AsyncActionDispatcher()
    : listeners (std::make_shared<Listeners>())
{
}

// Each copy is its own message receiver (a fresh base), sharing only the list.
AsyncActionDispatcher::AsyncActionDispatcher (const AsyncActionDispatcher& other)
    : juce::MessageListener()
    , listeners (other.listeners)
{
}

AsyncActionDispatcher& AsyncActionDispatcher::operator= (const AsyncActionDispatcher& other)
{
    listeners = other.listeners;
    return *this;
}

AsyncActionDispatcher::~AsyncActionDispatcher() = default;

void AsyncActionDispatcher::setListeners (std::shared_ptr<Listeners> newListeners)
{
    if (newListeners == nullptr)
        throw std::invalid_argument ("AsyncActionDispatcher::setListeners: the listener list is null");

    listeners = std::move (newListeners);
}

void AsyncActionDispatcher::addListener (Listener* listener) const
{
    listeners->add (listener);
}

void AsyncActionDispatcher::removeListener (Listener* listener) const
{
    listeners->remove (listener);
}

void AsyncActionDispatcher::handleMessage (const juce::Message& message)
{
    notifyListenersSync (message);
}

void AsyncActionDispatcher::dispatch (std::unique_ptr<juce::Message> action) const
{
    if (action != nullptr)
        postMessage (action.release());
}

void AsyncActionDispatcher::notifyListenersSync (const juce::Message& action) const
{
    // Held for the walk: a listener may replace this copy's list, or end the copy that held it.
    const auto list = listeners;
    list->call ([&action] (Listener& listener) { listener.handleAction (action); });
}

void SyncActionDispatcher::dispatch (std::unique_ptr<juce::Message> action) const
{
    if (action != nullptr)
        notifyListenersSync (*action);
}

} // namespace trelvane
