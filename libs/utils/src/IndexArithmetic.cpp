/*
 * Maps multi-dimensional indices to row-major flat positions and back, the last dimension varying
 * fastest.
 */
#include <utils/IndexArithmetic.h>

#include <cstddef>

namespace utils
{

// The stride of a dimension, the product of the sizes after it: for sizes {2,3,4}, dimension 0
// gives 12 and dimension 2 gives 1.
int calculateProductOfDimensionSizesBelow (int dimension, const std::vector<int>& sizes)
{
    int product = 1;
    for (auto i = static_cast<std::size_t> (dimension) + 1; i < sizes.size(); ++i)
        product *= sizes[i];

    return product;
}

// Sum of each index part times its stride: {1,2,3} in {2,3,4} gives 12 + 8 + 3 = 23.
int flatten (const std::vector<int>& index, const std::vector<int>& sizes)
{
    int flat = 0;
    for (std::size_t i = 0; i < index.size(); ++i)
        flat += index[i] * calculateProductOfDimensionSizesBelow (static_cast<int> (i), sizes);

    return flat;
}

std::vector<int> unflatten (int flatIndex, const std::vector<int>& sizes)
{
    std::vector<int> index;
    index.reserve (sizes.size());

    // Divides by the stride, then takes the remainder by the size: 23 in {2,3,4} gives 23/12%2 =
    // 1, 23/4%3 = 2, 23/1%4 = 3.
    for (std::size_t i = 0; i < sizes.size(); ++i)
        index.push_back ((flatIndex / calculateProductOfDimensionSizesBelow (static_cast<int> (i), sizes)) % sizes[i]);

    return index;
}

int numberOfElements (const std::vector<int>& sizes)
{
    // No dimensions means no elements, not the empty product of one.
    if (sizes.empty())
        return 0;

    int product = 1;
    for (const auto size : sizes)
        product *= size;

    return product;
}

std::set<std::vector<int>> generateAllIndices (const std::vector<int>& sizes)
{
    std::set<std::vector<int>> indices;
    const auto count = numberOfElements (sizes);

    for (int flat = 0; flat < count; ++flat)
        indices.insert (unflatten (flat, sizes));

    return indices;
}

} // namespace utils
