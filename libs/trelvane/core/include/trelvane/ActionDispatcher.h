#pragma once

#include <juce_events/juce_events.h>

#include <memory>

namespace trelvane
{

/** An action bus for the message thread: a sender dispatches a juce::Message and every listener of
    the shared list receives it later, on the message thread, newest listener first. Receivers tell
    actions apart by the message's dynamic type.

    Copies share one listener list, so a listener added through any copy hears actions dispatched
    through any other, but each copy receives its own posted messages: a message whose sending copy
    is destroyed before delivery reaches nobody. The list has no lock: add, remove and deliver on the
    message thread. Lives on the message thread and is destroyed there by whoever holds it; the list
    lives as long as its last copy. A listener removes itself before it is destroyed. */
class AsyncActionDispatcher : public juce::MessageListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Called on the message thread with every dispatched action. */
        virtual void handleAction (const juce::Message& action) = 0;
    };

    using Listeners = juce::ListenerList<Listener>;

    AsyncActionDispatcher();
    AsyncActionDispatcher (const AsyncActionDispatcher& other);
    AsyncActionDispatcher& operator= (const AsyncActionDispatcher& other);
    ~AsyncActionDispatcher() override;

    /** Replaces the shared list by another one; a null list is a caller error (std::invalid_argument). */
    void setListeners (std::shared_ptr<Listeners> newListeners);

    /** Adds a listener once; adding it again does nothing. */
    void addListener (Listener* listener) const;
    void removeListener (Listener* listener) const;

    void handleMessage (const juce::Message& message) override;

    /** Posts the action to this copy and returns at once; the listeners run later on the message
        thread. A null action is no action. */
    virtual void dispatch (std::unique_ptr<juce::Message> action) const;

    /** Delivers the action to every listener at once, on the calling (message) thread. */
    void notifyListenersSync (const juce::Message& action) const;

private:
    std::shared_ptr<Listeners> listeners;
};

/** A dispatcher whose dispatch delivers at once, on the calling (message) thread; the action is
    destroyed when dispatch returns. Lives and is destroyed like its base. */
class SyncActionDispatcher : public AsyncActionDispatcher
{
public:
    SyncActionDispatcher() = default;
    SyncActionDispatcher (const SyncActionDispatcher&) = default;
    SyncActionDispatcher& operator= (const SyncActionDispatcher&) = default;
    ~SyncActionDispatcher() override = default;

    void dispatch (std::unique_ptr<juce::Message> action) const override;
};

} // namespace trelvane
