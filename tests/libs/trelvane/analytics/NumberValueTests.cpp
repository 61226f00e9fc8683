// Each number of events.json as the stream reads it, bit for bit, against GNU MPFR's reading of all its
// digits, rounded once to a double: an oracle that shares nothing with the stream's conversion.
#include "StrictText.h"
#include "CorrectlyRounded.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

using trelvane::analytics::eventsFile::MemorySource;
using trelvane::analytics::eventsFile::NumberValue;
using trelvane::analytics::eventsFile::StrictText;

namespace
{

constexpr auto infinity = std::numeric_limits<double>::infinity();
constexpr auto smallestSubnormal = std::numeric_limits<double>::denorm_min();

std::string zeros (std::size_t count)
{
    return std::string (count, '0');
}

using numberreference::Mpfr;

/** MPFR's reading of the whole text; one it does not take whole fails the test. */
double correctlyRounded (const std::string& number)
{
    const auto value = numberreference::correctlyRounded (number);
    EXPECT_TRUE (value.has_value()) << "MPFR took only part of " << number.substr (0, 80);
    return value.value_or (0);
}

/** A positive number in decimal: 0.digits times ten to the power exponent, the digits without leading
    or trailing zeros. */
struct Decimal
{
    std::string digits;
    long exponent = 0;
};

/** The exact decimal value of below + ulp / 2. Exact in decimal as in binary: a halfway point has at
    most 767 significant digits, so 1,200 of them end in zeros. */
Decimal halfwayBetween (double below, double ulp)
{
    Mpfr halfway (2 * DBL_MANT_DIG);
    Mpfr half (2 * DBL_MANT_DIG);
    mpfr_set_d (halfway.value, below, MPFR_RNDN);
    mpfr_set_d (half.value, ulp, MPFR_RNDN);
    mpfr_div_2ui (half.value, half.value, 1, MPFR_RNDN);
    EXPECT_EQ (mpfr_add (halfway.value, halfway.value, half.value, MPFR_RNDN), 0);

    constexpr std::size_t manyDigits = 1200;
    mpfr_exp_t exponent = 0;
    auto* const text = mpfr_get_str (nullptr, &exponent, 10, manyDigits, halfway.value, MPFR_RNDN);
    Decimal decimal { text, static_cast<long> (exponent) };
    mpfr_free_str (text);

    decimal.digits.erase (decimal.digits.find_last_not_of ('0') + 1);
    EXPECT_LT (decimal.digits.size(), manyDigits) << "not exact";
    return decimal;
}

/** The exact decimal value of a double: the halfway point between it and itself. */
Decimal exactly (double value)
{
    return halfwayBetween (value, 0);
}

/** "d.ddde-N" */
std::string scientific (const Decimal& decimal)
{
    const auto& digits = decimal.digits;
    return digits.substr (0, 1) + (digits.size() > 1 ? "." + digits.substr (1) : "") + "e" +
           std::to_string (decimal.exponent - 1);
}

/** Without an exponent: an integer without a point when it is one, else a point and a fraction. */
std::string positional (const Decimal& decimal)
{
    const auto& digits = decimal.digits;
    const auto point = decimal.exponent;
    if (point <= 0)
        return "0." + zeros (static_cast<std::size_t> (-point)) + digits;
    const auto whole = static_cast<std::size_t> (point);
    if (whole >= digits.size())
        return digits + zeros (whole - digits.size());
    return digits.substr (0, whole) + "." + digits.substr (whole);
}

/** The same value after leadingZeros zeros past the point, the exponent making up for them. */
std::string afterZeros (const Decimal& decimal, std::size_t leadingZeros)
{
    return "0." + zeros (leadingZeros) + decimal.digits + "e" +
           std::to_string (decimal.exponent + static_cast<long> (leadingZeros));
}

/** Padded with zeros up to significant digit `position`, which is then the given digit. */
Decimal withDigitAt (Decimal decimal, std::size_t position, char digit)
{
    decimal.digits += zeros (position - 1 - decimal.digits.size()) + digit;
    return decimal;
}

/** Less by one unit of its last digit, then nines up to significant digit `upTo`: just below it. */
Decimal lowered (Decimal decimal, std::size_t upTo)
{
    --decimal.digits.back();
    decimal.digits += std::string (upTo - decimal.digits.size(), '9');
    if (decimal.digits.front() == '0')
    {
        decimal.digits.erase (0, 1);
        --decimal.exponent;
    }
    return decimal;
}

Decimal withTrailingZeros (Decimal decimal, std::size_t upTo)
{
    decimal.digits += zeros (upTo - decimal.digits.size());
    return decimal;
}

/** The distance from a finite non-negative double to the next one up (from the largest, to 2^1024). */
double unitAbove (double value)
{
    const auto biasedExponent = static_cast<int> (std::bit_cast<std::uint64_t> (value) >> 52);
    return std::ldexp (1.0, std::max (biasedExponent, 1) - 1075);
}

/** What a number must read as. */
struct Expected
{
    bool isInteger = false;
    std::int64_t integer = 0;
    double real = 0;
};

Expected integer (std::int64_t value)
{
    return { true, value, 0 };
}

Expected real (double value)
{
    return { false, 0, value };
}

std::string describe (double value)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%a (%.17g)", value, value);
    return text;
}

