/*
 * Builds easing curves as sampled cubic Bézier curves from (0, 0) to (1, 1) and reads values off
 * them by linear interpolation. An easing type picks a pair of inner control points from a fixed
 * table. The constructor samples the curve once, and getValue searches the samples by x. A type
 * outside the table, or a point count of zero or less, gives an empty curve, whose getValue
 * returns x itself.
 */
#include <trelvane/Easing.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace trelvane
{

namespace
{
    struct ControlPoints
    {
        juce::Point<double> p1;
        juce::Point<double> p2;
    };

    // Only the five known types have control points; anything else has none rather than a lookup
    // past the table.
    std::optional<ControlPoints> findControlPoints (EasingType type)
    {
        // Each row holds p1.x, p1.y, p2.x, p2.y and is indexed by the enum's value.
        static constexpr std::array<std::array<double, 4>, 5> table { {
            { 0.0, 0.0, 1.0, 1.0 },
            { 0.25, 0.1, 0.25, 1.0 },
            { 0.42, 0.0, 1.0, 1.0 },
            { 0.0, 0.0, 0.58, 1.0 },
            { 0.42, 0.0, 0.58, 1.0 },
        } };

        const auto index = static_cast<std::int32_t> (type);
        if (index < 0 || index >= static_cast<std::int32_t> (table.size()))
            return std::nullopt;

        const auto& row = table[static_cast<std::size_t> (index)];
        return ControlPoints { { row[0], row[1] }, { row[2], row[3] } };
    }
} // namespace

juce::Point<double> cubicBezier (double t, juce::Point<double> p0, juce::Point<double> p1, juce::Point<double> p2,
                                 juce::Point<double> p3)
{
    const auto u = 1.0 - t;
    // Bernstein form: t = 0 gives p0, t = 1 gives p3, and at t = 0.5 the weights are 1/8, 3/8,
    // 3/8, 1/8.
    return p0 * (u * u * u) + p1 * (3.0 * u * u * t) + p2 * (3.0 * u * t * t) + p3 * (t * t * t);
}

std::vector<juce::Point<double>> createCurve (int numberOfPoints, juce::Point<double> p1, juce::Point<double> p2)
{
    std::vector<juce::Point<double>> points;
    if (numberOfPoints <= 0)
        return points;

    points.reserve (static_cast<std::size_t> (numberOfPoints));
    for (int i = 0; i < numberOfPoints; ++i)
        points.push_back (cubicBezier (static_cast<double> (i) / numberOfPoints, {}, p1, p2, { 1.0, 1.0 }));

    return points;
}

EasingCurve::EasingCurve (EasingType type, int numberOfPoints)
{
    if (const auto controlPoints = findControlPoints (type))
        points = createCurve (numberOfPoints, controlPoints->p1, controlPoints->p2);
}

int EasingCurve::getNumberOfPoints() const noexcept
{
    return static_cast<int> (points.size());
}

double EasingCurve::getValue (double x) const noexcept
{
    if (x >= 1.0)
        return 1.0;

    if (x <= 0.0)
        return 0.0;

    const auto byX = [] (double value, const juce::Point<double>& point) { return value < point.x; };
    // Finds the first sample whose x exceeds x, which relies on the samples ascending in x.
    const auto after = std::upper_bound (points.begin(), points.end(), x, byX);

    // (0, 0) stands before the first sample and (1, 1) after the last, so an empty curve (or a
    // first sample past x) never reads outside the samples.
    const auto a = after == points.begin() ? juce::Point<double>() : *std::prev (after);
    const auto b = after == points.end() ? juce::Point<double> (1.0, 1.0) : *after;

    // Example: samples (0.2, 0.1) and (0.4, 0.3) with x = 0.3 give t = 0.5 and the value 0.2.
    const auto t = (x - a.x) / (b.x - a.x);
    return a.y * (1.0 - t) + t * b.y;
}

} // namespace trelvane
