#pragma once

#include <compare>

namespace utils
{

/** A four-part version, ordered part by part from major to build. */
struct Version
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    int build = 0;

    friend bool operator== (const Version&, const Version&) = default;
    friend auto operator<=> (const Version&, const Version&) = default;
};

} // namespace utils
