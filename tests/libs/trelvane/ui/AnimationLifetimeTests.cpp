/*
 * Checks that an animation destroyed from one of its own callbacks is not touched afterwards. Each
 * case resets the unique_ptr owning the animation at a chosen moment, then verifies the pointer is
 * empty and that no later listener heard anything. Time is a local variable read through the
 * transition's clock lambda, and the test calls the timer callback by hand, so each case is
 * deterministic. A second test does the same for a chain destroyed from its first member's finish
 * hook.
 */
#include <trelvane/Animations.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Which callback performs the reset.
enum class Moment
{
    midUpdate,
    finalUpdate,
    aboutToFinish,
    listenerUpdated,
    listenerFinished
};

/** A listener called after the destroying one; it counts the calls that reach it once the animation
    is gone. */
struct Bystander : trelvane::Animation::Listener
{
    // Holds a reference to the owning pointer, not to the animation, so it can see the pointer
    // become empty.
    explicit Bystander (const std::unique_ptr<trelvane::CustomAnimation>& ownedAnimation)
        : owned (ownedAnimation)
    {
    }

    void animationStarted (trelvane::Animation&) override { count(); }
    void animationFinished (trelvane::Animation&) override { count(); }
    void animationUpdated (trelvane::Animation&) override { count(); }
    // Counts only the calls that arrive once the owner is empty.
    void count() { callsAfterDestruction += owned == nullptr ? 1 : 0; }

    const std::unique_ptr<trelvane::CustomAnimation>& owned;
    int callsAfterDestruction = 0;
};

/** Destroys the owned animation from one of its own callbacks. */
struct Destroyer : trelvane::Animation::Listener
{
    Destroyer (std::unique_ptr<trelvane::CustomAnimation>& ownedAnimation, Moment momentToUse)
        : owned (ownedAnimation)
        , moment (momentToUse)
    {
        owned->onUpdate = [this] (double progress)
        {
            // Progress below 1 is a mid-run update and 1 or more the final one, so only the chosen
            // moment resets.
            if ((moment == Moment::midUpdate && progress < 1.0) || (moment == Moment::finalUpdate && progress >= 1.0))
                owned.reset();
        };
        owned->onAboutToFinish = [this]
        {
            if (moment == Moment::aboutToFinish)
                owned.reset();
        };
        // Added after the Bystander, so as the newest listener it is called first.
        owned->addListener (this);
    }

    void animationUpdated (trelvane::Animation&) override
    {
        if (moment == Moment::listenerUpdated)
            owned.reset();
    }

    void animationFinished (trelvane::Animation&) override
    {
        if (moment == Moment::listenerFinished)
            owned.reset();
    }

    std::unique_ptr<trelvane::CustomAnimation>& owned;
    Moment moment;
};

TEST (AnimationLifetime, AnAnimationDestroyedFromItsOwnCallbacksIsNotTouchedAgain)
{
    // Transitions last 0.1 s: a 0.05 s tick gives progress 0.5 and a mid-run update, while a 0.2 s
    // tick is past the end and gives the final update and the finish.
    const struct
    {
        const char* name;
        Moment moment;
        double tickSeconds;
        bool finishDirectly;
    } cases[] {
        { "mid-run update", Moment::midUpdate, 0.05, false },
        { "final update", Moment::finalUpdate, 0.2, false },
        { "about to finish", Moment::aboutToFinish, 0.2, false },
        { "a listener's update", Moment::listenerUpdated, 0.05, false },
        { "a listener's finish, the timer ending", Moment::listenerFinished, 0.2, false },
        { "a listener's finish, finished by hand", Moment::listenerFinished, 0.05, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own time and animation; the clock lambda reads now by reference, so
        // advancing now moves the transition.
        juce::Time now { 1'700'000'000'000 };
        auto owned = std::make_unique<trelvane::CustomAnimation> (std::make_unique<trelvane::EasingTransition> (
            juce::RelativeTime (0.1), trelvane::EasingType::ease, [&] { return now; }));
        Bystander bystander (owned);
        owned->addListener (&bystander);
        Destroyer destroyer (owned, c.moment);
        // Taken before starting, because once a callback resets the owner the animation can no
        // longer be reached through owned.
        auto* transition = dynamic_cast<trelvane::EasingTransition*> (owned->getTransition());

        owned->startAnimation();
        now += juce::RelativeTime (c.tickSeconds);

        if (c.finishDirectly)
            transition->finish();
        else
            transition->getTimer().timerCallback();

        EXPECT_EQ (owned, nullptr);
        EXPECT_EQ (bystander.callsAfterDestruction, 0);
    }
}

TEST (AnimationLifetime, AChainDestroyedWhenAMemberFinishesIsNotTouchedAgain)
{
    juce::Time now { 1'700'000'000'000 };
    const auto transition = [&]
    {
        return std::make_unique<trelvane::EasingTransition> (juce::RelativeTime (0.1), trelvane::EasingType::linear,
                                                             [&] { return now; });
    };

    auto chain = std::make_unique<trelvane::AnimationChain>();
    auto first = std::make_unique<trelvane::CustomAnimation> (transition());
    // Kept because first is moved into the chain.
    auto* firstMember = first.get();
    // Destroys the chain, which owns this member, while the member is still finishing.
    first->onAboutToFinish = [&] { chain.reset(); };
    chain->addAnimation (std::move (first));
    chain->addAnimation (std::make_unique<trelvane::CustomAnimation> (transition()));

    chain->startAnimation();
    // Exactly the first member's duration, so this tick finishes it.
    now += juce::RelativeTime (0.1);
    dynamic_cast<trelvane::EasingTransition*> (firstMember->getTransition())->getTimer().timerCallback();

    EXPECT_EQ (chain, nullptr);
}

} // namespace