/** The stream's value for one number, read as the first element of an array and ended by the
    second, whose value must come next. */
NumberValue streamValue (const std::string& number)
{
    const auto text = "[" + number + ",7]";
    MemorySource source (text.data(), text.size());
    StrictText stream (source, nullptr);
    while (stream.Peek() != 0)
        stream.Take();

    const auto value = stream.takeNumber();
    const auto next = stream.takeNumber();
    EXPECT_TRUE (next.isInteger && next.integer == 7) << "the number after it was not read on its own";
    return value;
}

/** The stream reads the number as expected, bit for bit; a real as the reference rounds it too,
    which checks the expectation. */
::testing::AssertionResult readsAs (const std::string& number, const Expected& expected)
{
    const auto value = streamValue (number);
    const auto shown = number.size() > 60 ? number.substr (0, 60) + "... (" + std::to_string (number.size()) + " bytes)"
                                          : number;

    if (expected.isInteger)
    {
        if (value.isInteger && value.integer == expected.integer)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << shown << " reads as "
                                             << (value.isInteger ? std::to_string (value.integer) : describe (value.real))
                                             << ", not the integer " << expected.integer;
    }

    const auto bits = std::bit_cast<std::uint64_t> (expected.real);
    const auto reference = correctlyRounded (number);
    if (std::bit_cast<std::uint64_t> (reference) != bits)
        return ::testing::AssertionFailure() << "the expectation for " << shown << ", " << describe (expected.real)
                                             << ", is not what the reference reads: " << describe (reference);

    if (! value.isInteger && std::bit_cast<std::uint64_t> (value.real) == bits)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << shown << " reads as "
                                         << (value.isInteger ? "the integer " + std::to_string (value.integer)
                                                             : describe (value.real))
                                         << ", not " << describe (expected.real);
}

/** Two neighbouring doubles, from below, and the texts around the halfway point between them: each
    case a text and which of the two it must read as. */
struct HalfwayCase
{
    std::string name;
    std::string number;
    double expected;
};

