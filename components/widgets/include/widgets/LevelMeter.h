#pragma once

#include "widgets/ClipIndicator.h"
#include "widgets/SurfaceCutout.h"

#include <base-components/ColourIds.h>
#include <base-components/LookAndFeelView.h>
#include <base-components/Painters.h>

#include <model/Model.h>
#include <trelvane/EnvelopeFollower.h>
#include <trelvane/Orientation.h>
#include <utils/Level.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace kalmora
{

/** The decibel range of every meter bar: -60 to 0 dB, linear. */
juce::NormalisableRange<float> getDefaultLevelMeterRange();

/** The meters' default clipping predicate: true from 0 dBFS (a linear level of 1.0) upwards. */
bool isClipping (utils::Level level);

/** One bar of a level meter (LevelMeter::Meter): it smooths the pushed levels with an envelope follower
    (instant attack, a linear fall in decibels to the bottom of the range in 1500 ms) and keeps the extent
    the envelope had at the last push, in whole pixels, for the painter to draw. It keeps no timer: a push
    repaints only the band between the old and the new extent, and nothing when the extent stays.
    Not accessible and takes no clicks. Message thread; owned by its level meter. */
class LevelMeterBar : public juce::Component
{
public:
    using LookAndFeelMethods = LevelMeterLookAndFeelMethods;

    /** Which bar of the meter this is; the painter rounds the bar's corners by it. */
    enum class Role : std::int32_t
    {
        mono = 0,
        left = 1,
        right = 2
    };

    enum ColourIds
    {
        safeColourId = colourIds::meterSafe,
        warningColourId = colourIds::meterWarning,
        disabledColourId = colourIds::meterDisabled
    };

    /** Release and time come from the counter, which the follower keeps. */
    explicit LevelMeterBar (trelvane::MillisecondCounter counter = trelvane::getSystemMillisecondCounter());
    ~LevelMeterBar() override;

    /** The follower takes the level (an attack when it is at least the envelope); then repaints the band
        the drawn extent moved over, if it moved. */
    void setLevel (utils::Level level);

    /** The follower's level now (it may have fallen since the last push). */
    utils::Level getEnvelope() const;

    /** How far the bar is filled from the range start, in whole pixels along it: the envelope as it was at
        the last push, layout change or orientation change. Painting draws this, so what is on screen
        always matches the bands repainted. */
    int getDrawnExtent() const noexcept { return drawnExtent; }

    /** In decibels. */
    juce::NormalisableRange<float> getLevelRange() const;

    void setRole (Role newRole);
    Role getRole() const noexcept { return role; }

    void setOrientation (trelvane::Orientation newOrientation);
    trelvane::Orientation getOrientation() const noexcept { return orientation; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int computeExtent() const;
    void updateExtent();

    Role role = Role::mono;
    trelvane::Orientation orientation = trelvane::Orientation::vertical;
    trelvane::EnvelopeFollower follower;
    juce::NormalisableRange<float> levelRange;
    int drawnExtent = 0;
    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterBar)
};

/** The signal level of a channel strip or a preamp: one bar (mono) or two (stereo) in a rounded surface
    cutout, with a clip lamp at the top (vertical) or the right end (horizontal). The pages push each
    channel's linear level with setLevel sixty times a second; a level the clipping predicate accepts
    latches the lamp until the owner calls clearClipIndicator, and a click on the lit lamp asks the owner,
    through onClipIndicatorClicked, to dismiss the lamps.
    Message thread; owned by its page. */
class LevelMeter : public juce::Component
{
public:
    using Meter = LevelMeterBar;
    using LookAndFeelMethods = LevelMeterLookAndFeelMethods;
    using ClippingPredicate = std::function<bool (utils::Level)>;

    /** Height of the lamp's strip above a vertical meter, width of the one right of a horizontal meter. */
    static constexpr int verticalClipIndicatorHeight = 14;
    static constexpr int horizontalClipIndicatorWidth = 24;
    static constexpr int meterGap = 2;
    static constexpr float cornerRadius = 6.0f;

    /** Called (through a copy) when the lit lamp is clicked; the lamp stays lit. */
    std::function<void()> onClipIndicatorClicked;

    /** Mono, vertical, lamp unlit. Both bars' followers read the counter. */
    explicit LevelMeter (trelvane::MillisecondCounter counter = trelvane::getSystemMillisecondCounter());
    ~LevelMeter() override;

    /** Stereo shows the second bar and makes the bars left and right; mono shows only the first. */
    void setChannelConfiguration (ChannelConfiguration configuration);
    ChannelConfiguration getChannelConfiguration() const noexcept { return channelConfiguration; }

    /** For the meter, both bars and the lamp; then lays out. */
    void setOrientation (trelvane::Orientation newOrientation);
    trelvane::Orientation getOrientation() const noexcept { return orientation; }

    /** Feeds channel 0 or 1 (the second bar takes its levels even while hidden) and latches the lamp
        when the predicate accepts the level. Other indices are ignored. */
    void setLevel (int channel, utils::Level level);

    /** Replaces the predicate; an empty one turns latching off. */
    void setClippingPredicate (const ClippingPredicate& predicate);

    /** Puts the lamp out; when the lamp had the keyboard focus, the focus moves on to the meter's next
        sibling. */
    void clearClipIndicator();

    /** The bar area in the parent's coordinates, for pages that line labels and sliders up with the bars. */
    juce::Rectangle<int> getMeterBounds() const;

    juce::Rectangle<int> getLocalMeterBounds() const;
    juce::Rectangle<int> getLocalClipIndicatorBounds() const;

    /** The bars' padding inside the bar area: none towards the lamp. */
    juce::BorderSize<int> getMetersPadding() const;

    juce::Array<juce::Grid::TrackInfo> getTemplateColumns() const;
    juce::Array<juce::Grid::TrackInfo> getTemplateRows() const;
    juce::Array<juce::GridItem> getGridItems();

    void updateLayout();
    void resized() override;

    /** Skipped by assistive technology: only the lamp inside is an element. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    Meter& getMeter (int channel) { return meters[static_cast<std::size_t> (channel)]; }
    const Meter& getMeter (int channel) const { return meters[static_cast<std::size_t> (channel)]; }
    ClipIndicator& getClipIndicator() noexcept { return clipIndicator; }
    const ClipIndicator& getClipIndicator() const noexcept { return clipIndicator; }

private:
    SurfaceCutout cutout;
    ClipIndicator clipIndicator;
    ChannelConfiguration channelConfiguration = ChannelConfiguration::mono;
    trelvane::Orientation orientation = trelvane::Orientation::vertical;
    std::array<Meter, 2> meters;
    ClippingPredicate clippingPredicate = isClipping;
    LookAndFeelView<LookAndFeelMethods> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace kalmora
