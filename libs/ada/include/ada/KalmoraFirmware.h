#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ada
{

/** The length of each Kalmora model's firmware image, by USB product id; 0 for any other product. */
std::size_t kalmoraFirmwareImageSize (std::uint32_t productId) noexcept;

/** The text a build without the real images embeds at the start of each stand-in image. */
inline constexpr std::string_view kalmoraFirmwarePlaceholderMark { "KALMORA ZEZ FIRMWARE PLACEHOLDER" };

/** Why these bytes must not be written to that model as its firmware, or nothing when they may be:
    a stand-in image, or one whose length is not the model's image size. */
std::optional<std::string> whyNotKalmoraFirmware (std::uint32_t productId, std::span<const std::byte> image);

} // namespace ada
