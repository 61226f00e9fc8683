#pragma once

#include <cstdint>
#include <unordered_set>

namespace Pal
{

/** The maker's USB vendor id, used by the USB transport to filter the bus. */
inline constexpr std::uint16_t makerUsbVendorId = 0x31C7;

/** Bits 8 to 15 of the product ids of the maker's other interface family. */
inline constexpr std::uint8_t otherFamilyProductByte = 0x7C;

/** The built-in set of the maker's USB product ids, built once on first use. */
const std::unordered_set<std::uint32_t>& supportedProductIds();

/** The default product rule: an id in the built-in set, or one carrying the family byte. */
bool productIdIsSupported (std::uint32_t productId);

} // namespace Pal
