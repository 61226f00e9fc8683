#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace trelvane
{

/** A piecewise-linear map between real values and normalised values (0 to 1), through key points
    kept in order of their normalised value. Real values are clamped to the range; a normalised
    value above the last key point maps to 0. A value type, for any one thread at a time. */
class Range
{
public:
    /** The key points (0, minimum) and (1, maximum). */
    Range (double minimum, double maximum);

    /** Inserts a key point in order of the normalised value, after any point with the same one. */
    void addKeyPoint (double normalised, double real);

    double fromRealToNormal (double real) const;
    double fromNormalToReal (double normalised) const;

    /** A range from the first to the last real value that converts through this map, unsnapped. */
    juce::NormalisableRange<float> asNormalisableRange() const;

private:
    struct KeyPoint
    {
        double normalised = 0.0;
        double real = 0.0;
    };

    std::vector<KeyPoint> keyPoints;
};

} // namespace trelvane
