/*
 * Converts between the floating-point voice-processing settings and the fixed-point integers
 * stored in the device's app space, and computes biquad filter coefficients. Compressor settings
 * become seven Q8.24 values, and filter descriptions become a type plus Q15 frequency, q and dB
 * gain. Coefficients are normalised by a0, some are negated, and each becomes a Q4.28 integer. The
 * juce VariantConverter specialisations at the end turn these integer forms into dynamic objects
 * with named properties and back, where a missing property reads as 0.
 */
#include "ada/apx-device/kalmora/VoiceProcessing.h"

#include <apx/appspace/VarNumbers.h>
#include <utils/Decibels.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace ada::kalmora
{

namespace
{
    // Fraction bits: Q8.24 keeps 24, Q4.28 keeps 28 and Q15 keeps 15, e.g. 1.5 in Q8.24 is
    // 25165824.
    constexpr double q24Scale = 16777216.0;      // 2^24
    constexpr float q24ScaleFloat = 16777216.0f; // 2^24
    constexpr double q28Scale = 268435456.0;     // 2^28
    constexpr float q15ScaleFloat = 32768.0f;
    constexpr double q15Scale = 32768.0;

    /** Truncation toward zero that saturates instead of overflowing; NaN gives 0. */
    int saturatingTruncate (double value)
    {
        if (std::isnan (value))
            return 0;
        // 2^31 and above cannot be held in an int.
        if (value >= 2147483648.0)
            return std::numeric_limits<int>::max();
        if (value <= -2147483648.0)
            return std::numeric_limits<int>::min();
        return static_cast<int> (value);
    }

    float decibelsOf (const utils::Level& level)
    {
        return utils::gainToDecibels (level.toGain());
    }

    utils::Level levelFromQ8_24 (int value)
    {
        return utils::Level (utils::decibelsToGain (fromQ8_24 (value)));
    }

    // Milliseconds round to nearest, e.g. a stored 10.6 ms becomes 11.
    DynamicsParameters::Milliseconds timeFromQ8_24 (int value)
    {
        return DynamicsParameters::Milliseconds (std::llround (fromQ8_24 (value)));
    }

    // Keeps the low 32 bits and reads them as a signed int, so 4294967295 becomes -1.
    int intOf (const juce::var& v)
    {
        return static_cast<int> (static_cast<std::uint32_t> (apx::appspace::toInt64 (v) & 0xFFFFFFFF));
    }

    // A missing object or property reads as 0.
    int intProperty (const juce::var& object, const char* key)
    {
        if (const auto* o = object.getDynamicObject(); o != nullptr && o->hasProperty (key))
            return intOf (o->getProperty (key));
        return 0;
    }

    juce::var object()
    {
        return juce::var (new juce::DynamicObject());
    }

    void put (juce::var& target, const char* key, int value)
    {
        target.getDynamicObject()->setProperty (key, static_cast<juce::int64> (value));
    }

    /** Q = 1 / q, in single precision as the device library carries q. */
    double qualityOf (float q)
    {
        // E.g. a stored q of 0.5 gives a Q of 2.
        return static_cast<double> (1.0f / q);
    }

    // Amplitude is the square root of the linear gain, e.g. gain 4 gives 2; a negative gain gives
    // 0.
    double shelfAmplitude (double gain)
    {
        return gain < 0.0 ? 0.0 : std::sqrt (gain);
    }

    // Reads a flat list of five integers per band, in band order, e.g. item 7 goes to band 1
    // position 2; items beyond Bands * 5 are ignored and missing ones stay 0.
    template <std::size_t Bands>
    FilterCoefficients<Bands> coefficientsFromVar (const juce::var& v)
    {
        FilterCoefficients<Bands> result {};
        const auto* o = v.getDynamicObject();
        if (o == nullptr)
            return result;
        const auto* list = o->getProperty ("filterCoefficients").getArray();
        if (list == nullptr)
            return result;
        for (int i = 0; i < list->size() && i < static_cast<int> (Bands * 5); ++i)
            result[static_cast<std::size_t> (i / 5)][static_cast<std::size_t> (i % 5)] = intOf (list->getReference (i));
        return result;
    }

    // Writes the same flat band-major list that coefficientsFromVar reads.
    template <std::size_t Bands>
    juce::var coefficientsToVar (const FilterCoefficients<Bands>& coefficients)
    {
        juce::Array<juce::var> list;
        for (const auto& band : coefficients)
            for (auto value : band)
                list.add (static_cast<juce::int64> (value));
        auto result = object();
        result.getDynamicObject()->setProperty ("filterCoefficients", list);
        return result;
    }

    // Frequency and q go in as Q15, and gain as dB in Q15, e.g. +6 dB is stored as 196608.
    template <typename Filter>
    juce::var gainFilterToVar (FilterType type, const Filter& filter)
    {
        auto result = object();
        put (result, "type", static_cast<int> (type));
        put (result, "frequency", toQ15 (filter.frequency));
        put (result, "q", toQ15 (filter.q));
        put (result, "gain", gainToQ15 (filter.gain));
        return result;
    }

    template <typename Filter>
    Filter gainFilterFromVar (const juce::var& v)
    {
        Filter filter;
        filter.frequency = fromQ15 (intProperty (v, "frequency"));
        filter.q = fromQ15 (intProperty (v, "q"));
        filter.gain = gainFromQ15 (intProperty (v, "gain"));
        return filter;
    }
} // namespace

// Scales in single precision before widening, then truncates toward zero: 1.5 gives 25165824, and
// 128 or more saturates.
int toQ8_24 (float value)
{
    return saturatingTruncate (static_cast<double> (value * q24ScaleFloat));
}

double fromQ8_24 (int value)
{
    return static_cast<double> (value) / q24Scale;
}

// The coefficient range is just under ±8: 0.5 gives 134217728, and anything beyond saturates.
int toQ4_28 (double value)
{
    return saturatingTruncate (value * q28Scale);
}

// The result is not limited to 16 bits, e.g. a 1000 Hz frequency becomes 32768000.
int toQ15 (float value)
{
    return saturatingTruncate (static_cast<double> (value * q15ScaleFloat));
}

float fromQ15 (int value)
{
    return static_cast<float> (static_cast<double> (value) / q15Scale);
}

// Gains travel as dB in Q15, e.g. a gain of 1 (0 dB) becomes 0.
int gainToQ15 (const utils::Level& gain)
{
    return toQ15 (decibelsOf (gain));
}

utils::Level gainFromQ15 (int value)
{
    return utils::Level (utils::decibelsToGain (static_cast<double> (value) / q15Scale));
}

// Field order is enable, threshold dB, ratio, width dB, attack ms, release ms and make-up gain dB,
// with each numeric field in Q8.24, e.g. a ratio of 4 becomes 67108864; the reverse transform
// reads the same order.
CompressorParams transform (const DynamicsParameters& parameters)
{
    return CompressorParams {
        parameters.enable ? 1 : 0,
        toQ8_24 (decibelsOf (parameters.threshold)),
        toQ8_24 (parameters.ratio),
        toQ8_24 (decibelsOf (parameters.width)),
        toQ8_24 (static_cast<float> (parameters.attack.count())),
        toQ8_24 (static_cast<float> (parameters.release.count())),
        toQ8_24 (decibelsOf (parameters.makeUpGain)),
    };
}

// Attack and release come back rounded to whole milliseconds, so a round trip can move them by up
// to half a millisecond.
DynamicsParameters transform (const CompressorParams& params)
{
    DynamicsParameters parameters;
    parameters.role = DynamicsParameters::Role::compression;
    parameters.enable = params[0] != 0;
    parameters.threshold = levelFromQ8_24 (params[1]);
    parameters.ratio = static_cast<float> (fromQ8_24 (params[2]));
    parameters.width = levelFromQ8_24 (params[3]);
    parameters.attack = timeFromQ8_24 (params[4]);
    parameters.release = timeFromQ8_24 (params[5]);
    parameters.makeUpGain = levelFromQ8_24 (params[6]);
    return parameters;
}

// Divides b0, b1, b2, a1 and a2 by a0, held in c[3], so a0 is left out as 1; a zero a0 gives all
// zeros. The sixth slot is always 0.
Biquad normalise (const std::array<double, 6>& c)
{
    const auto a0 = c[3];
    const auto scale = a0 == 0.0 ? 0.0 : 1.0 / a0;
    return Biquad { c[0] * scale, c[1] * scale, c[2] * scale, c[4] * scale, c[5] * scale, 0.0 };
}

// Peaking filter: frequencies below 2 Hz are raised to 2 Hz. At A = 1 the numerator and
// denominator match, so the response is flat.
Biquad calculatePeakCoefficients (double sampleRate, double frequency, double Q, double gain)
{
    const auto A = shelfAmplitude (gain);
    const auto w0 = 2.0 * std::numbers::pi * std::max (frequency, 2.0) / sampleRate;
    const auto alpha = std::sin (w0) / (2.0 * Q);
    const auto cosW0 = std::cos (w0);
    return normalise (
        { 1.0 + alpha * A, -2.0 * cosW0, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cosW0, 1.0 - alpha / A });
}

// High pass built from K = tan(pi f / fs) and already normalised, so no division by a0 is needed;
// unlike the other two filters it has no 2 Hz floor.
Biquad calculateHighPassCoefficients (double sampleRate, double frequency, double Q)
{
    const auto K = std::tan (std::numbers::pi * frequency / sampleRate);
    const auto V = K / Q;
    const auto n = 1.0 / (1.0 + V + K * K);
    return Biquad { n, -2.0 * n, n, 2.0 * n * (K * K - 1.0), n * (1.0 - V + K * K), 0.0 };
}

// High shelf using beta = sqrt(A) sin(w0) / Q, with the frequency floored at 2 Hz, then normalised
// by a0.
Biquad calculateHighShelfCoefficients (double sampleRate, double frequency, double Q, double gain)
{
    const auto A = shelfAmplitude (gain);
    const auto w0 = 2.0 * std::numbers::pi * std::max (frequency, 2.0) / sampleRate;
    const auto cosW0 = std::cos (w0);
    const auto beta = std::sqrt (A) * std::sin (w0) / Q;
    return normalise ({ A * ((A + 1.0) + (A - 1.0) * cosW0 + beta), -2.0 * A * ((A - 1.0) + (A + 1.0) * cosW0),
                        A * ((A + 1.0) + (A - 1.0) * cosW0 - beta), (A + 1.0) - (A - 1.0) * cosW0 + beta,
                        2.0 * ((A - 1.0) - (A + 1.0) * cosW0), (A + 1.0) - (A - 1.0) * cosW0 - beta });
}

// Coefficient ids listed in invertedCoefficients change sign before the Q4.28 conversion.
int convertCoefficientFromFloatingToFixedPoint (BiquadCoefficientId id, double value)
{
    return toQ4_28 (invertedCoefficients.contains (id) ? -value : value);
}

// Slot i of the Biquad is converted as coefficient id i.
BandCoefficients convertToFixedPoint (const Biquad& coefficients)
{
    BandCoefficients band {};
    for (std::size_t i = 0; i < band.size(); ++i)
        band[i] = convertCoefficientFromFloatingToFixedPoint (static_cast<BiquadCoefficientId> (i), coefficients[i]);
    return band;
}

BandCoefficients calculateCoefficients (const filters::Peaking& filter, double sampleRate)
{
    return convertToFixedPoint (
        calculatePeakCoefficients (sampleRate, filter.frequency, qualityOf (filter.q), filter.gain.toGain()));
}

BandCoefficients calculateCoefficients (const filters::HighPass& filter, double sampleRate)
{
    return convertToFixedPoint (calculateHighPassCoefficients (sampleRate, filter.frequency, qualityOf (filter.q)));
}

BandCoefficients calculateCoefficients (const filters::HighShelf& filter, double sampleRate)
{
    return convertToFixedPoint (
        calculateHighShelfCoefficients (sampleRate, filter.frequency, qualityOf (filter.q), filter.gain.toGain()));
}

// Dispatches on the variant's active filter type to the matching overload.
BandCoefficients calculateCoefficients (const FilterParameters& filter, double sampleRate)
{
    return std::visit ([sampleRate] (const auto& f) { return calculateCoefficients (f, sampleRate); }, filter);
}

} // namespace ada::kalmora

