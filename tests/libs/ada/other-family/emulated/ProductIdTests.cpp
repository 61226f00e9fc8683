/*
 * Checks that the emulator's own copies of the product ids equal the host's constants and id sets,
 * and that each id is supported by the platform through its product rule while missing from the
 * explicit supported-id list.
 */
#include <ada/other-family/ArdentisProducts.h>
#include <kalmora-emulator/other-family/ProductIds.h>
#include <pal/ProductRule.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

namespace emu = kalmora::emulator::otherfamily;

// The emulator keeps its own copy of the ids: a host change that the emulator misses mounts nothing.
TEST (EmulatedOtherFamilyProductIds, AgreeWithTheHostsAndCarryTheFamilyByte)
{
    EXPECT_EQ (emu::ardentisDuo3rdGenProductId, ada::ardentisDuo3rdGenProductId);
    // std::array equality compares element by element, so the order of the ids in each set must
    // match too.
    EXPECT_EQ (ada::ardentis3rdGenProductIds,
               (std::array { emu::ardentisDuo3rdGenProductId, emu::ardentis3rdGenOtherProductId }));
    EXPECT_EQ (ada::ardentis4thGenProductIds,
               (std::array { emu::ardentis4thGenFirstProductId, emu::ardentis4thGenSecondProductId,
                             emu::ardentis4thGenThirdProductId }));
    EXPECT_EQ (ada::ardentis4thGenMultiProcessorProductIds,
               (std::array { emu::ardentis4thGenMultiProcessorProductId }));

    // Every id is accepted through the rule's family byte alone, never through the explicit list.
    for (const auto id : { emu::ardentisDuo3rdGenProductId, emu::ardentis3rdGenOtherProductId,
                           emu::ardentis4thGenFirstProductId, emu::ardentis4thGenSecondProductId,
                           emu::ardentis4thGenThirdProductId, emu::ardentis4thGenMultiProcessorProductId })
    {
        EXPECT_TRUE (Pal::productIdIsSupported (id)) << std::hex << id;
        EXPECT_FALSE (Pal::supportedProductIds().contains (id)) << std::hex << id;
    }
}

} // namespace
