// The framework's window peer, as this build compiles it: an idle window's display timer ticks slowly,
// and a repaint brings it back to the display's rate at once.
#include <testsupport/MessageLoop.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{

using testsupport::runMessageLoopUntil;

class CountedPaints : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgrey);
        ++paints;
    }

    int paints = 0;
};

/** A one-shot timer: "fired" once the interval has passed. */
class OneShot : private juce::Timer
{
public:
    explicit OneShot (int milliseconds) { startTimer (milliseconds); }
    bool fired = false;

private:
    void timerCallback() override
    {
        stopTimer();
        fired = true;
    }
};

TEST (IdleWindow, ARepaintIsPaintedAtTheDisplaysRateNotAtTheIdleTick)
{
    CountedPaints window;
    window.setSize (200, 120);
    window.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    window.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.paints > 0; }, "the first paint"));

    // Each round: wait long enough for the peer to have had nothing to paint for twenty ticks and to slow
    // its timer down, then repaint. Timers run in the order they fall due, so a paint at the display's
    // rate (100 Hz where the display gives none) comes before the short timer; a repaint left to the idle
    // tick (a quarter second, at a moment the test cannot know) would rarely come before it, and never in
    // every round.
    for (int round = 0; round < 4; ++round)
    {
        const OneShot idle (800);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return idle.fired; }, "the window to idle"));

        const auto before = window.paints;
        window.repaint();
        const OneShot later (40);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return window.paints > before || later.fired; }, "a paint or the timer"));
        ASSERT_GT (window.paints, before) << "round " << round << ": the repaint waited for the idle tick";
    }
}

/** Counts the display's blanks the window's peer reports while it is attached. */
class BlankCounter : public juce::ComponentPeer::VBlankListener
{
public:
    explicit BlankCounter (juce::ComponentPeer& peerToListenTo)
        : peer (peerToListenTo)
    {
        peer.addVBlankListener (this);
    }

    ~BlankCounter() override { peer.removeVBlankListener (this); }

    void onVBlank() override { ++blanks; }

    int blanks = 0;

private:
    juce::ComponentPeer& peer;
};

TEST (IdleWindow, ItsDisplayTimerSlowsDownAndTheNextRepaintBringsTheDisplaysRateBack)
{
    CountedPaints window;
    window.setSize (200, 120);
    window.addToDesktop (juce::ComponentPeer::windowHasDropShadow);
    window.setVisible (true);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return window.paints > 0; }, "the first paint"));
    auto& peer = *window.getPeer();

    // A listener added to the peer hears the next blank at the peer's next tick. At the display's rate
    // that tick falls due before a short timer started with the listener, and timers run in the order
    // they fall due; at the idle rate (a few ticks a second) it comes after the short timer unless the
    // tick happens to be close. The rounds idle for different times, so that the idle ticks fall at
    // other moments of each round: in some of them the idle tick comes late.
    int roundsWithASlowTick = 0;
    for (int round = 0; round < 6; ++round)
    {
        const OneShot idle (600 + 70 * round);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return idle.fired; }, "the window to idle"));
        {
            const BlankCounter counter (peer);
            const OneShot later (40);
            ASSERT_TRUE (runMessageLoopUntil ([&] { return counter.blanks > 0 || later.fired; }, "a blank or the timer"));
            if (counter.blanks == 0)
                ++roundsWithASlowTick;
            ASSERT_TRUE (runMessageLoopUntil ([&] { return counter.blanks > 0; }, "the idle tick"));
        }

        const OneShot idleAgain (600);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return idleAgain.fired; }, "the window to idle again"));
        window.repaint();
        const BlankCounter counter (peer);
        const OneShot later (40);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return counter.blanks > 0 || later.fired; }, "a blank or the timer"));
        ASSERT_GT (counter.blanks, 0) << "round " << round << ": the tick after a repaint came at the idle rate";
    }

    EXPECT_GT (roundsWithASlowTick, 0) << "the idle window's timer kept the display's rate";
}

} // namespace