std::vector<HalfwayCase> casesAroundHalfway (double below, std::size_t farDigit)
{
    const auto ulp = unitAbove (below);
    const auto above = below + ulp;
    // Ties go to the even significand; past the largest double, to infinity.
    const auto even = (std::bit_cast<std::uint64_t> (below) & 1) == 0 ? below : above;
    const auto halfway = halfwayBetween (below, ulp);
    // An integer that fits 64 bits reads as that integer: with a point it is a double's.
    auto withoutExponent = positional (halfway);
    if (withoutExponent.find ('.') == std::string::npos && withoutExponent.size() <= 19)
        withoutExponent += ".0";

    return {
        { "exactly halfway", scientific (halfway), even },
        { "exactly halfway, written without an exponent", withoutExponent, even },
        { "halfway, then zeros to digit " + std::to_string (farDigit),
          scientific (withTrailingZeros (halfway, farDigit)), even },
        { "halfway after 900 zeros past the point", afterZeros (halfway, 900), even },
        { "halfway, with a 1 at digit 801", scientific (withDigitAt (halfway, 801, '1')), above },
        { "halfway, with a 1 at digit " + std::to_string (farDigit),
          scientific (withDigitAt (halfway, farDigit, '1')), above },
        { "halfway after 900 zeros, with a 1 at its digit 900", afterZeros (withDigitAt (halfway, 900, '1'), 900),
          above },
        { "its last digit lowered, then nines to digit 800", scientific (lowered (halfway, 800)), below },
        { "its last digit lowered, then nines to digit " + std::to_string (farDigit),
          scientific (lowered (halfway, farDigit)), below },
    };
}

} // namespace

