#pragma once

#include <ada/DeviceTypes.h>

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <set>

/*  The Kalmora voice-processing chain as the device's signal processor reads it: the compressor in Q8.24
    fixed point, biquad coefficients in Q4.28, and the stored description of each filter. */
namespace ada
{

namespace constant
{
    /** "filterParametersInitialisedMagicNumberFlag" holds this once the filters have been written. */
    inline constexpr std::uint32_t filterParametersInitialisedMagicNumber = 0x67FB267B;
} // namespace constant

namespace kalmora
{
    /** The seven integers of "compressorParams": enable, then threshold, ratio, width, attack, release and
        make-up gain in Q8.24. */
    using CompressorParams = std::array<int, 7>;

    /** Five coefficients of one band, as stored: b0, b1, b2, -a1, -a2 in Q4.28. */
    using BandCoefficients = std::array<int, 5>;
    template <std::size_t Bands>
    using FilterCoefficients = std::array<BandCoefficients, Bands>;

    /** b0, b1, b2, a1, a2 and a trailing 0, already divided by a0. */
    using Biquad = std::array<double, 6>;

    enum class BiquadCoefficientId
    {
        b0 = 0,
        b1 = 1,
        b2 = 2,
        a1 = 3,
        a2 = 4
    };

    /** The feedback coefficients are stored negated. */
    inline const std::set<BiquadCoefficientId> invertedCoefficients { BiquadCoefficientId::a1,
                                                                      BiquadCoefficientId::a2 };

    /** The filter types as "filterParameters" stores them. */
    enum class FilterType : int
    {
        peaking = 0,
        highPass = 1,
        highShelf = 2
    };

    /** Filters per channel. */
    inline constexpr int numberOfFilters = 5;

    /** Filters 0 and 1: the two bands in front of the compressor, in "preCompFilterCoeffs". */
    struct PreCompressorEq
    {
        static constexpr std::size_t bands = 2;
        static bool contains (int filterIndex) { return filterIndex == 0 || filterIndex == 1; }
        static int calculateBandIndex (int filterIndex) { return filterIndex; }
    };

    /** Filters 2, 3 and 4: the three bands behind the compressor, in "PEQCoeffs". */
    struct PostCompressorEq
    {
        static constexpr std::size_t bands = 3;
        static bool contains (int filterIndex) { return filterIndex >= 2 && filterIndex <= 4; }
        static int calculateBandIndex (int filterIndex) { return filterIndex - 2; }
    };

    /** Below this frequency a filter in front of the compressor is written flat. */
    inline constexpr float minimumPreCompressorFrequency = 60.0f;

    /** The flat filter: 1 Hz, the default q, 0 dB. */
    inline filters::Peaking flatFilter()
    {
        return filters::Peaking {};
    }

    // Q8.24 and Q4.28. Conversions to integers truncate toward zero and saturate; NaN gives 0.
    int toQ8_24 (float value);
    double fromQ8_24 (int value);
    int toQ4_28 (double value);

    CompressorParams transform (const DynamicsParameters& parameters);
    DynamicsParameters transform (const CompressorParams& params);

    Biquad normalise (const std::array<double, 6>& b0b1b2a0a1a2);
    Biquad calculatePeakCoefficients (double sampleRate, double frequency, double Q, double gain);
    Biquad calculateHighPassCoefficients (double sampleRate, double frequency, double Q);
    Biquad calculateHighShelfCoefficients (double sampleRate, double frequency, double Q, double gain);

    int convertCoefficientFromFloatingToFixedPoint (BiquadCoefficientId id, double value);
    BandCoefficients convertToFixedPoint (const Biquad& coefficients);

    /** The stored band of a filter at the sample rate; the filter's q is the reciprocal of the quality
        factor. */
    BandCoefficients calculateCoefficients (const filters::Peaking& filter, double sampleRate);
    BandCoefficients calculateCoefficients (const filters::HighPass& filter, double sampleRate);
    BandCoefficients calculateCoefficients (const filters::HighShelf& filter, double sampleRate);
    BandCoefficients calculateCoefficients (const FilterParameters& filter, double sampleRate);

    /** "filterParameters" fields: value × 32768, truncated toward zero (saturating), and back. */
    int toQ15 (float value);
    float fromQ15 (int value);
    /** A level's stored gain: dB (floored at -128) × 32768. */
    int gainToQ15 (const utils::Level& gain);
    utils::Level gainFromQ15 (int value);
} // namespace kalmora

} // namespace ada

namespace juce
{

/** "compressorParams": an object of seven integers; a missing key reads 0. */
template <>
struct VariantConverter<ada::kalmora::CompressorParams>
{
    static ada::kalmora::CompressorParams fromVar (const var& v);
    static var toVar (const ada::kalmora::CompressorParams& params);
};

/** "preCompFilterCoeffs": {"filterCoefficients": 10 integers}; missing entries read 0. */
template <>
struct VariantConverter<ada::kalmora::FilterCoefficients<2>>
{
    static ada::kalmora::FilterCoefficients<2> fromVar (const var& v);
    static var toVar (const ada::kalmora::FilterCoefficients<2>& coefficients);
};

/** "PEQCoeffs": {"filterCoefficients": 15 integers}; missing entries read 0. */
template <>
struct VariantConverter<ada::kalmora::FilterCoefficients<3>>
{
    static ada::kalmora::FilterCoefficients<3> fromVar (const var& v);
    static var toVar (const ada::kalmora::FilterCoefficients<3>& coefficients);
};

template <>
struct VariantConverter<ada::filters::Peaking>
{
    static ada::filters::Peaking fromVar (const var& v);
    static var toVar (const ada::filters::Peaking& filter);
};

template <>
struct VariantConverter<ada::filters::HighPass>
{
    static ada::filters::HighPass fromVar (const var& v);
    static var toVar (const ada::filters::HighPass& filter);
};

template <>
struct VariantConverter<ada::filters::HighShelf>
{
    static ada::filters::HighShelf fromVar (const var& v);
    static var toVar (const ada::filters::HighShelf& filter);
};

/** A filter by its "type"; an unknown type reads as the flat Peaking filter. */
template <>
struct VariantConverter<ada::FilterParameters>
{
    static ada::FilterParameters fromVar (const var& v);
    static var toVar (const ada::FilterParameters& filter);
};

} // namespace juce
