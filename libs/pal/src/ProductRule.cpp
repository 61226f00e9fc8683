#include "pal/ProductRule.h"

namespace Pal
{

const std::unordered_set<std::uint32_t>& supportedProductIds()
{
    static const std::unordered_set<std::uint32_t> ids = []
    {
        // 27 ids: the two desktop interfaces and the rest of the maker's current range.
        std::unordered_set<std::uint32_t> set;
        for (std::uint32_t id = 0x5A01; id <= 0x5A1B; ++id)
            set.insert (id);
        return set;
    }();
    return ids;
}

bool productIdIsSupported (std::uint32_t productId)
{
    return supportedProductIds().contains (productId) || ((productId >> 8) & 0xFF) == otherFamilyProductByte;
}

} // namespace Pal