TEST (NumberValue, halfwayPointsTieToEvenAndAnyDigitPastThemRoundsUp)
{
    const std::vector<std::pair<const char*, double>> neighbours {
        { "zero and the smallest subnormal", 0.0 },
        { "the smallest subnormal and the next", smallestSubnormal },
        { "two subnormals", 1e-310 },
        { "the largest subnormal and the smallest normal", std::nextafter (DBL_MIN, 0.0) },
        { "the smallest normal and the next", DBL_MIN },
        { "two doubles near 1e-300", 1e-300 },
        { "0.1 and the next", 0.1 },
        { "the double below 1 and 1", std::nextafter (1.0, 0.0) },
        { "1 and the next", 1.0 },
        { "the double after 1 and the next", std::nextafter (1.0, 2.0) },
        { "2^53 and 2^53 + 2", 9007199254740992.0 },
        { "the doubles around 1e23", 1e23 },
        { "two doubles near 1e300", 1e300 },
        { "the double below the largest and the largest", std::nextafter (DBL_MAX, 0.0) },
        { "the largest double and 2^1024, past it", DBL_MAX },
    };

    for (const auto& [name, below] : neighbours)
    {
        for (const auto& halfwayCase : casesAroundHalfway (below, 100'000))
        {
            SCOPED_TRACE (std::string (name) + ": " + halfwayCase.name);
            EXPECT_TRUE (readsAs (halfwayCase.number, real (halfwayCase.expected)));
            EXPECT_TRUE (readsAs ("-" + halfwayCase.number, real (-halfwayCase.expected)));
        }
    }
}

TEST (NumberValue, halfwayPointsAtEveryExponentRoundAsTheReferenceRoundsThem)
{
    // Two significands for each of a double's exponents, one of them odd.
    std::mt19937_64 random (20240611);
    auto mismatches = 0;

    for (std::uint64_t biasedExponent = 0; biasedExponent < 2047; ++biasedExponent)
    {
        for (const std::uint64_t lowestBit : { 0, 1 })
        {
            const auto significand = (random() & 0xf'ffff'ffff'fffe) | lowestBit;
            const auto below = std::bit_cast<double> (biasedExponent << 52 | significand);

            for (const auto& halfwayCase : casesAroundHalfway (below, 900))
            {
                const auto result = readsAs (halfwayCase.number, real (halfwayCase.expected));
                if (! result && ++mismatches <= 10)
                    ADD_FAILURE() << describe (below) << ", " << halfwayCase.name << ": " << result.message();
            }
        }
    }

    EXPECT_EQ (mismatches, 0);
}

TEST (NumberValue, limitsOfADouble)
{
    struct Case
    {
        const char* name;
        std::string number;
        Expected expected;
    };

    const std::vector<Case> cases {
        { "the smallest subnormal, every digit", positional (exactly (smallestSubnormal)), real (smallestSubnormal) },
        { "the smallest subnormal, shortest", "5e-324", real (smallestSubnormal) },
        { "just above half the smallest subnormal", "2.4703282292062328e-324", real (smallestSubnormal) },
        { "just below half the smallest subnormal", "2.4703282292062327e-324", real (0.0) },
        { "far below the smallest subnormal", "1e-400", real (0.0) },
        { "the largest double, every digit, as an integer", positional (exactly (DBL_MAX)), real (DBL_MAX) },
        { "the largest double, negative", "-" + positional (exactly (DBL_MAX)), real (-DBL_MAX) },
        { "just below halfway past the largest double", "1.7976931348623158e308", real (DBL_MAX) },
        { "just above halfway past the largest double", "1.7976931348623159e308", real (infinity) },
        { "past the largest double", "1e309", real (infinity) },
        { "past the largest double, negative", "-1e309", real (-infinity) },
        { "an integer of 400 digits", "1" + zeros (399), real (infinity) },

        { "zero with a point", "0.0", real (0.0) },
        { "minus zero with a point", "-0.0", real (-0.0) },
        { "minus zero with an exponent", "-0e7", real (-0.0) },
        { "minus zero in 10,000 zeros", "-0." + zeros (10'000), real (-0.0) },
        { "minus zero as an integer", "-0", integer (0) },
        { "below the smallest subnormal, negative", "-1e-400", real (-0.0) },

        { "100,000 zeros past the point, then 1", "0." + zeros (100'000) + "1", real (0.0) },
        { "the same, raised by its exponent", "0." + zeros (99'999) + "1e100000", real (1.0) },
        { "1 and 100,000 zeros, lowered by the exponent", "1" + zeros (100'000) + "e-100000", real (1.0) },
        { "1, 100,000 zeros past the point, and 1", "1." + zeros (100'000) + "1", real (1.0) },
        { "0.1 after 1,000 zeros before the point", zeros (1000) + ".1", real (0.1) },
        { "digits from position 901 on", "0." + zeros (900) + "15e901", real (1.5) },
        { "digits from position 1,001 on, before the point", zeros (1000) + "1.5", real (1.5) },

        { "an exponent past a 32-bit int", "1e2147483648", real (infinity) },
        { "a negative exponent past a 32-bit int", "1e-2147483649", real (0.0) },
        { "an exponent past 64 bits", "1e99999999999999999999", real (infinity) },
        { "an exponent past 64 bits, negative number", "-1e99999999999999999999", real (-infinity) },
        { "a negative exponent past 64 bits", "1e-99999999999999999999", real (0.0) },
        { "zero with an exponent past 64 bits", "0e99999999999999999999", real (0.0) },
        { "zeros past the point, then a negative exponent past 64 bits", "0.001e-99999999999999999999",
          real (0.0) },
        { "100,000 zeros, then an exponent past a 32-bit int", "0." + zeros (100'000) + "1e2147483648",
          real (infinity) },
        { "an exponent with 20 leading zeros", "0.5e+000000000000000000001", real (5.0) },

        { "the largest 64-bit integer", "9223372036854775807", integer (std::numeric_limits<std::int64_t>::max()) },
        { "the smallest 64-bit integer", "-9223372036854775808", integer (std::numeric_limits<std::int64_t>::min()) },
        { "one past the largest", "9223372036854775808", real (0x1p63) },
        { "one past the smallest", "-9223372036854775809", real (-0x1p63) },
        { "the largest 64-bit unsigned integer", "18446744073709551615", real (0x1p64) },
        { "19 nines", "9999999999999999999", real (1e19) },
        { "23 digits", "12345678901234567890123", real (12345678901234567890123.0) },
        { "the largest after 900 zeros", zeros (900) + "9223372036854775807",
          integer (std::numeric_limits<std::int64_t>::max()) },
        { "the smallest after 900 zeros", "-" + zeros (900) + "9223372036854775808",
          integer (std::numeric_limits<std::int64_t>::min()) },
        { "an integer a double does not hold", "9007199254740993", integer (9007199254740993) },
        { "the largest with a point", "9223372036854775807.0", real (0x1p63) },
        { "the smallest with an exponent", "-9223372036854775808e0", real (-0x1p63) },
    };

    for (const auto& numberCase : cases)
    {
        SCOPED_TRACE (numberCase.name);
        EXPECT_TRUE (readsAs (numberCase.number, numberCase.expected));
    }
}
