#pragma once

#include <trelvane/AnimationTransition.h>

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace trelvane
{

/** Changes something over time on the schedule of its owned transition. Lives and dies on the
    message thread; its owner destroys it, possibly from inside one of its own listener calls or
    updates, after which the animation touches nothing of its own. */
class Animation
{
public:
    /** Told about the animation; called from the most recently added listener to the first. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void animationStarted (Animation&) {}
        virtual void animationFinished (Animation&) = 0;
        virtual void animationUpdated (Animation&) {}
    };

    /** Takes the transition (or none) and installs the progress handler on it. */
    explicit Animation (std::unique_ptr<Transition> transition);
    virtual ~Animation();

    Animation (const Animation&) = delete;
    Animation& operator= (const Animation&) = delete;

    /** The transition's duration, or zero without one. */
    virtual juce::RelativeTime getDuration() const;

    /** aboutToStart, the transition's start, then animationStarted on every listener. */
    void startAnimation();

    /** Through the transition's finish; without one, aboutToFinish and animationFinished at once. */
    void finishAnimation();

    /** A listener already present is not added again. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    Transition* getTransition() const noexcept;

protected:
    virtual void aboutToStart() {}
    virtual void aboutToFinish() {}
    virtual void update (double /*progress*/) {}

private:
    void handleProgress (double progress);
    void reportFinished();

    /** Stops as soon as a listener has destroyed this animation. */
    void callListeners (void (Listener::*method) (Animation&));

    std::unique_ptr<Transition> transition;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Animation)
};

using Animations = std::vector<std::unique_ptr<Animation>>;

/** The first of the longest animations; the end for none. */
Animations::const_iterator findLongestAnimation (const Animations& animations);

/** Runs its members one after another: each member's finish starts the next. Reports updates and its
    own finish only on the schedule of its own transition, when built with one. Message thread; owns
    its members and destroys them from the last to the first. */
class AnimationChain : public Animation, private Animation::Listener
{
public:
    explicit AnimationChain (std::unique_ptr<Transition> transition = nullptr);
    ~AnimationChain() override;

    void addAnimation (std::unique_ptr<Animation> animation);

    /** The sum of the members' durations. */
    juce::RelativeTime getDuration() const override;

protected:
    /** Starts the first member. */
    void aboutToStart() override;

    /** Finishes every member in order. */
    void aboutToFinish() override;

private:
    void animationFinished (Animation& member) override;

    Animations members;
};

/** Runs its members together. Reports updates and its own finish only on the schedule of its own
    transition, when built with one. Message thread; owns its members and destroys them from the last
    to the first. */
class AnimationGroup : public Animation
{
public:
    explicit AnimationGroup (std::unique_ptr<Transition> transition = nullptr);
    ~AnimationGroup() override;

    void addAnimation (std::unique_ptr<Animation> animation);

    /** The duration of the longest member, zero without members. */
    juce::RelativeTime getDuration() const override;

protected:
    /** Starts every member in order. */
    void aboutToStart() override;

    /** Finishes every member in order. */
    void aboutToFinish() override;

private:
    Animations members;
};

} // namespace trelvane
