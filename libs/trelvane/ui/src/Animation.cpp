/*
 * Animations advance from their transition's progress reports: startAnimation runs aboutToStart,
 * starts the transition and tells listeners; each reported progress runs update and the updated
 * listeners, and progress of 1 or more runs aboutToFinish and the finished listeners. Each step
 * checks a weak reference afterwards, so a hook or listener that destroys the animation ends the
 * sequence there. A chain listens to its members and starts each one when the one before it
 * finishes, so its duration is their sum; a group starts all members at once and lasts as long as
 * its longest. Both destroy members from the last added.
 */
#include <trelvane/Animation.h>

#include <utils/FrameworkListeners.h>

#include <algorithm>

namespace trelvane
{

namespace
{
    // A listener or an update may destroy the animation; the listener list then stops at once.
    struct AnimationBailOutChecker
    {
        explicit AnimationBailOutChecker (Animation& animation)
            : alive (&animation)
        {
        }

        bool shouldBailOut() const noexcept { return alive == nullptr; }

        juce::WeakReference<Animation> alive;
    };
} // namespace

// The transition reports progress into handleProgress; without a transition the animation moves
// only through startAnimation and finishAnimation.
Animation::Animation (std::unique_ptr<Transition> transitionToUse)
    : transition (std::move (transitionToUse))
{
    if (transition != nullptr)
        transition->setProgressCallback ([this] (double progress) { handleProgress (progress); });
}

Animation::~Animation()
{
    // Clearing the master reference makes every checker still held by a running start, progress or
    // finish call see null, so that call returns without touching the destroyed animation.
    masterReference.clear();
}

juce::RelativeTime Animation::getDuration() const
{
    return transition != nullptr ? transition->getDuration() : juce::RelativeTime();
}

void Animation::startAnimation()
{
    const AnimationBailOutChecker checker (*this);

    aboutToStart();
    if (checker.shouldBailOut())
        return;

    if (transition != nullptr)
        transition->start();

    callListeners (&Listener::animationStarted);
}

// With a transition, finish reports 1.0, which runs update, the updated listeners and then
// reportFinished; without one, only aboutToFinish and the finished listeners run and update is
// never called.
void Animation::finishAnimation()
{
    if (transition != nullptr)
        transition->finish();
    else
        reportFinished();
}

void Animation::addListener (Listener* listener)
{
    listeners.add (listener);
}

void Animation::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

Transition* Animation::getTransition() const noexcept
{
    return transition.get();
}

void Animation::handleProgress (double progress)
{
    const AnimationBailOutChecker checker (*this);

    update (progress);
    if (checker.shouldBailOut())
        return;

    callListeners (&Listener::animationUpdated);
    if (checker.shouldBailOut())
        return;

    // A report of 1.0 or above, as Transition::finish sends, ends the animation here.
    if (progress >= 1.0)
        reportFinished();
}

void Animation::reportFinished()
{
    const AnimationBailOutChecker checker (*this);

    aboutToFinish();
    if (checker.shouldBailOut())
        return;

    callListeners (&Listener::animationFinished);
}

void Animation::callListeners (void (Listener::*method) (Animation&))
{
    // A fresh checker per call stops the listener list as soon as the animation is gone.
    utils::callFrameworkListenersChecked (listeners, AnimationBailOutChecker (*this),
                                          [this, method] (Listener& l) { (l.*method) (*this); });
}

Animations::const_iterator findLongestAnimation (const Animations& animations)
{
    // max_element answers the first of equals.
    return std::max_element (animations.begin(), animations.end(),
                             [] (const auto& a, const auto& b) { return a->getDuration() < b->getDuration(); });
}

namespace
{
    void destroyFromLastToFirst (Animations& animations)
    {
        while (! animations.empty())
            animations.pop_back();
    }
} // namespace

AnimationChain::AnimationChain (std::unique_ptr<Transition> transitionToUse)
    : Animation (std::move (transitionToUse))
{
}

AnimationChain::~AnimationChain()
{
    // Members stop reporting to the chain before any of them is destroyed.
    for (auto& member : members)
        member->removeListener (this);

    destroyFromLastToFirst (members);
}

void AnimationChain::addAnimation (std::unique_ptr<Animation> animation)
{
    if (animation == nullptr)
        return;

    animation->addListener (this);
    members.push_back (std::move (animation));
}

juce::RelativeTime AnimationChain::getDuration() const
{
    juce::RelativeTime sum;
    for (const auto& member : members)
        sum += member->getDuration();

    return sum;
}

void AnimationChain::aboutToStart()
{
    if (! members.empty())
        members.front()->startAnimation();
}

void AnimationChain::aboutToFinish()
{
    // Finishing member i reports to animationFinished, which starts member i + 1 before this loop
    // finishes it in turn.
    for (std::size_t i = 0; i < members.size(); ++i)
        members[i]->finishAnimation();
}

void AnimationChain::animationFinished (Animation& member)
{
    const auto found =
        std::find_if (members.begin(), members.end(), [&] (const auto& m) { return m.get() == &member; });

    // The last member, or one not in the chain, starts nothing; the chain's own finish comes only
    // from its transition or finishAnimation.
    if (found != members.end() && std::next (found) != members.end())
        (*std::next (found))->startAnimation();
}

AnimationGroup::AnimationGroup (std::unique_ptr<Transition> transitionToUse)
    : Animation (std::move (transitionToUse))
{
}

AnimationGroup::~AnimationGroup()
{
    destroyFromLastToFirst (members);
}

void AnimationGroup::addAnimation (std::unique_ptr<Animation> animation)
{
    if (animation == nullptr)
        return;

    members.push_back (std::move (animation));
}

juce::RelativeTime AnimationGroup::getDuration() const
{
    // The first of the longest members; zero for an empty group.
    const auto longest = findLongestAnimation (members);
    return longest != members.end() ? (*longest)->getDuration() : juce::RelativeTime();
}

void AnimationGroup::aboutToStart()
{
    // Members start in insertion order, all before the group's own transition starts.
    for (std::size_t i = 0; i < members.size(); ++i)
        members[i]->startAnimation();
}

void AnimationGroup::aboutToFinish()
{
    for (std::size_t i = 0; i < members.size(); ++i)
        members[i]->finishAnimation();
}

} // namespace trelvane
