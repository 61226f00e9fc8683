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

} // namespace
