#pragma once

#include <base-components/AutoGainInProgressLookAndFeelMethods.h>
#include <base-components/ComponentIds.h>
#include <base-components/LookAndFeelView.h>
#include <model/Model.h>
#include <widgets/ProgressBar.h>
#include <widgets/PushButton.h>

#include <trelvane/IgnoredComponent.h>
#include <trelvane/Label.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kalmora
{

/** What a preamp shows while auto gain sets its gain: a bar that empties over the run's ten seconds,
    "Speak at your normal volume for N" and a Cancel button. The device decides when the run ends; this
    view only counts from the moment it hears of the start, and stops counting after ten seconds or at
    the end, whichever comes first. A view built during a run has no start to count from: it shows the
    initial text and no bar until the next start.

    Lives on the message thread; owned by its MainPreampControls. */
class AutoGainInProgress : public trelvane::IgnoredComponent, private Model::Listener, private juce::Timer
{
public:
    using LookAndFeelMethods = AutoGainInProgressLookAndFeelMethods;
    using ChildComponentIds = componentIds::AutoGainInProgress::ChildComponentIds;
    /** Where the countdown reads the time; the system clock unless one is given. */
    using Clock = std::function<juce::Time()>;

    /** The length of a run, as shown. */
    static const juce::RelativeTime m_totalTime;

    AutoGainInProgress (Model model, PreampRole role, Clock clock = &juce::Time::getCurrentTime);
    ~AutoGainInProgress() override;

    void onAutoGainStarted();
    void onAutoGainStopped();

    /** One tick of the count: the timer calls it sixty times a second while counting; it is public so
        that a benchmark can run it without a real timer. */
    void timerCallback() override;

    /** Ten seconds less the time since the start, by the clock. */
    juce::RelativeTime calculateTimeRemaining() const;

    bool isCounting() const { return isTimerRunning(); }

    ProgressBar& getProgressBar() noexcept { return progressBar; }
    trelvane::Label& getLabel() noexcept { return label; }
    PushButton& getCancelButton() noexcept { return cancelButton; }

    void resized() override;

private:
    void modelAutoGainStateChanged (PreampRole changedRole) override;

    Model model;
    PreampRole role;
    Clock clock;
    ProgressBar progressBar;
    trelvane::Label label;
    PushButton cancelButton;
    LookAndFeelView<LookAndFeelMethods> view;
    juce::Time startTime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoGainInProgress)
};

/** "Speak at your normal volume for" and the remaining seconds, rounded to the nearest. */
juce::String getAutoGainProgressLabelText (juce::RelativeTime remaining);

/** The remaining seconds rounded up, then "seconds remaining": what a screen reader says of the bar. */
juce::String getAutoGainProgressBarTitle (juce::RelativeTime remaining);

} // namespace kalmora
