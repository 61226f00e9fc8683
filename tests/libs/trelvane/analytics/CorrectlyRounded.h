#pragma once

// The reference the events file's number reading is checked against, by its tests and by its fuzz
// target: GNU MPFR, which shares no code with the streaming reader.
#include <mpfr.h>

#include <cfloat>
#include <optional>
#include <string>

namespace numberreference
{

/** One MPFR number, cleared with the scope that made it. */
struct Mpfr
{
    explicit Mpfr (mpfr_prec_t precision) { mpfr_init2 (value, precision); }
    ~Mpfr() { mpfr_clear (value); }
    Mpfr (const Mpfr&) = delete;
    Mpfr& operator= (const Mpfr&) = delete;

    mpfr_t value;
};

/** The number with an exponent past 10^15 written as 10^15, which gives the same 0 or infinity for
    any text of fewer digits than that: MPFR 4.2.0 wraps an exponent near the smallest long past the
    zeros that lead the digits ("0.001e-9223372036854775807" reads as infinity). */
inline std::string withExponentInRange (std::string number)
{
    const auto mark = number.find_first_of ("eE");
    if (mark == std::string::npos)
        return number;
    const auto first = number.find_first_not_of ("+-0", mark + 1);
    if (first != std::string::npos && number.size() - first > 15)
        number.replace (first, std::string::npos, "1000000000000000");
    return number;
}

/** The double nearest to the number's value from all its digits, ties to even, as binary64 rounds:
    subnormals with their fewer bits, infinite past the largest double, 0 at half the smallest. None
    when MPFR does not take the whole text as one number. */
inline std::optional<double> correctlyRounded (const std::string& number)
{
    // A double's exponents, as MPFR counts them (a significand in [1/2, 1)).
    const auto emin = mpfr_get_emin();
    const auto emax = mpfr_get_emax();
    mpfr_set_emin (-1073);
    mpfr_set_emax (1024);

    Mpfr x (DBL_MANT_DIG);
    char* end = nullptr;
    const auto text = withExponentInRange (number);
    auto ternary = mpfr_strtofr (x.value, text.c_str(), &end, 10, MPFR_RNDN);
    ternary = mpfr_check_range (x.value, ternary, MPFR_RNDN);
    mpfr_subnormalize (x.value, ternary, MPFR_RNDN);
    const auto result = mpfr_get_d (x.value, MPFR_RNDN);

    mpfr_set_emin (emin);
    mpfr_set_emax (emax);

    if (end != text.c_str() + text.size())
        return std::nullopt;
    return result;
}

} // namespace numberreference
