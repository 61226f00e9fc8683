/*
 * Checks two ValueTree helpers on a fixed four-level tree. findMatchingTrees returns every node
 * that satisfies a predicate, parents before children and children in order. getNestedChild
 * follows a list of child indices from the root and gives an invalid tree as soon as an index is
 * out of range.
 */
#include <trelvane/ValueTreeSearch.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{

//  root (hit)
//  +- a
//  |  +- a0 (hit)
//  |  +- a1
//  |     +- a10 (hit)
//  +- b (hit)
juce::ValueTree makeTree()
{
    const juce::Identifier hit ("hit");
    juce::ValueTree a10 ("a10", { { hit, true } });
    juce::ValueTree a1 ("a1", {}, { a10 });
    juce::ValueTree a0 ("a0", { { hit, true } });
    juce::ValueTree a ("a", {}, { a0, a1 });
    juce::ValueTree b ("b", { { hit, true } });
    // Built bottom-up because the JUCE constructor takes finished children; root, a0, a10 and b
    // carry the "hit" property.
    return juce::ValueTree ("root", { { hit, true } }, { a, b });
}

std::vector<juce::String> typesOf (const std::vector<juce::ValueTree>& trees)
{
    std::vector<juce::String> types;
    for (const auto& tree : trees)
        types.push_back (tree.getType().toString());
    return types;
}

TEST (ValueTreeSearch, MatchesComeInPreOrder)
{
    const auto matches =
        trelvane::findMatchingTrees (makeTree(), [] (const juce::ValueTree& tree) { return tree.hasProperty ("hit"); });

    // Pre-order: root, then all of a's subtree (a0, a10), then b.
    EXPECT_EQ (typesOf (matches), (std::vector<juce::String> { "root", "a0", "a10", "b" }));
}

TEST (ValueTreeSearch, NestedChildrenAreFoundByIndexAndAnIndexOutOfRangeGivesAnInvalidTree)
{
    const auto tree = makeTree();

    // An empty path gives the tree itself.
    EXPECT_EQ (trelvane::getNestedChild (tree, {}), tree);
    // Index 0 gives a, its child 1 gives a1, and its child 0 gives a10.
    EXPECT_EQ (trelvane::getNestedChild (tree, { 0, 1, 0 }).getType().toString(), "a10");
    EXPECT_EQ (trelvane::getNestedChild (tree, { 1 }).getType().toString(), "b");

    EXPECT_FALSE (trelvane::getNestedChild (tree, { 2 }).isValid());
    // A negative index is refused like one past the end.
    EXPECT_FALSE (trelvane::getNestedChild (tree, { -1 }).isValid());
    // A bad index in the middle stops the walk; the indices after it are not followed.
    EXPECT_FALSE (trelvane::getNestedChild (tree, { 0, 5, 0 }).isValid());
    // b has no children, so any index below it fails.
    EXPECT_FALSE (trelvane::getNestedChild (tree, { 1, 0 }).isValid());
}

} // namespace
