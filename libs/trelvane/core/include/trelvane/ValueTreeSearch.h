#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace trelvane
{

/** Every tree of the subtree that the predicate accepts, in pre-order: the tree itself first, then
    the matches of each child in child order. */
std::vector<juce::ValueTree> findMatchingTrees (const juce::ValueTree& tree,
                                                const std::function<bool (const juce::ValueTree&)>& predicate);

/** The child at each index in turn, from the tree down; an index out of range gives an invalid tree. */
juce::ValueTree getNestedChild (const juce::ValueTree& tree, const std::vector<int>& childIndices);

} // namespace trelvane
