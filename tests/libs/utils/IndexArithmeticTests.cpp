/*
 * Checks the row-major index arithmetic in utils: the product of the sizes below a dimension, the
 * element count, turning a multi-index into one flat offset and back, and listing every index in
 * order. The later tests check flatten, unflatten and generateAllIndices against each other, so
 * all three must agree on one ordering in which the last dimension varies fastest.
 */
#include <utils/IndexArithmetic.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

using Indices = std::vector<int>;

TEST (IndexArithmetic, ProductOfDimensionSizesBelow)
{
    // For sizes {2, 3, 4} the product below dimension 0 is 3 * 4 = 12, below dimension 1 it is 4,
    // and below the last dimension it is the empty product, 1.
    EXPECT_EQ (utils::calculateProductOfDimensionSizesBelow (0, { 2, 3, 4 }), 12);
    EXPECT_EQ (utils::calculateProductOfDimensionSizesBelow (1, { 2, 3, 4 }), 4);
    EXPECT_EQ (utils::calculateProductOfDimensionSizesBelow (2, { 2, 3, 4 }), 1);
}

TEST (IndexArithmetic, NumberOfElements)
{
    EXPECT_EQ (utils::numberOfElements ({ 2, 3 }), 6);
    EXPECT_EQ (utils::numberOfElements ({ 5 }), 5);
    // An empty size list is expected to give 0 elements, not the empty product 1.
    EXPECT_EQ (utils::numberOfElements ({}), 0);
}

TEST (IndexArithmetic, FlattenAndUnflatten)
{
    // In a 2 x 3 grid the index {1, 2} lands at 1 * 3 + 2 = 5.
    EXPECT_EQ (utils::flatten ({ 1, 2 }, { 2, 3 }), 5);
    EXPECT_EQ (utils::flatten ({}, { 2, 3 }), 0);
    EXPECT_EQ (utils::flatten ({ 1 }, { 2, 3 }), 3) << "a shorter list addresses the start of a row";
    EXPECT_EQ (utils::unflatten (5, { 2, 3 }), (Indices { 1, 2 }));
    EXPECT_EQ (utils::unflatten (0, { 2, 3 }), (Indices { 0, 0 }));
}

TEST (IndexArithmetic, UnflattenInvertsFlattenInRowMajorOrder)
{
    const Indices sizes { 2, 3, 4 };
    // Walks every offset 0 to 23 of the 2 x 3 x 4 grid, and each one must survive unflatten
    // followed by flatten.
    for (int flat = 0; flat < utils::numberOfElements (sizes); ++flat)
    {
        const auto index = utils::unflatten (flat, sizes);
        ASSERT_EQ (index.size(), sizes.size());
        EXPECT_EQ (utils::flatten (index, sizes), flat);
        EXPECT_EQ (index.back(), flat % 4) << "the last dimension varies fastest";
    }
}

TEST (IndexArithmetic, GenerateAllIndicesVisitsRowMajorOrder)
{
    const auto all = utils::generateAllIndices ({ 2, 3 });
    const std::vector<Indices> expected { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 1, 0 }, { 1, 1 }, { 1, 2 } };
    EXPECT_EQ (std::vector<Indices> (all.begin(), all.end()), expected);

    // Uses a shape with unequal sizes, so a swapped dimension order would break the count: the
    // flat offsets must come out as 0 to 11 in sequence.
    const Indices sizes { 3, 2, 2 };
    int flat = 0;
    for (const auto& index : utils::generateAllIndices (sizes))
        EXPECT_EQ (utils::flatten (index, sizes), flat++);
    EXPECT_EQ (flat, 12);

    EXPECT_TRUE (utils::generateAllIndices ({}).empty());
}

} // namespace
