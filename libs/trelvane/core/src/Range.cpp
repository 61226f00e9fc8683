#include "trelvane/Range.h"

#include <algorithm>

namespace trelvane
{

namespace
{
    // Where x lies between x0 and x1, carried over to y0..y1. Two key points at the same x are met
    // only at the first point of the map: that point is the answer rather than 0 / 0.
    double interpolate (double x, double x0, double x1, double y0, double y1)
    {
        if (x1 == x0)
            return y0;

        return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
    }
} // namespace

Range::Range (double minimum, double maximum)
    : keyPoints { { 0.0, minimum }, { 1.0, maximum } }
{
}

void Range::addKeyPoint (double normalised, double real)
{
    const auto position =
        std::upper_bound (keyPoints.begin(), keyPoints.end(), normalised,
                          [] (double value, const KeyPoint& point) { return value < point.normalised; });
    keyPoints.insert (position, KeyPoint { normalised, real });
}

double Range::fromRealToNormal (double real) const
{
    const auto& first = keyPoints.front();
    const auto& last = keyPoints.back();
    const auto x = std::clamp (real, std::min (first.real, last.real), std::max (first.real, last.real));

    for (std::size_t i = 1; i < keyPoints.size(); ++i)
        if (keyPoints[i].real >= x)
            return interpolate (x, keyPoints[i - 1].real, keyPoints[i].real, keyPoints[i - 1].normalised,
                                keyPoints[i].normalised);

    return 0.0;
}

double Range::fromNormalToReal (double normalised) const
{
    for (std::size_t i = 1; i < keyPoints.size(); ++i)
        if (keyPoints[i].normalised >= normalised)
            return interpolate (normalised, keyPoints[i - 1].normalised, keyPoints[i].normalised, keyPoints[i - 1].real,
                                keyPoints[i].real);

    return 0.0;
}

juce::NormalisableRange<float> Range::asNormalisableRange() const
{
    // The map is copied into the conversions, so the result outlives this range.
    const auto map = *this;

    return juce::NormalisableRange<float> (
        static_cast<float> (keyPoints.front().real), static_cast<float> (keyPoints.back().real),
        [map] (float, float, float normalised)
        { return static_cast<float> (map.fromNormalToReal (static_cast<double> (normalised))); },
        [map] (float, float, float real)
        { return static_cast<float> (map.fromRealToNormal (static_cast<double> (real))); });
}

} // namespace trelvane
