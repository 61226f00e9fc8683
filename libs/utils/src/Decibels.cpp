/*
 * Converts between linear gain and decibels with 20·log10, clamping at silenceDecibels in both
 * directions.
 */
#include <utils/Decibels.h>

#include <algorithm>
#include <cmath>

namespace utils
{

float gainToDecibels (float gain)
{
    // Zero or negative gain has no logarithm and maps to silence; gain 0.5 gives about -6.02 dB,
    // unless that lies below silenceDecibels.
    if (gain > 0.0f)
        return std::max (20.0f * std::log10 (gain), silenceDecibels);

    return silenceDecibels;
}

double gainToDecibelsInDoublePrecision (double gain)
{
    if (gain <= 0.0)
        return silenceDecibels;

    return std::max (20.0 * std::log10 (gain), static_cast<double> (silenceDecibels));
}

float decibelsToGain (double decibels)
{
    // Levels at or below silence give exactly zero gain rather than a tiny positive one.
    if (static_cast<float> (decibels) > silenceDecibels)
        return static_cast<float> (std::pow (10.0, decibels * 0.05));

    return 0.0f;
}

std::ostream& operator<< (std::ostream& stream, const Decibels& decibels)
{
    const auto gain = decibelsToGain (decibels.value);
    return stream << gainToDecibels (gain) << "dB (" << gain << ")";
}

} // namespace utils
