#pragma once

#include <array>
#include <limits>

namespace testsupport
{

/** A gain and its decibels, 20 log10 of the gain's float value worked out to more places than a double
    holds, never below -128: silence, the floor, unity, tiny and huge gains, and the gains the preamp
    faders, the auto-gain targets, the mixer and the equaliser store. */
struct GainDecibels
{
    float gain;
    double decibels;
};

inline constexpr std::array<GainDecibels, 19> gainDecibelsTable { {
    { 1.0f, 0.0 },
    { 0.5f, -6.0205999132796239 },
    { 2.0f, 6.0205999132796239 },
    { 10.0f, 20.0 },
    { 1.0e10f, 200.0 },
    { std::numeric_limits<float>::max(), 770.63678838207248 },
    { std::numeric_limits<float>::infinity(), std::numeric_limits<double>::infinity() },
    // The top of the preamp fader, the auto-gain target's default, an equaliser step, -6 dB.
    { 3162.27759f, 69.999999801473282 },
    { 0.125892535f, -18.000000436554874 },
    { 1.33352149f, 2.5000003462924141 },
    { 0.501187205f, -6.0000004906757846 },
    { 1.0e-6f, -120.00000002192976 },
    // The float nearest the floor's gain, just above it; the next one down is below it.
    { 3.98107176e-7f, -127.99999988837282 },
    { 3.9e-7f, -128.0 },
    { 1.0e-30f, -128.0 },
    { std::numeric_limits<float>::denorm_min(), -128.0 },
    { 0.0f, -128.0 },
    { -0.0f, -128.0 },
    { -0.5f, -128.0 },
} };

} // namespace testsupport
