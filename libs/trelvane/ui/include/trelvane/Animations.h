#pragma once

#include <trelvane/Animation.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <unordered_map>

namespace trelvane
{

/** Fades a component's alpha from where it stands to the target opacity. Message thread; the owner
    destroys it before the component. */
class ComponentOpacityAnimation : public Animation
{
public:
    ComponentOpacityAnimation (juce::Component& component, std::unique_ptr<Transition> transition);

    void setTargetOpacity (float opacity);

    /** Fades to 1 and to 0. */
    void show();
    void hide();

protected:
    void aboutToStart() override;
    void aboutToFinish() override;
    void update (double progress) override;

private:
    juce::Component& component;
    juce::NormalisableRange<float> alphaRange { 0.0f, 1.0f };
    float targetOpacity = 1.0f;
};

/** Moves a component's centre from where it stands to the target. Message thread; the owner destroys
    it before the component. */
class ComponentPositionAnimation : public Animation
{
public:
    struct PositionTransition
    {
        juce::Point<int> from;
        juce::Point<int> to;
    };

    ComponentPositionAnimation (juce::Component& component, std::unique_ptr<Transition> transition);

    void setTargetCentrePosition (const juce::Point<int>& centre);

    /** Sets the target and starts. */
    void animateTo (const juce::Point<int>& centre);

    /** from + (to - from) x progress per coordinate, the products truncated towards zero. */
    static juce::Point<int> animationPosition (PositionTransition transition, double progress);

protected:
    void aboutToStart() override;
    void aboutToFinish() override;
    void update (double progress) override;

private:
    juce::Point<int> targetCentre;
    juce::Point<int> startCentre;
    juce::Component& component;
};

struct ColourWithId
{
    int colourId = 0;
    juce::Colour colour;
};

/** Blends some of a component's colour ids from their current colours to a target state. Message
    thread; the owner destroys it before the component. */
class ComponentColourAnimation : public Animation
{
public:
    struct ColourTransition
    {
        juce::Colour from;
        juce::Colour to;
    };

    ComponentColourAnimation (juce::Component& component, std::unique_ptr<Transition> transition);

    /** Stores a copy of the state. */
    void setTargetColourState (const juce::Array<ColourWithId>& state);

    /** Stores the state and starts. */
    void animateTo (const juce::Array<ColourWithId>& state);

    /** The from colour interpolated towards the to colour by the progress. */
    static juce::Colour animateColour (ColourTransition& transition, double progress);

protected:
    void aboutToStart() override;
    void aboutToFinish() override;
    void update (double progress) override;

private:
    juce::Array<ColourWithId> targetState;
    juce::Component& component;
    std::unordered_map<int, ColourTransition> runningTransitions;
};

/** Anything animated through callbacks, each called through a copy when set. Message thread. */
class CustomAnimation : public Animation
{
public:
    explicit CustomAnimation (std::unique_ptr<Transition> transition);

    std::function<void()> onAboutToStart;
    std::function<void()> onAboutToFinish;
    std::function<void (double)> onUpdate;

protected:
    void aboutToStart() override;
    void aboutToFinish() override;
    void update (double progress) override;
};

} // namespace trelvane