namespace juce
{

using namespace ada::kalmora;

// Reads the keys in the same order transform uses; a missing key gives 0.
CompressorParams VariantConverter<CompressorParams>::fromVar (const var& v)
{
    return CompressorParams { intProperty (v, "enable"),    intProperty (v, "threshold"), intProperty (v, "ratio"),
                              intProperty (v, "width"),     intProperty (v, "attackMs"),  intProperty (v, "releaseMs"),
                              intProperty (v, "makeUpGain") };
}

var VariantConverter<CompressorParams>::toVar (const CompressorParams& params)
{
    auto result = object();
    put (result, "enable", params[0]);
    put (result, "threshold", params[1]);
    put (result, "ratio", params[2]);
    put (result, "width", params[3]);
    put (result, "attackMs", params[4]);
    put (result, "releaseMs", params[5]);
    put (result, "makeUpGain", params[6]);
    return result;
}

FilterCoefficients<2> VariantConverter<FilterCoefficients<2>>::fromVar (const var& v)
{
    return coefficientsFromVar<2> (v);
}

var VariantConverter<FilterCoefficients<2>>::toVar (const FilterCoefficients<2>& coefficients)
{
    return coefficientsToVar (coefficients);
}

FilterCoefficients<3> VariantConverter<FilterCoefficients<3>>::fromVar (const var& v)
{
    return coefficientsFromVar<3> (v);
}

var VariantConverter<FilterCoefficients<3>>::toVar (const FilterCoefficients<3>& coefficients)
{
    return coefficientsToVar (coefficients);
}

ada::filters::Peaking VariantConverter<ada::filters::Peaking>::fromVar (const var& v)
{
    return gainFilterFromVar<ada::filters::Peaking> (v);
}

var VariantConverter<ada::filters::Peaking>::toVar (const ada::filters::Peaking& filter)
{
    return gainFilterToVar (FilterType::peaking, filter);
}

ada::filters::HighShelf VariantConverter<ada::filters::HighShelf>::fromVar (const var& v)
{
    return gainFilterFromVar<ada::filters::HighShelf> (v);
}

var VariantConverter<ada::filters::HighShelf>::toVar (const ada::filters::HighShelf& filter)
{
    return gainFilterToVar (FilterType::highShelf, filter);
}

// High-pass objects carry no gain, so only frequency and q are read.
ada::filters::HighPass VariantConverter<ada::filters::HighPass>::fromVar (const var& v)
{
    return ada::filters::HighPass { fromQ15 (intProperty (v, "frequency")), fromQ15 (intProperty (v, "q")) };
}

var VariantConverter<ada::filters::HighPass>::toVar (const ada::filters::HighPass& filter)
{
    // No "gain": the stored field keeps whatever it held.
    auto result = object();
    put (result, "type", static_cast<int> (FilterType::highPass));
    put (result, "frequency", toQ15 (filter.frequency));
    put (result, "q", toQ15 (filter.q));
    return result;
}

// An unknown or missing "type" gives a flat filter rather than an error.
ada::FilterParameters VariantConverter<ada::FilterParameters>::fromVar (const var& v)
{
    switch (intProperty (v, "type"))
    {
    case static_cast<int> (FilterType::peaking):
        return VariantConverter<ada::filters::Peaking>::fromVar (v);
    case static_cast<int> (FilterType::highPass):
        return VariantConverter<ada::filters::HighPass>::fromVar (v);
    case static_cast<int> (FilterType::highShelf):
        return VariantConverter<ada::filters::HighShelf>::fromVar (v);
    default:
        return flatFilter();
    }
}

var VariantConverter<ada::FilterParameters>::toVar (const ada::FilterParameters& filter)
{
    return std::visit ([] (const auto& f) { return VariantConverter<std::decay_t<decltype (f)>>::toVar (f); }, filter);
}

} // namespace juce
