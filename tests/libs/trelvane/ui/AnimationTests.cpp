/*
 * Tests trelvane's animation parts: EasingTransition's progress reports and AnimationTimer's
 * frequency. It also tests the order of an Animation's hooks and listeners, the opacity, position
 * and colour animations of a JUCE component, and the chain and group composites. Every transition
 * reads time from a FakeClock. The tests call the timer's timerCallback directly, so each tick
 * happens at a chosen instant instead of on JUCE's message loop. Logs of strings record hooks,
 * listener calls and destructions, so a whole ordering is compared as one vector.
 */
#include <trelvane/Animation.h>
#include <trelvane/Animations.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using trelvane::EasingType;

/** The time every transition of a test reads; the test moves it and ticks the timers by hand. */
struct FakeClock
{
    // A fixed start instant in milliseconds; only differences from it matter.
    juce::Time now { 1'700'000'000'000 };

    trelvane::AnimationClock clock()
    {
        // The lambda captures this, so the FakeClock must outlive every transition built from it.
        return [this] { return now; };
    }

    void advance (double seconds) { now += juce::RelativeTime (seconds); }

    std::unique_ptr<trelvane::EasingTransition> transition (double seconds, EasingType type = EasingType::linear)
    {
        return std::make_unique<trelvane::EasingTransition> (juce::RelativeTime (seconds), type, clock());
    }
};

trelvane::EasingTransition& easingTransitionOf (trelvane::Animation& animation)
{
    // Every animation in these tests is built on an EasingTransition, so the cast finds one.
    return *dynamic_cast<trelvane::EasingTransition*> (animation.getTransition());
}

void tick (trelvane::Animation& animation)
{
    // Calling the callback directly makes the tick happen at the clock's current time.
    easingTransitionOf (animation).getTimer().timerCallback();
}

using Log = std::vector<std::string>;

/** A listener that writes what it hears to the log under its name. */
struct RecordingListener : trelvane::Animation::Listener
{
    RecordingListener (Log& logToUse, std::string nameToUse)
        : log (logToUse)
        , name (std::move (nameToUse))
    {
    }

    void animationStarted (trelvane::Animation&) override { log.push_back ("started " + name); }
    void animationFinished (trelvane::Animation&) override { log.push_back ("finished " + name); }
    void animationUpdated (trelvane::Animation&) override { log.push_back ("updated " + name); }

    Log& log;
    std::string name;
};

/** A custom animation that writes its phases to the log under its name. */
std::unique_ptr<trelvane::CustomAnimation> makeLoggedAnimation (Log& log, const std::string& name,
                                                                std::unique_ptr<trelvane::Transition> transition)
{
    auto animation = std::make_unique<trelvane::CustomAnimation> (std::move (transition));
    // log is captured by reference and must outlive the animation; name is copied.
    animation->onAboutToStart = [&log, name] { log.push_back (name + " start"); };
    animation->onAboutToFinish = [&log, name] { log.push_back (name + " finish"); };
    return animation;
}

