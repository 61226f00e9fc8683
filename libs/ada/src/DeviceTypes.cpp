/*
 * Helpers for device values: the short form of a name, bounds-checked access to firmware version
 * parts, an ordering of versions by their first two parts, and the gain of those filter kinds that
 * have one.
 */
#include "ada/DeviceTypes.h"

#include "ada/Errors.h"

#include <algorithm>

namespace ada
{

// The short name is everything from the first ASCII digit onward, e.g. "XY12b" gives "12b"; a name
// with no digit gives an empty string.
std::string getShortNameFromName (std::string_view name)
{
    const auto firstDigit = std::find_if (name.begin(), name.end(), [] (char c) { return c >= '0' && c <= '9'; });
    return std::string (firstDigit, name.end());
}

std::uint16_t& FirmwareVersion::operator[] (std::size_t index)
{
    if (index >= parts.size())
        throw Exception ("Invalid firmware segment access");

    return parts[index];
}

const std::uint16_t& FirmwareVersion::operator[] (std::size_t index) const
{
    if (index >= parts.size())
        throw Exception ("Invalid firmware segment access");

    return parts[index];
}

// Orders by parts[0], then by parts[1]; any further parts are never compared, and the parts are
// read directly rather than through the checked operator[].
bool operator<(const FirmwareVersion& a, const FirmwareVersion& b)
{
    if (a.parts[0] != b.parts[0])
        return a.parts[0] < b.parts[0];

    return a.parts[1] < b.parts[1];
}

// Only Peaking and HighShelf carry a gain here; every other filter kind gives nullopt.
std::optional<utils::Level> getLevel (FilterParameters filter)
{
    if (const auto* peaking = std::get_if<filters::Peaking> (&filter))
        return peaking->gain;

    if (const auto* shelf = std::get_if<filters::HighShelf> (&filter))
        return shelf->gain;

    return std::nullopt;
}

} // namespace ada
