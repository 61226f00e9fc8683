#include "widgets/MeterLookAndFeel.h"

#include "widgets/ClipIndicator.h"
#include "widgets/ColourLookup.h"
#include "widgets/LevelMeter.h"

#include "RoundedFill.h"

#include <trelvane/EnvelopeFollower.h>
#include <utils/Decibels.h>

#include <algorithm>

namespace kalmora
{

namespace
{
    constexpr float meterCornerSize = 6.0f;
    constexpr float clipIndicatorCornerSize = 6.0f;
    constexpr float clipIndicatorInset = 2.0f;
    constexpr float clipShadowDepth = 4.0f;
    constexpr float clipShadowAlpha = 0.5f;

    utils::Level levelOf (float decibels)
    {
        return utils::Level::fromDecibels (decibels, utils::silenceDecibels);
    }

    using Role = LevelMeter::Meter::Role;
    using trelvane::Orientation;

    /** Only the outer corners of a stereo pair are round, so the two bars read as one. */
    RoundedCorners getMeterCorners (Orientation orientation, Role role)
    {
        RoundedCorners corners;

        if (orientation == Orientation::vertical && role == Role::left)
            corners.topRight = corners.bottomRight = false;
        else if (orientation == Orientation::vertical && role == Role::right)
            corners.topLeft = corners.bottomLeft = false;
        else if (orientation == Orientation::horizontal && role == Role::left)
            corners.bottomLeft = corners.bottomRight = false;
        else if (orientation == Orientation::horizontal && role == Role::right)
            corners.topLeft = corners.topRight = false;

        return corners;
    }

    juce::Path createMeterShape (juce::Rectangle<float> bounds, RoundedCorners corners)
    {
        juce::Path shape;
        shape.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), meterCornerSize,
                                   meterCornerSize, corners.topLeft, corners.topRight, corners.bottomLeft,
                                   corners.bottomRight);
        return shape;
    }

    /** Fills the bar's rounded shape within the clip. A band away from the round ends (what a moving bar
        repaints) is the same pixels as a plain fill. */
    void fillMeterShape (juce::Graphics& g, juce::Rectangle<int> bounds, RoundedCorners corners)
    {
        if (isCoveredFully (bounds, meterCornerSize, corners, g.getClipBounds()))
            fillCovered (g, bounds);
        else
            g.fillPath (createMeterShape (bounds.toFloat(), corners));
    }

    /** The bar's gradient from its top (or left) edge to the other end, the stops already in that order. */
    juce::ColourGradient createMeterGradient (juce::Rectangle<int> bounds, bool vertical,
                                              const std::vector<GradientColourStop>& stops)
    {
        const auto area = bounds.toFloat();
        juce::ColourGradient gradient (juce::Colours::transparentBlack, area.getTopLeft(), juce::Colours::transparentBlack,
                                       vertical ? area.getBottomLeft() : area.getTopRight(), false);
        gradient.clearColours();
        for (const auto& stop : stops)
            gradient.addColour (stop.position, stop.colour);
        return gradient;
    }
} // namespace

std::pair<utils::Level, utils::Level>
    MeterLookAndFeel::getSafeLevelRange (const juce::NormalisableRange<float>& decibelRange)
{
    return { levelOf (decibelRange.start), levelOf (safeZoneEndDecibels) };
}

std::pair<utils::Level, utils::Level>
    MeterLookAndFeel::getWarningLevelRange (const juce::NormalisableRange<float>& decibelRange)
{
    return { levelOf (warningZoneStartDecibels), levelOf (decibelRange.end) };
}

std::vector<GradientColourStop> MeterLookAndFeel::getLevelMeterColourStops (
    const juce::NormalisableRange<float>& decibelRange, juce::Colour safe, juce::Colour warning)
{
    const auto [safeStart, safeEnd] = getSafeLevelRange (decibelRange);
    const auto [warningStart, warningEnd] = getWarningLevelRange (decibelRange);
    const auto at = [&decibelRange] (utils::Level level)
    { return static_cast<double> (trelvane::normaliseLevel (level, decibelRange)); };

    return { { at (safeStart), safe }, { at (safeEnd), safe }, { at (warningStart), warning }, { at (warningEnd), warning } };
}

