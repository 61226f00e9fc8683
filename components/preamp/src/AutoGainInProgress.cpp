/*
 * Shows the countdown while an auto gain run is in progress for one preamp role, with a progress
 * bar, a seconds label and a Cancel button. The model's auto gain notifications start and stop a
 * timer, and the start time is taken from the injected clock. Each tick measures the time elapsed
 * against a fixed ten-second span and redraws the bar, the label and the bar's accessible title.
 * Cancelling goes straight to the model, which decides when the run really ends.
 */
#include "preamp/AutoGainInProgress.h"

#include <widgets/Column.h>
#include <widgets/LookAndFeel.h>

#include <cmath>

namespace kalmora
{
namespace
{
    constexpr int cancelButtonPadding = 5;
} // namespace

// The span that the bar fills. The real run may end before it or after it.
const juce::RelativeTime AutoGainInProgress::m_totalTime = juce::RelativeTime::seconds (10.0);

AutoGainInProgress::AutoGainInProgress (Model modelToUse, PreampRole roleToUse, Clock clockToUse)
    : model (std::move (modelToUse))
    , role (roleToUse)
    , clock (std::move (clockToUse))
{
    progressBar.setComponentID (ChildComponentIds::progressBar);
    // Built during a run there is no start to count from: no bar until the next start.
    progressBar.setVisible (! model.isAutoGainInProgress (role));
    progressBar.setWantsKeyboardFocus (true);
    addChildComponent (progressBar);

    label.setText (getAutoGainProgressLabelText (m_totalTime));
    label.setWantsKeyboardFocus (true);
    addAndMakeVisible (label);

    cancelButton.setComponentID (ChildComponentIds::cancelButton);
    cancelButton.setStyle (Button::Style::raised);
    cancelButton.setClickingTogglesState (false);
    cancelButton.setText (juce::translate ("Cancel Auto Gain"));
    cancelButton.setPadding (juce::BorderSize<int> (cancelButtonPadding));
    // Its own handle: ending the run may rebuild what holds this view.
    cancelButton.onClick = [cancelModel = model, cancelRole = role]() mutable
    { cancelModel.stopAutoGain (cancelRole, AutoGainExitStatus::cancelled); };
    addAndMakeVisible (cancelButton);

    view.attachTo (*this);
    // The listener is added only after every child is set up, so a notification that arrives later
    // finds a complete view.
    model.addListener (*this);
}

AutoGainInProgress::~AutoGainInProgress()
{
    // The listener is removed before the timer stops, so no state change can restart the timer
    // while the view is being destroyed.
    model.removeListener (*this);
    stopTimer();
}

void AutoGainInProgress::modelAutoGainStateChanged (PreampRole changedRole)
{
    if (changedRole != role)
        return;

    if (model.isAutoGainInProgress (role))
        onAutoGainStarted();
    else
        onAutoGainStopped();
}

// The bar is reset to zero before it is shown, so a bar left from an earlier run never flashes its
// old fill.
void AutoGainInProgress::onAutoGainStarted()
{
    progressBar.setNormalisedProgress (0.0f);
    progressBar.setVisible (true);
    startTime = clock();
    startTimerHz (LookAndFeel::getRefreshRate());
}

void AutoGainInProgress::onAutoGainStopped()
{
    // Only the timer stops; the bar and the label keep their last values until the next start
    // resets them.
    stopTimer();
}

juce::RelativeTime AutoGainInProgress::calculateTimeRemaining() const
{
    // For example, 2.5 s after the start this gives 10 - 2.5 = 7.5 s. It goes negative once the
    // ten seconds have passed.
    return m_totalTime - (clock() - startTime);
}

void AutoGainInProgress::timerCallback()
{
    const auto remaining = calculateTimeRemaining();

    // The device decides the end; past ten seconds the view just waits for it.
    if (remaining.inSeconds() < 0.0)
    {
        stopTimer();
        return;
    }

    // For example, 7.5 s left gives a progress of 1 - 7.5 / 10 = 0.25.
    progressBar.setNormalisedProgress (static_cast<float> (1.0 - remaining.inSeconds() / m_totalTime.inSeconds()));
    label.setText (getAutoGainProgressLabelText (remaining));
    progressBar.setTitle (getAutoGainProgressBarTitle (remaining));
}

void AutoGainInProgress::resized()
{
    auto box = createColumn (juce::FlexBox::AlignItems::center);

    box.items.add (juce::FlexItem (progressBar)
                       .withFlex (1.0f)
                       .withAlignSelf (juce::FlexItem::AlignSelf::stretch)
                       .withMargin ({ 15.0f, 0.0f, 4.0f, 0.0f }));

    box.items.add (fittedLabel (label).withMargin ({ 0.0f, 0.0f, 12.0f, 0.0f }));

    // The button takes half the view's width, but never less than the width its text needs.
    const auto cancelWidth = juce::jmax (cancelButton.getMinimumRequiredWidth(), getWidth() / 2);
    box.items.add (juce::FlexItem (cancelButton)
                       .withWidth (static_cast<float> (cancelWidth))
                       .withHeight (static_cast<float> (cancelButton.getMinimumRequiredHeight()))
                       .withMargin ({ 0.0f, 0.0f, 35.0f, 0.0f }));

    box.performLayout (getLocalBounds());
}

juce::String getAutoGainProgressLabelText (juce::RelativeTime remaining)
{
    // The seconds are rounded to the nearest whole number, so 9.4 s shows 9.
    return juce::translate ("Speak at your normal volume for") + " " +
           juce::String (juce::roundToInt (remaining.inSeconds()));
}

juce::String getAutoGainProgressBarTitle (juce::RelativeTime remaining)
{
    // The seconds are rounded up, so 9.4 s gives "10 seconds remaining" even while the label shows
    // 9.
    return juce::String (static_cast<int> (std::ceil (remaining.inSeconds()))) + " " +
           juce::translate ("seconds remaining");
}

} // namespace kalmora
