#pragma once

#include <base-components/Painters.h>

#include <utils/Level.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>
#include <vector>

namespace kalmora
{

/** One colour of a gradient, at a position from 0 to 1 along it. */
struct GradientColourStop
{
    double position = 0.0;
    juce::Colour colour;
};

/** Painter mixin of the product look and feel: the level meter's bars and the clip indicator.
    Every value comes from the widget being drawn and its colours; what it keeps is only a cache of
    them drawn. Message thread. */
class MeterLookAndFeel : public LevelMeterLookAndFeelMethods, public ClipIndicatorLookAndFeelMethods
{
public:
    /** Where the safe zone ends and the warning zone begins, in decibels; the colours blend between. */
    static constexpr float safeZoneEndDecibels = -12.0f;
    static constexpr float warningZoneStartDecibels = -6.0f;

    /** The bar's rounded shape filled up to its drawn extent: the safe colour (id 19) up to -12 dB blending
        into the warning colour (id 20) from -6 dB, colour id 21 when disabled. Vertical bars fill from the
        bottom; a stereo pair rounds only its outer corners. */
    void drawLevelMeter (juce::Graphics& g, const LevelMeterBar& meter) const override;

    /** A faint shadow along the edge that meets the bars, and, while clipped, the lit shape (id 22). */
    void drawClipIndicator (juce::Graphics& g, const ClipIndicator& indicator) const override;

    /** The safe zone, from the range start to -12 dB, as linear levels (-128 dB or lower is level 0). */
    static std::pair<utils::Level, utils::Level> getSafeLevelRange (const juce::NormalisableRange<float>& decibelRange);

    /** The warning zone, from -6 dB to the range end, as linear levels. */
    static std::pair<utils::Level, utils::Level>
    getWarningLevelRange (const juce::NormalisableRange<float>& decibelRange);

    /** The four stops of a bar's gradient along the direction it fills (from the range start up), each at
        the normalised position of its level: start and -12 dB safe, -6 dB and the end warning. */
    static std::vector<GradientColourStop> getLevelMeterColourStops (const juce::NormalisableRange<float>& decibelRange,
                                                                     juce::Colour safe, juce::Colour warning);

private:
    /** A bar's whole shape filled with its gradient, for one size, shape and set of colours. */
    struct FilledBar
    {
        int width = 0;
        int height = 0;
        bool vertical = false;
        int roundedCorners = 0; // a bit for each round corner
        std::vector<GradientColourStop> stops;
        juce::Image image;
    };

    const juce::Image& getFilledBar (int width, int height, bool vertical, int roundedCorners,
                                     const std::vector<GradientColourStop>& stops) const;

    // A moving bar repaints a band of itself every frame: copying the band from the bar drawn once costs
    // a fraction of building the gradient's colour table and the shape again.
    mutable std::vector<FilledBar> filledBars;
};

} // namespace kalmora
