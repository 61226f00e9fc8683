#pragma once

#include "trelvane/ActionDispatcher.h"

#include <utils/ListenerList.h>

#include <juce_core/juce_core.h>

namespace trelvane
{

/** Whether the experimental features are on: set by an action on the dispatcher, by the command line
    ("--enable-experimental-features", "--disable-experimental-features") or by the caller, and kept in
    a small JSON cache file {"experimental-features-enabled": true|false} when its folder exists.

    Lives on the message thread with its dispatcher, which must outlive it; destroyed by its owner. */
class ExperimentalFeaturesController : public AsyncActionDispatcher::Listener
{
public:
    enum class State : int
    {
        enabled = 0,
        disabled = 1
    };

    enum class SaveProcess : int
    {
        save = 0,
        doNotSave = 1
    };

    /** Told after every change of state, on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void experimentalFeaturesStateChanged (ExperimentalFeaturesController& controller) = 0;
    };

    /** Asks every controller on the dispatcher to enable (true) or disable (false) the features. */
    class ExperimentalFeaturesStateAction : public juce::Message
    {
    public:
        explicit ExperimentalFeaturesStateAction (bool shouldEnable)
            : enable (shouldEnable)
        {
        }

        const bool enable;
    };

    /** Registers on the dispatcher, loads the cache, then applies the command line. Without a cache
        file nothing is ever loaded or saved. */
    explicit ExperimentalFeaturesController (AsyncActionDispatcher& dispatcher, juce::File cacheFile = {});
    ~ExperimentalFeaturesController() override;

    ExperimentalFeaturesController (const ExperimentalFeaturesController&) = delete;
    ExperimentalFeaturesController& operator= (const ExperimentalFeaturesController&) = delete;

    /** Takes the cached state when the file exists and holds the flag; anything else changes nothing. */
    void load();
    /** Writes the cache when its folder exists. */
    void save();
    /** Applies the command line's options without saving; the disabling one wins. */
    void determineStateFromArguments();

    void enable();
    void disable();
    void setState (State newState, SaveProcess saveProcess);
    bool isEnabled() const noexcept { return state == State::enabled; }

    void addListener (Listener& listener) { listeners.add (listener); }
    void removeListener (Listener& listener) { listeners.remove (listener); }
    void notifyListeners();

    bool cacheLocationIsValid() const;

    void handleAction (const juce::Message& action) override;

private:
    AsyncActionDispatcher& dispatcher;
    juce::File cacheFile;
    State state = State::disabled;
    utils::ListenerList<Listener> listeners;
};

} // namespace trelvane
