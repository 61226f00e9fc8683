#pragma once

#include <pal/ProductRule.h>

#include <array>
#include <cstdint>

namespace ada
{

/*  The USB product ids of the maker's other interface family. All of them carry the family byte in bits 8 to 15,
    so the default product rule admits them; the application's own filter never does. The emulator keeps its
    own copy of these values on purpose, and a test checks that the two agree. */

namespace detail
{
    constexpr std::uint32_t otherFamilyProductId (std::uint8_t model)
    {
        return (std::uint32_t { Pal::otherFamilyProductByte } << 8) | model;
    }
} // namespace detail

/** The third-generation model whose metadata the host carries built in. */
inline constexpr std::uint32_t ardentisDuo3rdGenProductId = detail::otherFamilyProductId (0x30);

/** Every third-generation id; only the Duo has built-in metadata, the others mount with none. */
inline constexpr std::array<std::uint32_t, 2> ardentis3rdGenProductIds {
    ardentisDuo3rdGenProductId,
    detail::otherFamilyProductId (0x31),
};

/** The three single-processor fourth-generation models, each with its own link and input-type tables. */
inline constexpr std::uint32_t ardentis4thGenFirstProductId = detail::otherFamilyProductId (0x40);
inline constexpr std::uint32_t ardentis4thGenSecondProductId = detail::otherFamilyProductId (0x41);
inline constexpr std::uint32_t ardentis4thGenThirdProductId = detail::otherFamilyProductId (0x42);

inline constexpr std::array<std::uint32_t, 3> ardentis4thGenProductIds {
    ardentis4thGenFirstProductId,
    ardentis4thGenSecondProductId,
    ardentis4thGenThirdProductId,
};

/** Fourth-generation models with a co-processor: the strategy is wrapped in the multi-processor decorator. */
inline constexpr std::array<std::uint32_t, 1> ardentis4thGenMultiProcessorProductIds {
    detail::otherFamilyProductId (0x48),
};

} // namespace ada
