/*
 * Tests shallowCopy, which makes the destination's top-level properties equal to the source's and
 * merges children by type. A destination child whose type the source also has is kept as the same
 * object and has its own properties made equal. Destination children the source lacks, and their
 * nested children, stay where they are. Source children with no match are appended. An invalid
 * source clears only the top-level properties, and an invalid destination makes it throw
 * std::invalid_argument.
 */
#include <trelvane/analytics/Model.h>

#include <gtest/gtest.h>

namespace
{

using trelvane::analytics::shallowCopy;

const juce::Identifier kept { "kept" };
const juce::Identifier dropped { "dropped" };
const juce::Identifier added { "added" };

TEST (ShallowCopy, MergesChildrenByTypeAndMakesPropertiesEqual)
{
    // The destination holds both properties and a nested "Deep" child, so the test can tell
    // dropped properties from children that are kept.
    juce::ValueTree destination {
        "Analytics",
        { { dropped, 1 }, { kept, "old" } },
        { juce::ValueTree { "UserPreferences", { { dropped, 2 } }, { juce::ValueTree { "Deep", { { kept, 3 } } } } },
          juce::ValueTree { "Other", { { kept, 4 } } } }
    };
    const auto userPreferences = destination.getChild (0);

    const juce::ValueTree source { "Analytics",
                                   { { kept, "new" } },
                                   { juce::ValueTree { "UserPreferences", { { added, 5 } } },
                                     juce::ValueTree { "Added", { { added, 6 } } } } };

    shallowCopy (source, destination);

    EXPECT_EQ (destination.getNumProperties(), 1);
    EXPECT_EQ (destination[kept], juce::var ("new"));

    ASSERT_EQ (destination.getNumChildren(), 3);
    // ValueTree equality compares the shared object, not the contents, so this proves the child
    // object was kept rather than rebuilt.
    EXPECT_EQ (destination.getChild (0), userPreferences) << "an existing child is merged into, not replaced";
    EXPECT_EQ (userPreferences.getNumProperties(), 1);
    // "dropped" is gone and "added" is present, so the child's properties were made equal rather
    // than added to.
    EXPECT_EQ (userPreferences[added], juce::var (5));
    EXPECT_EQ (userPreferences.getChildWithName ("Deep")[kept], juce::var (3));
    // "Other" has no source counterpart yet keeps index 1, and the unmatched "Added" goes after it
    // at index 2.
    EXPECT_EQ (destination.getChild (1).getType(), juce::Identifier ("Other"));
    EXPECT_EQ (destination.getChild (1)[kept], juce::var (4));
    EXPECT_EQ (destination.getChild (2).getType(), juce::Identifier ("Added"));
    EXPECT_EQ (destination.getChild (2)[added], juce::var (6));
}

TEST (ShallowCopy, AnInvalidSourceRemovesOnlyTheTopPropertiesAndAnInvalidDestinationIsRefused)
{
    juce::ValueTree destination { "Analytics",
                                  { { kept, 1 } },
                                  { juce::ValueTree { "UserPreferences", { { kept, 2 } } } } };

    shallowCopy (juce::ValueTree {}, destination);

    // Only the top-level properties are cleared: the child and its "kept" value of 2 survive.
    EXPECT_EQ (destination.getNumProperties(), 0);
    EXPECT_EQ (destination.getChild (0)[kept], juce::var (2));

    juce::ValueTree invalid;
    EXPECT_THROW (shallowCopy (destination, invalid), std::invalid_argument);
}

} // namespace
