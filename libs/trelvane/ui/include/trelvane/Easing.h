#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace trelvane
{

/** The cubic Bezier timing functions of the CSS easing standard. */
enum class EasingType : std::int32_t
{
    linear = 0,
    ease = 1,
    easeIn = 2,
    easeOut = 3,
    easeInOut = 4
};

/** (1 - t)^3 P0 + 3 (1 - t)^2 t P1 + 3 (1 - t) t^2 P2 + t^3 P3. */
juce::Point<double> cubicBezier (double t, juce::Point<double> p0, juce::Point<double> p1, juce::Point<double> p2,
                                 juce::Point<double> p3);

/** The points of the curve from (0, 0) to (1, 1) with the given inner control points at t = i / n for
    i = 0 .. n - 1; empty for n <= 0. */
std::vector<juce::Point<double>> createCurve (int numberOfPoints, juce::Point<double> p1, juce::Point<double> p2);

/** An easing curve sampled evenly in the Bezier parameter and looked up by x, interpolating linearly
    between neighbouring samples; (1, 1) is the implied point after the last sample. A type outside the
    five known ones gives no samples, and looking such a curve up answers the straight line from (0, 0)
    to (1, 1). A value type, free of threads. */
class EasingCurve
{
public:
    EasingCurve (EasingType type, int numberOfPoints);

    int getNumberOfPoints() const noexcept;

    /** 0 at or below 0, 1 at or above 1, the interpolated curve in between. */
    double getValue (double x) const noexcept;

private:
    std::vector<juce::Point<double>> points;
};

} // namespace trelvane
