#pragma once

#include <cmath>
#include <limits>
#include <vector>

// Band levels a preset file or an edit may bring, as linear gains, and whether an equaliser control
// could have made one: the sliders run from -6 to +6 dB and write 10^(dB / 20) as a float, so each end
// arrives rounded to a float gain.
namespace bandlevels
{

struct BandLevel
{
    const char* what;
    double gain;
    bool inRange;
};

inline double sliderGain (double decibels)
{
    return static_cast<double> (static_cast<float> (std::pow (10.0, decibels * 0.05)));
}

inline double nextFloatGain (double gain, double towards)
{
    return static_cast<double> (std::nextafter (static_cast<float> (gain), static_cast<float> (towards)));
}

/** In an order where each differs from the one before by more than the framework's tolerance for
    equal numbers in a tree (1e-30 right after 0 would be no change at all). */
inline std::vector<BandLevel> all()
{
    return {
        { "0, silence", 0.0, false },
        { "1e30", 1.0e30, false },
        { "1e-30", 1.0e-30, false },
        { "not a number", std::numeric_limits<double>::quiet_NaN(), false },
        { "-6 dB as the slider writes it", sliderGain (-6.0), true },
        { "just inside -6 dB: that gain one float lower", nextFloatGain (sliderGain (-6.0), 0.0), true },
        { "just outside -6 dB: -6.01 dB", std::pow (10.0, -6.01 / 20.0), false },
        { "0 dB", 1.0, true },
        { "+6 dB as the slider writes it", sliderGain (6.0), true },
        { "just inside +6 dB: that gain one float higher", nextFloatGain (sliderGain (6.0), 10.0), true },
        { "just outside +6 dB: +6.01 dB", std::pow (10.0, 6.01 / 20.0), false },
    };
}

} // namespace bandlevels
