#pragma once

#include <cstdint>
#include <limits>

namespace apx::appspace::detail
{

/** Sizes and counts of nested arrays: a hostile document cannot wrap them round to something small. */
inline std::uint64_t saturatingProduct (std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a)
        return std::numeric_limits<std::uint64_t>::max();
    return a * b;
}

} // namespace apx::appspace::detail
