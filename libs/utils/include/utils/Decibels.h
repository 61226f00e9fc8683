#pragma once

#include <ostream>

namespace utils
{

/** The level that stands for silence in every gain/decibel conversion. */
inline constexpr float silenceDecibels = -128.0f;

/** 20·log10 (gain) in single precision, never below -128 dB; a gain of 0 or less is -128 dB. */
float gainToDecibels (float gain);

/** 20·log10 (gain) in double precision, never below -128 dB; a gain of 0 or less is -128 dB. For a
    control that rounds decibels to fine steps: the float form can stand an ulp off the gain's own
    decibels, enough to tip a value midway between two steps to the other one. */
double gainToDecibelsInDoublePrecision (double gain);

/** 10^(decibels / 20), computed in double precision; 0 when the decibels, as a float, are -128 or less. */
float decibelsToGain (double decibels);

/** A level in decibels. */
struct Decibels
{
    double value = 0.0;
};

/** Writes the value after a round trip through the gain, so values below the floor print as -128dB (0). */
std::ostream& operator<< (std::ostream& stream, const Decibels& decibels);

} // namespace utils
