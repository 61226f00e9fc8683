#pragma once

#include <utils/Decibels.h>

#include <cmath>
#include <ostream>

namespace utils
{

/** An audio level held as a linear gain: 1 is 0 dB, 0 is silence. The gain is stored unclamped. */
class Level
{
public:
    explicit Level (float linearGain) noexcept
        : gain (linearGain)
    {
    }

    float toGain() const noexcept { return gain; }

    /** A level from a decibel value of any type convertible to float (juce::var included); values at or
        below the floor give gain 0. */
    template <typename DecibelType>
    static Level fromDecibels (const DecibelType& decibels, float floor)
    {
        const auto value = static_cast<float> (decibels);
        if (value > floor)
            return Level (static_cast<float> (std::pow (10.0, static_cast<double> (value) * 0.05)));

        return Level (0.0f);
    }

    bool operator== (const Level& other) const noexcept { return gain == other.gain; }
    bool operator!= (const Level& other) const noexcept { return gain != other.gain; }
    bool operator> (const Level& other) const noexcept { return gain > other.gain; }
    bool operator>= (const Level& other) const noexcept { return gain >= other.gain; }
    bool operator<(const Level& other) const noexcept { return gain < other.gain; }
    bool operator<= (const Level& other) const noexcept { return gain <= other.gain; }

    Level& operator*= (float factor) noexcept
    {
        gain *= factor;
        return *this;
    }

    Level operator* (float factor) const noexcept { return Level (gain * factor); }

    /** True when the linear gains differ by less than the tolerance. */
    bool isApproximatelyEqualTo (const Level& other, float tolerance) const noexcept;

private:
    float gain;
};

/** Writes the level as "<decibels>dB (<gain>)" with the stream's current formatting. */
std::ostream& operator<< (std::ostream& stream, const Level& level);

} // namespace utils
