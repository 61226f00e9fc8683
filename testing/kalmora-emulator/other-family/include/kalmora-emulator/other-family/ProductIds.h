#pragma once

#include <cstdint>

namespace kalmora::emulator::otherfamily
{

/** The USB product ids the emulated units of the other family report. The host keeps its own copy;
    a test checks the two agree. The values are ours, all carrying the family's byte in bits 8 to 15. */
inline constexpr std::uint32_t ardentisDuo3rdGenProductId = 0x7C30;
/** A third-generation id the host carries no metadata for. */
inline constexpr std::uint32_t ardentis3rdGenOtherProductId = 0x7C31;

inline constexpr std::uint32_t ardentis4thGenFirstProductId = 0x7C40;
inline constexpr std::uint32_t ardentis4thGenSecondProductId = 0x7C41;
inline constexpr std::uint32_t ardentis4thGenThirdProductId = 0x7C42;
/** The model with a co-processor. */
inline constexpr std::uint32_t ardentis4thGenMultiProcessorProductId = 0x7C48;

} // namespace kalmora::emulator::otherfamily
