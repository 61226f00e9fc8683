#pragma once

#include <set>
#include <vector>

/*  Row-major index arithmetic for multi-dimensional arrays. Sizes are listed outermost first.
    Nothing is checked: dimensions, index lists and flat indices must lie within the sizes given,
    and the products must fit in an int. */
namespace utils
{

/** The product of the sizes after the given dimension; 1 for the last dimension. */
int calculateProductOfDimensionSizesBelow (int dimension, const std::vector<int>& sizes);

/** The flat position of an index list, which may be shorter than the sizes; 0 for an empty list. */
int flatten (const std::vector<int>& index, const std::vector<int>& sizes);

/** The index list, one entry per dimension, of a flat position. */
std::vector<int> unflatten (int flatIndex, const std::vector<int>& sizes);

/** The product of all sizes; 0 for no dimensions. */
int numberOfElements (const std::vector<int>& sizes);

/** Every index list of the array; the set's order is the row-major order. */
std::set<std::vector<int>> generateAllIndices (const std::vector<int>& sizes);

} // namespace utils
