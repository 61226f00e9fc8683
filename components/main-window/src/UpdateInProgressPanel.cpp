/*
 * Shows an updating title, a warning line and a spinner that a 60 Hz timer turns. Each tick reads
 * the injected clock, not the system time, so a given time always gives the same angle. The
 * spinner turns once per updateSpinnerPeriodMs.
 */
#include "main-window/UpdateInProgressPanel.h"

#include <base-components/FontScheme.h>
#include <base-components/Icons.h>

#include <widgets/Column.h>

#include "StatusPanelLayout.h"

namespace kalmora
{

float calculateIconAngle (juce::int64 timeMs)
{
    // A time before the epoch still lands inside one turn.
    auto phase = timeMs % updateSpinnerPeriodMs;
    // In C++ a remainder takes the sign of the dividend, so -1 ms gives a phase of -1, which
    // becomes period - 1, just short of a full turn.
    if (phase < 0)
        phase += updateSpinnerPeriodMs;
    // The phase as a fraction of the period, scaled to radians: half the period gives pi.
    return static_cast<float> (phase) / static_cast<float> (updateSpinnerPeriodMs) * juce::MathConstants<float>::twoPi;
}

float calculateIconAngle()
{
    return calculateIconAngle (juce::Time::currentTimeMillis());
}

UpdateInProgressPanel::UpdateInProgressPanel (trelvane::AnimationClock clockToUse)
    : clock (std::move (clockToUse))
    , spinner (getUpdatingIcon())
{
    statusPanel::setUpLabel (titleLabel, juce::translate ("Updating your Kalmora"), fontId::h1, true);
    addAndMakeVisible (titleLabel);
    statusPanel::setUpLabel (bodyLabel, juce::translate ("Please do not turn it off or disconnect it."), fontId::h3,
                             true);
    addAndMakeVisible (bodyLabel);
    addAndMakeVisible (spinner);

    startTimerHz (60);
}

UpdateInProgressPanel::~UpdateInProgressPanel()
{
    // Stopping first keeps a tick from running while the members are being destroyed.
    stopTimer();
}

void UpdateInProgressPanel::timerCallback()
{
    const auto angle = calculateIconAngle (clock().toMilliseconds());
    const auto bounds = spinner.getBounds();
    // The spinner's bounds are in the parent's coordinates, which is where its transform applies,
    // so this rotates it about its own centre.
    spinner.setTransform (
        juce::AffineTransform::rotation (angle, static_cast<float> (bounds.getX() + bounds.getWidth() / 2),
                                         static_cast<float> (bounds.getY() + bounds.getHeight() / 2)));
}

void UpdateInProgressPanel::resized()
{
    using namespace statusPanel;
    auto box = createColumn (juce::FlexBox::AlignItems::center);

    box.items.add (fittedLabel (titleLabel).withMargin ({ 0.0f, 0.0f, 10.0f, 0.0f }));
    box.items.add (fittedLabel (bodyLabel, false));
    // The spinner takes the column's spare height, starting from a 200 by 200 square.
    box.items.add (juce::FlexItem (spinner).withFlex (1.0f).withWidth (200.0f).withHeight (200.0f));

    box.performLayout (padding.subtractedFrom (getLocalBounds()));
}

} // namespace kalmora
