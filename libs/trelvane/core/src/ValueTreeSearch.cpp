#include "trelvane/ValueTreeSearch.h"

namespace trelvane
{

namespace
{
    void collectMatches (const juce::ValueTree& tree, const std::function<bool (const juce::ValueTree&)>& predicate,
                         std::vector<juce::ValueTree>& matches)
    {
        if (predicate (tree))
            matches.push_back (tree);

        for (const auto& child : tree)
            collectMatches (child, predicate, matches);
    }
} // namespace

std::vector<juce::ValueTree> findMatchingTrees (const juce::ValueTree& tree,
                                                const std::function<bool (const juce::ValueTree&)>& predicate)
{
    std::vector<juce::ValueTree> matches;
    collectMatches (tree, predicate, matches);
    return matches;
}

juce::ValueTree getNestedChild (const juce::ValueTree& tree, const std::vector<int>& childIndices)
{
    auto child = tree;

    // The child of an invalid tree is invalid, so a step out of range stays so.
    for (const auto index : childIndices)
        child = child.getChild (index);

    return child;
}

} // namespace trelvane