TEST (AnimationTransition, ReportsTheEasedPhaseAtEachTickAndEndsOnExactlyOne)
{
    FakeClock clock;
    const trelvane::EasingCurve easeIn (EasingType::easeIn, 30);

    // The transition lasts 0.5 s, so ticks at 0.1, 0.25 and 0.4 s are linear phases 0.2, 0.5 and
    // 0.8, each reported after easing. A tick at 0.5 s, or later as at 0.6 s, reports exactly 1.0
    // and stops the timer, and a tick at 0 reports 0.
    const struct
    {
        std::vector<double> tickSeconds;
        std::vector<double> reports;
    } cases[] {
        { { 0.1, 0.25, 0.4, 0.5 }, { easeIn.getValue (0.2), easeIn.getValue (0.5), easeIn.getValue (0.8), 1.0 } },
        { { 0.6 }, { 1.0 } },
        { { 0.0, 0.7 }, { 0.0, 1.0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "first tick at " << c.tickSeconds.front() << " s");
        trelvane::EasingTransition transition (juce::RelativeTime (0.5), EasingType::easeIn, clock.clock());
        std::vector<double> reports;
        transition.setProgressCallback ([&] (double progress) { reports.push_back (progress); });

        // The clock is shared by the cases, so each one measures from its own start.
        const auto started = clock.now;
        transition.start();
        EXPECT_TRUE (transition.isRunning());
        // 60 ticks a second in whole milliseconds: 1000 / 60 gives 16.
        EXPECT_EQ (transition.getTimer().getTimerInterval(), 1000 / 60);

        for (const auto seconds : c.tickSeconds)
        {
            clock.now = started + juce::RelativeTime (seconds);
            transition.getTimer().timerCallback();
        }

        // start itself reports nothing; only the ticks do.
        ASSERT_EQ (reports.size(), c.reports.size());
        for (std::size_t i = 0; i < reports.size(); ++i)
            EXPECT_DOUBLE_EQ (reports[i], c.reports[i]) << "report " << i;

        EXPECT_FALSE (transition.isRunning());
    }

    // The eased value follows the CSS ease-in closely even with one segment per tick.
    EXPECT_NEAR (easeIn.getValue (0.5), 0.3154, 5e-3);
}

TEST (AnimationTransition, StartingAgainRestartsFromNowAndFinishReportsOne)
{
    FakeClock clock;
    trelvane::EasingTransition transition (juce::RelativeTime (0.5), EasingType::linear, clock.clock());
    std::vector<double> reports;
    transition.setProgressCallback ([&] (double progress) { reports.push_back (progress); });

    // Started at t, restarted at t+0.3 and ticked at t+0.55: 0.25 s of 0.5 s since the restart
    // gives linear 0.5, and the first start left no report.
    transition.start();
    clock.advance (0.3);
    transition.start();
    clock.advance (0.25);
    transition.getTimer().timerCallback();

    ASSERT_EQ (reports.size(), 1u);
    EXPECT_NEAR (reports.back(), 0.5, 1e-12);

    // finish reports exactly 1 without a tick and stops the timer.
    transition.finish();
    EXPECT_EQ (reports.back(), 1.0);
    EXPECT_FALSE (transition.isRunning());

    // notifyPhase passes its value to the callback even while stopped.
    transition.notifyPhase (0.25);
    EXPECT_EQ (reports.back(), 0.25);
}

TEST (AnimationTimer, TicksWithTheClockAtTheRoundedFrequency)
{
    FakeClock clock;
    trelvane::AnimationTimer timer (clock.clock());
    EXPECT_EQ (timer.getFrequency(), 60.0);

    juce::Time ticked;
    timer.onTick = [&] (const juce::Time& now) { ticked = now; };
    // A direct callback hands the clock's current time to onTick, even before start.
    timer.timerCallback();
    EXPECT_EQ (ticked, clock.now);

    timer.start();
    EXPECT_EQ (timer.getTimerInterval(), 1000 / 60);

    // 29.6 rounds to 30 Hz, a 33 ms interval, applied at once because the timer is running.
    timer.setFrequency (29.6);
    EXPECT_EQ (timer.getTimerInterval(), 1000 / 30);

    timer.stop();
    // While stopped the frequency is stored, but the timer is not started.
    timer.setFrequency (10.0);
    EXPECT_FALSE (timer.isTimerRunning());
    EXPECT_EQ (timer.getFrequency(), 10.0);
}

TEST (Animation, ReportsEachPhaseToTheNewestListenerFirst)
{
    FakeClock clock;
    Log log;
    auto animation = makeLoggedAnimation (log, "animation", clock.transition (1.0));
    animation->onUpdate = [&] (double progress) { log.push_back ("update " + juce::String (progress).toStdString()); };

    RecordingListener first (log, "first");
    RecordingListener second (log, "second");
    animation->addListener (&first);
    animation->addListener (&second);
    // Adding first again neither duplicates it nor moves it ahead of second.
    animation->addListener (&first);

    animation->startAnimation();
    clock.advance (0.5);
    tick (*animation);
    clock.advance (0.5);
    tick (*animation);

    // Hooks come before listeners: onAboutToStart precedes the started calls and onUpdate each
    // updated call. onAboutToFinish follows the final update and precedes the finished calls.
    // Listeners are called newest first.
    const Log expected { "animation start", "started second",   "started first",   "update 0.5",
                         "updated second",  "updated first",    "update 1",        "updated second",
                         "updated first",   "animation finish", "finished second", "finished first" };
    EXPECT_EQ (log, expected);

    log.clear();
    animation->removeListener (&second);
    // Starting again after finishing runs the start phase once more, now to first alone.
    animation->startAnimation();
    EXPECT_EQ (log, (Log { "animation start", "started first" }));
}

TEST (ComponentAnimations, OpacityFollowsTheEasedProgressAndEndsOnTheTarget)
{
    const trelvane::EasingCurve easeIn (EasingType::easeIn, 60);

    // Hiding goes from the start alpha to 0 and showing goes to 1, following the eased progress.
    // Linear hide from 0.8 at 0.25 s gives 0.8 × 0.75 = 0.6, and linear show from 0.2 at 0.5 s
    // gives 0.2 + 0.8 × 0.5 = 0.6. The eased hide's tick at 1.2 s is past the end and lands on 0.
    const struct
    {
        const char* name;
        EasingType type;
        float startAlpha;
        bool show;
        std::vector<std::pair<double, float>> alphaAt;
    } cases[] {
        { "hide", EasingType::linear, 0.8f, false, { { 0.25, 0.6f }, { 0.5, 0.4f }, { 0.75, 0.2f }, { 1.0, 0.0f } } },
        { "hide eased",
          EasingType::easeIn,
          0.8f,
          false,
          { { 0.5, 0.8f * (1.0f - static_cast<float> (easeIn.getValue (0.5))) }, { 1.2, 0.0f } } },
        { "show", EasingType::linear, 0.2f, true, { { 0.5, 0.6f }, { 1.0, 1.0f } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FakeClock clock;
        juce::Component component;
        component.setAlpha (c.startAlpha);
        trelvane::ComponentOpacityAnimation animation (component, clock.transition (1.0, c.type));

        const auto started = clock.now;
        c.show ? animation.show() : animation.hide();

        for (const auto& [seconds, alpha] : c.alphaAt)
        {
            clock.now = started + juce::RelativeTime (seconds);
            tick (animation);
            // The framework keeps the alpha in 1/255 steps.
            EXPECT_NEAR (component.getAlpha(), alpha, 0.5f / 255.0f + 1e-6f) << "at " << seconds << " s";
        }

        // After the last tick the alpha equals the target exactly, not just within one step.
        EXPECT_EQ (component.getAlpha(), c.alphaAt.back().second);
    }
}

TEST (ComponentAnimations, PositionsTruncateTowardsZero)
{
    using Transition = trelvane::ComponentPositionAnimation::PositionTransition;

    // The offset from the start is truncated towards zero, not the position. From (10,10) to
    // (20,0) at 0.55 the offsets 5.5 and −5.5 become 5 and −5, giving (15,5). From (5,5) to (6,4)
    // at 0.99 both offsets become 0.
    const struct
    {
        Transition transition;
        double progress;
        juce::Point<int> expected;
    } cases[] {
        { { { 10, 10 }, { 20, 0 } }, 0.55, { 15, 5 } }, { { { 10, 10 }, { 20, 0 } }, 0.0, { 10, 10 } },
        { { { 10, 10 }, { 20, 0 } }, 1.0, { 20, 0 } },  { { { 0, 0 }, { -7, 7 } }, 0.5, { -3, 3 } },
        { { { 5, 5 }, { 6, 4 } }, 0.99, { 5, 5 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (trelvane::ComponentPositionAnimation::animationPosition (c.transition, c.progress), c.expected)
            << c.transition.from.toString() << " to " << c.transition.to.toString() << " at " << c.progress;

    FakeClock clock;
    juce::Component component;
    // A 21 by 21 box at the origin has its centre at (10,10), the start used above; animateTo
    // moves that centre.
    component.setBounds (0, 0, 21, 21);
    trelvane::ComponentPositionAnimation animation (component, clock.transition (1.0));

    animation.animateTo ({ 20, 0 });
    clock.advance (0.55);
    tick (animation);
    EXPECT_EQ (component.getBounds().getCentre(), juce::Point<int> (15, 5));

    clock.advance (0.45);
    tick (animation);
    EXPECT_EQ (component.getBounds().getCentre(), juce::Point<int> (20, 0));
}

TEST (ComponentAnimations, ColoursBlendFromTheComponentsOwnColours)
{
    // One colour id is set on the component and the other only on its parent, to show where each
    // animation starts.
    constexpr int setOnComponent = juce::Label::backgroundColourId;
    constexpr int setOnParent = juce::Label::textColourId;
    const auto lookAndFeelText = juce::LookAndFeel::getDefaultLookAndFeel().findColour (setOnParent);
    const juce::Colour targetBackground (0xff6080a0);
    const juce::Colour targetText (0xff0000ff);

    FakeClock clock;
    juce::Component parent;
    juce::Component component;
    parent.addAndMakeVisible (component);
    parent.setColour (setOnParent, juce::Colours::red);
    component.setColour (setOnComponent, juce::Colour (0xff204060));

    trelvane::ComponentColourAnimation animation (component, clock.transition (1.0));
    animation.animateTo (
        juce::Array<trelvane::ColourWithId> { trelvane::ColourWithId { setOnComponent, targetBackground },
                                              trelvane::ColourWithId { setOnParent, targetText } });

    clock.advance (0.5);
    tick (animation);
    // Halfway from 0xff204060 to 0xff6080a0 each channel lies midway, so 0x20 and 0x60 give 0x40,
    // and so on.
    EXPECT_EQ (component.findColour (setOnComponent, false), juce::Colour (0xff406080));
    // The parent's red is not inherited: the look and feel's colour is the start.
    EXPECT_EQ (component.findColour (setOnParent, false), lookAndFeelText.interpolatedWith (targetText, 0.5f));

    clock.advance (0.5);
    tick (animation);
    EXPECT_EQ (component.findColour (setOnComponent, false), targetBackground);
    EXPECT_EQ (component.findColour (setOnParent, false), targetText);

    trelvane::ComponentColourAnimation::ColourTransition quarter { juce::Colours::black, juce::Colours::white };
    // animateColour is the same interpolation, with progress as the blend amount.
    EXPECT_EQ (trelvane::ComponentColourAnimation::animateColour (quarter, 0.25),
               juce::Colours::black.interpolatedWith (juce::Colours::white, 0.25f));
}

TEST (AnimationComposites, ChainsAddDurationsAndGroupsTakeTheFirstLongest)
{
    // A chain lasts the sum of its members and a group its longest member: {0.2, 0.3} gives 0.5,
    // 0.3 and index 1. With equal longest members the first is returned, and an empty list gives
    // end and zero durations.
    const struct
    {
        std::vector<double> seconds;
        double chain;
        double group;
        std::ptrdiff_t longest;
    } cases[] {
        { { 0.2, 0.3 }, 0.5, 0.3, 1 },
        { { 0.3, 0.3 }, 0.6, 0.3, 0 },
        { { 0.3, 0.1, 0.3 }, 0.7, 0.3, 0 },
        { {}, 0.0, 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.seconds.size() << " members");
        FakeClock clock;
        trelvane::AnimationChain chain;
        trelvane::AnimationGroup group;
        // A plain list, so findLongestAnimation can be checked on its own.
        trelvane::Animations members;

        for (const auto seconds : c.seconds)
        {
            chain.addAnimation (std::make_unique<trelvane::CustomAnimation> (clock.transition (seconds)));
            group.addAnimation (std::make_unique<trelvane::CustomAnimation> (clock.transition (seconds)));
            members.push_back (std::make_unique<trelvane::CustomAnimation> (clock.transition (seconds)));
        }

        EXPECT_NEAR (chain.getDuration().inSeconds(), c.chain, 1e-9);
        EXPECT_NEAR (group.getDuration().inSeconds(), c.group, 1e-9);

        const auto longest = trelvane::findLongestAnimation (members);
        if (members.empty())
            EXPECT_EQ (longest, members.end());
        else
            EXPECT_EQ (longest - members.begin(), c.longest);
    }
}

/** An animation that logs its destruction. */
struct LoggedDestruction : trelvane::CustomAnimation
{
    LoggedDestruction (Log& logToUse, std::string nameToUse, std::unique_ptr<trelvane::Transition> transition)
        : trelvane::CustomAnimation (std::move (transition))
        , log (logToUse)
        , name (std::move (nameToUse))
    {
        onAboutToStart = [this] { log.push_back (name + " start"); };
        onAboutToFinish = [this] { log.push_back (name + " finish"); };
    }

    ~LoggedDestruction() override { log.push_back (name + " destroyed"); }

    Log& log;
    std::string name;
};

/** Two logged members, a (0.2 s) and b (0.3 s), put into the composite; answers them for ticking. */
template <typename Composite>
std::pair<trelvane::Animation*, trelvane::Animation*> addTwoMembers (Composite& composite, FakeClock& clock, Log& log)
{
    auto a = std::make_unique<LoggedDestruction> (log, "a", clock.transition (0.2));
    auto b = std::make_unique<LoggedDestruction> (log, "b", clock.transition (0.3));
    // Raw pointers are taken before ownership moves into the composite, so the test can still tick
    // each member.
    const std::pair<trelvane::Animation*, trelvane::Animation*> members { a.get(), b.get() };
    composite.addAnimation (std::move (a));
    composite.addAnimation (std::move (b));
    return members;
}

TEST (AnimationComposites, ChainsRunMembersInTurn)
{
    FakeClock clock;
    Log log;
    {
        trelvane::AnimationChain chain;
        const auto [a, b] = addTwoMembers (chain, clock, log);
        RecordingListener listener (log, "chain");
        chain.addListener (&listener);

        chain.startAnimation();
        // A chain starts only its first member; its listener hears started after a's start hook.
        EXPECT_EQ (log, (Log { "a start", "started chain" }));

        log.clear();
        clock.advance (0.2);
        tick (*a);
        // Finishing a starts b within the same tick.
        EXPECT_EQ (log, (Log { "a finish", "b start" }));

        // Built without a transition, the chain reports neither updates nor its own finish.
        log.clear();
        clock.advance (0.3);
        tick (*b);
        EXPECT_EQ (log, (Log { "b finish" }));
        log.clear();
    }
    // Members are destroyed with the composite, in reverse order of adding.
    EXPECT_EQ (log, (Log { "b destroyed", "a destroyed" }));
}

TEST (AnimationComposites, GroupsRunMembersTogether)
{
    FakeClock clock;
    Log log;
    {
        trelvane::AnimationGroup group;
        const auto [a, b] = addTwoMembers (group, clock, log);

        group.startAnimation();
        // A group starts every member at once, in the order added.
        EXPECT_EQ (log, (Log { "a start", "b start" }));

        log.clear();
        clock.advance (0.3);
        tick (*b);
        tick (*a);
        // Each member finishes on its own tick, so the finish order follows the ticks, not the
        // order added.
        EXPECT_EQ (log, (Log { "b finish", "a finish" }));
        log.clear();
    }
    EXPECT_EQ (log, (Log { "b destroyed", "a destroyed" }));
}

TEST (AnimationComposites, FinishingACompositeFinishesItsMembersInOrder)
{
    FakeClock clock;
    Log log;

    // With its own 0.5 s transition the chain reports a final update and its own finish around its
    // members' finishes.
    trelvane::AnimationChain chain (clock.transition (0.5));
    addTwoMembers (chain, clock, log);
    RecordingListener chainListener (log, "chain");
    chain.addListener (&chainListener);
    chain.startAnimation();
    log.clear();

    // Finishing a ends it and so starts b, which is finished next.
    chain.finishAnimation();
    EXPECT_EQ (log, (Log { "updated chain", "a finish", "b start", "b finish", "finished chain" }));

    trelvane::AnimationGroup group;
    addTwoMembers (group, clock, log);
    group.startAnimation();
    log.clear();

    // Without a transition of its own the group finishes at once.
    group.finishAnimation();
    EXPECT_EQ (log, (Log { "a finish", "b finish" }));
    log.clear();
}

} // namespace
