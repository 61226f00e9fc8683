/*
 * Checks ValueTreeProperty, which binds one named property of one ValueTree to a typed value. It
 * calls onChange only when that property changes on that tree. set writes and notifies, get reads
 * with a default when the property is absent, and the callback may be reassigned from inside
 * itself.
 */
#include <trelvane/ValueTreeProperty.h>

#include <gtest/gtest.h>

namespace
{

const juce::Identifier gain { "gain" };
const juce::Identifier other { "other" };

TEST (ValueTreeProperty, CallsBackOnlyForItsOwnPropertyOfItsOwnTree)
{
    juce::ValueTree parent { "Parent" };
    juce::ValueTree child { "Child" };
    parent.appendChild (child, nullptr);

    // Bound to the parent only; the child is there to show that changes to it are ignored.
    trelvane::ValueTreeProperty<utils::Level> property (parent, gain);
    int calls = 0;
    property.onChange = [&calls] { ++calls; };

    // The parent's listeners also hear its children's changes.
    child.setProperty (gain, 0.5, nullptr);
    // A different property on the same tree does not count either.
    parent.setProperty (other, 0.5, nullptr);
    EXPECT_EQ (calls, 0);

    property.set (utils::Level (0.25f));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (property.get(), utils::Level (0.25f));
    // A Level is stored in the tree as a double.
    EXPECT_TRUE (parent[gain].isDouble());

    parent.removeProperty (gain, nullptr);
    // Removing the property counts as a change.
    EXPECT_EQ (calls, 2);
    EXPECT_FALSE (property.isPresent());
    // An absent property reads as Level (1.0f).
    EXPECT_EQ (property.get(), utils::Level (1.0f));
}

TEST (ValueTreeProperty, ACallbackMayReplaceItself)
{
    juce::ValueTree tree { "Tree" };
    trelvane::ValueTreeProperty<int> property (tree, gain);
    int firstCalls = 0;
    int secondCalls = 0;
    property.onChange = [&]
    {
        ++firstCalls;
        // The running callback replaces itself. The first stays counted once, and the replacement
        // takes the next change.
        property.onChange = [&secondCalls] { ++secondCalls; };
    };

    property.set (1);
    property.set (2);
    EXPECT_EQ (firstCalls, 1);
    EXPECT_EQ (secondCalls, 1);
    EXPECT_EQ (property.get(), 2);
}

} // namespace
