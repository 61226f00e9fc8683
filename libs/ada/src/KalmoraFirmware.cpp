/*
 * Maps Kalmora product ids to the exact byte size of their firmware image, and checks a candidate
 * image against that size. The check returns a readable reason when it refuses the image, or
 * nullopt when the image is accepted.
 */
#include "ada/KalmoraFirmware.h"

#include "ada/KalmoraProducts.h"

#include <algorithm>

namespace ada
{

// Any product id other than the two Kalmora models gives 0, which the check reads as "no image for
// this device".
std::size_t kalmoraFirmwareImageSize (std::uint32_t productId) noexcept
{
    switch (productId)
    {
    case kalmoraOneProductId:
        return 166'400;
    case kalmoraTwoProductId:
        return 215'296;
    default:
        return 0;
    }
}

std::optional<std::string> whyNotKalmoraFirmware (std::uint32_t productId, std::span<const std::byte> image)
{
    const auto expected = kalmoraFirmwareImageSize (productId);
    // Checked first, so an unknown product is refused whatever the image holds.
    if (expected == 0)
        return "the device is no Kalmora model with a firmware image";

    // The stand-in has the image's size, so its text is what gives it away.
    const auto mark = kalmoraFirmwarePlaceholderMark;
    // Compares the image's first bytes with the mark one character at a time; an image shorter
    // than the mark cannot carry it.
    if (image.size() >= mark.size() &&
        std::ranges::equal (image.first (mark.size()), mark,
                            [] (std::byte b, char c) { return b == static_cast<std::byte> (c); }))
        return "the image is a placeholder built without the real firmware";

    // Sizes must match exactly, e.g. a 166,399-byte image for the first model is refused with a
    // message naming both counts.
    if (image.size() != expected)
        return "the image has " + std::to_string (image.size()) + " bytes where the model's firmware has " +
               std::to_string (expected);

    return std::nullopt;
}

} // namespace ada
