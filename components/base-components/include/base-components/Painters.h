#pragma once

#include "base-components/Shadow.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The painter interfaces of the widgets. No widget draws itself: each one finds its interface in
// the current look and feel through a LookAndFeelView and draws only through it. The interfaces
// live at namespace level so that the look and feel can implement them without the widgets; each
// widget names its own as a nested alias (Separator::LookAndFeelMethods, Button::Painter, ...).
// Every interface holds no data; the look and feel implements each through one mixin base.

namespace trelvane
{
class ProgressBar;
}

namespace kalmora
{

class Button;
class ClipIndicator;
class LevelMeterBar;
class Lightbox;
class PanelComponent;
class ProgressBar;
class Separator;
class Slider;
class SliderThumbComponent;
class SurfaceCutout;

/** Button::Painter. */
class ButtonLookAndFeelMethods
{
public:
    virtual ~ButtonLookAndFeelMethods() = default;

    virtual void paintButton (juce::Graphics& g, const Button& button) const = 0;
};

/** ClipIndicator::LookAndFeelMethods. */
class ClipIndicatorLookAndFeelMethods
{
public:
    virtual ~ClipIndicatorLookAndFeelMethods() = default;

    virtual void drawClipIndicator (juce::Graphics& g, const ClipIndicator& indicator) const = 0;
};

/** LevelMeter::LookAndFeelMethods. LevelMeterBar is one bar, which the meter names LevelMeter::Meter
    (a nested class cannot be declared ahead of its enclosing class). */
class LevelMeterLookAndFeelMethods
{
public:
    virtual ~LevelMeterLookAndFeelMethods() = default;

    virtual void drawLevelMeter (juce::Graphics& g, const LevelMeterBar& meter) const = 0;
};

/** Lightbox::LookAndFeelMethods. */
class LightboxLookAndFeelMethods
{
public:
    virtual ~LightboxLookAndFeelMethods() = default;

    virtual void drawLightboxBackground (juce::Graphics& g, const Lightbox& lightbox) const = 0;
};

/** PanelComponent::LookAndFeelMethods. */
class PanelComponentLookAndFeelMethods
{
public:
    virtual ~PanelComponentLookAndFeelMethods() = default;

    virtual void drawPanelBackground (juce::Graphics& g, const PanelComponent& panel) const = 0;
};

/** ProgressBar::LookAndFeelMethods. */
class ProgressBarLookAndFeelMethods
{
public:
    virtual ~ProgressBarLookAndFeelMethods() = default;

    virtual Shadow getProgressBarShadow (const ProgressBar& bar) const = 0;
    virtual void drawProgressBarBackground (juce::Graphics& g, const trelvane::ProgressBar& bar) const = 0;
    virtual void drawProgressBarForeground (juce::Graphics& g, const trelvane::ProgressBar& bar) const = 0;
};

/** Separator::LookAndFeelMethods. */
class SeparatorLookAndFeelMethods
{
public:
    virtual ~SeparatorLookAndFeelMethods() = default;

    virtual void drawSeparator (juce::Graphics& g, const Separator& separator) const = 0;
};

/** InnerShadowComponent::LookAndFeelMethods. */
class InnerShadowComponentLookAndFeelMethods
{
public:
    virtual ~InnerShadowComponentLookAndFeelMethods() = default;

    virtual void drawInnerShadow (juce::Graphics& g, const Shadow& shadow) const = 0;
};

/** OuterShadowComponent::LookAndFeelMethods. */
class OuterShadowComponentLookAndFeelMethods
{
public:
    virtual ~OuterShadowComponentLookAndFeelMethods() = default;

    virtual void drawOuterShadow (juce::Graphics& g, const juce::Path& path, const juce::Colour& colour,
                                  int radius) const = 0;
};

/** ShadowContainer::ShadowContainerLookAndFeelMethods. */
class ShadowContainerLookAndFeelMethods
{
public:
    virtual ~ShadowContainerLookAndFeelMethods() = default;

    /** Top, left, bottom, right. */
    virtual juce::BorderSize<int> getShadowContainerMargin() const = 0;
};

/** Slider::LookAndFeelMethods. */
class SliderLookAndFeelMethods
{
public:
    virtual ~SliderLookAndFeelMethods() = default;

    virtual void drawSliderTrack (juce::Graphics& g, const Slider& slider) const = 0;
};

/** SliderThumbComponent::LookAndFeelMethods. */
class SliderThumbComponentLookAndFeelMethods
{
public:
    virtual ~SliderThumbComponentLookAndFeelMethods() = default;

    virtual float getSliderThumbCornerRadius (const SliderThumbComponent& thumb) const = 0;
    virtual void drawSliderThumb (juce::Graphics& g, const SliderThumbComponent& thumb) const = 0;
};

/** SurfaceCutout::LookAndFeelMethods. */
class SurfaceCutoutLookAndFeelMethods
{
public:
    virtual ~SurfaceCutoutLookAndFeelMethods() = default;

    virtual void drawSurfaceCutout (juce::Graphics& g, const SurfaceCutout& cutout) const = 0;
};

/** TabbedComponent::LookAndFeelMethods. */
class TabbedComponentLookAndFeelMethods
{
public:
    virtual ~TabbedComponentLookAndFeelMethods() = default;

    virtual int getTabBarThickness() const = 0;
    virtual int getTabbedComponentPadding() const = 0;
};

/** The radio group's background painter. It has no virtual operations: a LookAndFeelView finds it
    all the same, because the look and feel derives from it and is itself polymorphic. */
class RadioGroupPainter
{
public:
    /** Fills the group's background, then strokes its outline. */
    void drawRadioGroupBackground (juce::Graphics& g, const juce::Component& group) const;
};

} // namespace kalmora