void MeterLookAndFeel::drawLevelMeter (juce::Graphics& g, const LevelMeterBar& meter) const
{
    const auto bounds = meter.getLocalBounds();
    const auto orientation = meter.getOrientation();
    const auto range = meter.getLevelRange();

    // Only the part up to the extent the bar last repainted for is drawn (not the envelope now, which has
    // fallen since): a bar at the range start draws nothing at all.
    const auto extent = meter.getDrawnExtent();
    juce::Rectangle<int> filled;
    if (orientation == Orientation::vertical)
        filled = bounds.withTop (bounds.getBottom() - std::min (bounds.getHeight(), extent));
    else if (orientation == Orientation::horizontal)
        filled = bounds.withWidth (std::min (bounds.getWidth(), extent));

    if (filled.isEmpty())
        return;

    const auto corners = getMeterCorners (orientation, meter.getRole());
    const auto vertical = orientation == Orientation::vertical;

    if (! meter.isEnabled())
    {
        g.setColour (findInheritedColour (meter, LevelMeterBar::disabledColourId));
        g.reduceClipRegion (filled);
        fillMeterShape (g, bounds, corners);
        return;
    }

    // A vertical bar fills upwards: the gradient runs top to bottom with the stops mirrored, so the safe
    // colour sits at the bottom.
    auto stops = getLevelMeterColourStops (range, findInheritedColour (meter, LevelMeterBar::safeColourId),
                                           findInheritedColour (meter, LevelMeterBar::warningColourId));
    if (vertical)
    {
        std::reverse (stops.begin(), stops.end());
        for (auto& stop : stops)
            stop.position = 1.0 - stop.position;
    }

    g.reduceClipRegion (filled);

    // On a display of whole pixels the bar drawn once is copied pixel for pixel; on a scaled one it is
    // drawn each time, as a copy would be resampled.
    if (g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f)
    {
        const auto roundedCorners = (corners.topLeft ? 1 : 0) | (corners.topRight ? 2 : 0) | (corners.bottomLeft ? 4 : 0)
                                  | (corners.bottomRight ? 8 : 0);
        g.setFillType (juce::FillType (getFilledBar (bounds.getWidth(), bounds.getHeight(), vertical, roundedCorners, stops),
                                       juce::AffineTransform()));
        g.fillRect (filled);
        return;
    }

    g.setGradientFill (createMeterGradient (bounds, vertical, stops));
    fillMeterShape (g, bounds, corners);
}

const juce::Image& MeterLookAndFeel::getFilledBar (int width, int height, bool vertical, int roundedCorners,
                                                   const std::vector<GradientColourStop>& stops) const
{
    const auto sameStops = [&stops] (const std::vector<GradientColourStop>& other)
    {
        return std::ranges::equal (stops, other, [] (const auto& a, const auto& b)
                                   { return a.position == b.position && a.colour == b.colour; });
    };
    for (const auto& bar : filledBars)
        if (bar.width == width && bar.height == height && bar.vertical == vertical && bar.roundedCorners == roundedCorners
            && sameStops (bar.stops))
            return bar.image;

    // A page has a few sizes of bar; many more means sizes or colours that went, and they are dropped.
    constexpr std::size_t mostFilledBarsKept = 32;
    if (filledBars.size() >= mostFilledBarsKept)
        filledBars.clear();

    const juce::Rectangle<int> bounds (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (image);
        g.setGradientFill (createMeterGradient (bounds, vertical, stops));
        g.fillPath (createMeterShape (bounds.toFloat(), { (roundedCorners & 1) != 0, (roundedCorners & 2) != 0,
                                                          (roundedCorners & 4) != 0, (roundedCorners & 8) != 0 }));
    }
    filledBars.push_back ({ width, height, vertical, roundedCorners, stops, image });
    return filledBars.back().image;
}

void MeterLookAndFeel::drawClipIndicator (juce::Graphics& g, const ClipIndicator& indicator) const
{
    const auto area = indicator.getLocalBounds().toFloat();
    const auto vertical = indicator.getOrientation() == Orientation::vertical;

    // The edge that meets the bars lies in the cutout's shade.
    const auto shadow = indicator.findColour (ClipIndicator::shadowColourId, true).withMultipliedAlpha (clipShadowAlpha);
    if (vertical)
        g.setGradientFill (juce::ColourGradient (shadow.withAlpha (0.0f),
                                                 { area.getX(), area.getBottom() - std::min (area.getHeight(), clipShadowDepth) },
                                                 shadow, area.getBottomLeft(), false));
    else
        g.setGradientFill (juce::ColourGradient (shadow, area.getTopLeft(), shadow.withAlpha (0.0f),
                                                 { area.getX() + clipShadowDepth, area.getY() }, false));
    g.fillRect (area);

    if (! indicator.getToggleState())
        return;

    const auto lamp = area.reduced (clipIndicatorInset);
    juce::Path shape;
    shape.addRoundedRectangle (lamp.getX(), lamp.getY(), lamp.getWidth(), lamp.getHeight(), clipIndicatorCornerSize,
                               clipIndicatorCornerSize, vertical, true, false, ! vertical);
    g.setColour (indicator.findColour (ClipIndicator::litColourId, true));
    g.fillPath (shape);
}

} // namespace kalmora
