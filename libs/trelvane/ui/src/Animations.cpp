/*
 * Concrete animations for a component's opacity, centre position and colours, plus one that runs
 * assigned callbacks. Each reads the component's current state in aboutToStart, sets interpolated
 * values in update and writes the exact target in aboutToFinish; show, hide and animateTo set the
 * target and then start.
 */
#include <trelvane/Animations.h>

namespace trelvane
{

ComponentOpacityAnimation::ComponentOpacityAnimation (juce::Component& componentToAnimate,
                                                      std::unique_ptr<Transition> transition)
    : Animation (std::move (transition))
    , component (componentToAnimate)
{
}

void ComponentOpacityAnimation::setTargetOpacity (float opacity)
{
    targetOpacity = opacity;
}

void ComponentOpacityAnimation::show()
{
    setTargetOpacity (1.0f);
    startAnimation();
}

void ComponentOpacityAnimation::hide()
{
    setTargetOpacity (0.0f);
    startAnimation();
}

void ComponentOpacityAnimation::aboutToStart()
{
    // Set directly: a fade-out runs from a higher start to a lower end.
    alphaRange.start = component.getAlpha();
    alphaRange.end = targetOpacity;
}

void ComponentOpacityAnimation::aboutToFinish()
{
    component.setAlpha (targetOpacity);
}

void ComponentOpacityAnimation::update (double progress)
{
    // Clamping keeps an eased value outside 0..1 within the alpha range; for example from 1 to 0
    // at progress 0.25 gives alpha 0.75.
    component.setAlpha (alphaRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, static_cast<float> (progress))));
}

ComponentPositionAnimation::ComponentPositionAnimation (juce::Component& componentToAnimate,
                                                        std::unique_ptr<Transition> transition)
    : Animation (std::move (transition))
    , component (componentToAnimate)
{
}

void ComponentPositionAnimation::setTargetCentrePosition (const juce::Point<int>& centre)
{
    targetCentre = centre;
}

void ComponentPositionAnimation::animateTo (const juce::Point<int>& centre)
{
    setTargetCentrePosition (centre);
    startAnimation();
}

juce::Point<int> ComponentPositionAnimation::animationPosition (PositionTransition transition, double progress)
{
    // Each axis moves by the distance times progress, truncated toward zero: 10 to 20 at 0.25
    // gives 12, and 20 to 10 at 0.25 gives 18.
    const auto step = [progress] (int from, int to)
    { return from + static_cast<int> (std::trunc (static_cast<double> (to - from) * progress)); };

    return { step (transition.from.x, transition.to.x), step (transition.from.y, transition.to.y) };
}

void ComponentPositionAnimation::aboutToStart()
{
    // Integer halving: a width of 5 puts the centre 2 pixels in from the left.
    startCentre = { component.getX() + component.getWidth() / 2, component.getY() + component.getHeight() / 2 };
}

void ComponentPositionAnimation::aboutToFinish()
{
    component.setCentrePosition (targetCentre);
}

void ComponentPositionAnimation::update (double progress)
{
    component.setCentrePosition (animationPosition ({ startCentre, targetCentre }, progress));
}

ComponentColourAnimation::ComponentColourAnimation (juce::Component& componentToAnimate,
                                                    std::unique_ptr<Transition> transition)
    : Animation (std::move (transition))
    , component (componentToAnimate)
{
    runningTransitions.max_load_factor (1.0f);
}

void ComponentColourAnimation::setTargetColourState (const juce::Array<ColourWithId>& state)
{
    targetState = state;
}

void ComponentColourAnimation::animateTo (const juce::Array<ColourWithId>& state)
{
    setTargetColourState (state);
    startAnimation();
}

juce::Colour ComponentColourAnimation::animateColour (ColourTransition& transition, double progress)
{
    return transition.from.interpolatedWith (transition.to, static_cast<float> (progress));
}

void ComponentColourAnimation::aboutToStart()
{
    runningTransitions.clear();

    // The start colour is the component's own, not one inherited from a parent; a colour id listed
    // twice keeps its last target.
    for (const auto& target : targetState)
        runningTransitions[target.colourId] = { component.findColour (target.colourId, false), target.colour };
}

void ComponentColourAnimation::aboutToFinish()
{
    // Sets nothing once update has seen 1.0 and cleared the table; the colours already stand at
    // their targets then.
    for (const auto& [colourId, transition] : runningTransitions)
        component.setColour (colourId, transition.to);
}

void ComponentColourAnimation::update (double progress)
{
    for (auto& [colourId, transition] : runningTransitions)
        component.setColour (colourId, animateColour (transition, progress));

    if (progress >= 1.0)
        runningTransitions.clear();

    // One repaint per step covers every changed colour.
    component.repaint();
}

CustomAnimation::CustomAnimation (std::unique_ptr<Transition> transition)
    : Animation (std::move (transition))
{
}

void CustomAnimation::aboutToStart()
{
    // Each callback is copied before the call, so one that reassigns its member or destroys the
    // animation does not end the running function; an empty one is skipped.
    if (const auto callback = onAboutToStart)
        callback();
}

void CustomAnimation::aboutToFinish()
{
    if (const auto callback = onAboutToFinish)
        callback();
}

void CustomAnimation::update (double progress)
{
    if (const auto callback = onUpdate)
        callback (progress);
}

} // namespace trelvane
