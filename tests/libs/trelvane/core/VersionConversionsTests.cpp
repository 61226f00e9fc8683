/*
 * Checks VersionConversions for utils::Version. fromString reads up to four dot-separated parts,
 * and missing or non-numeric parts read as zero. toValueTree stores the four parts as int
 * properties of a "Version" tree. fromValueTree reads them back, with any absent property read as
 * zero.
 */
#include <trelvane/VersionConversions.h>

#include <gtest/gtest.h>

namespace
{

struct VersionText
{
    const char* text;
    // Expected parts in order: major, minor, patch, build.
    utils::Version version;
};

class VersionFromString : public ::testing::TestWithParam<VersionText>
{
};

TEST_P (VersionFromString, ReadsUpToFourPartsAndMissingPartsAsZero)
{
    EXPECT_EQ (trelvane::fromString<utils::Version> (GetParam().text), GetParam().version);
}

// A fifth part is ignored. A non-numeric part reads as zero but keeps its place, so "3.x.9" gives
// 3, 0, 9, 0, and an empty string gives all zeros.
INSTANTIATE_TEST_SUITE_P (VersionConversions, VersionFromString,
                          ::testing::Values (VersionText { "1.6", { 1, 6, 0, 0 } },
                                             VersionText { "1.6.0.7", { 1, 6, 0, 7 } },
                                             VersionText { "2", { 2, 0, 0, 0 } }, VersionText { "", { 0, 0, 0, 0 } },
                                             VersionText { "1.2.3.4.5", { 1, 2, 3, 4 } },
                                             VersionText { "3.x.9", { 3, 0, 9, 0 } }));

TEST (VersionConversions, TheTreeFormRoundTripsAndMissingPropertiesReadZero)
{
    const utils::Version version { 1, 22, 333, 4444 };
    const auto tree = trelvane::toValueTree (version);

    EXPECT_EQ (tree.getType().toString(), "Version");
    EXPECT_EQ (static_cast<int> (tree["major"]), 1);
    EXPECT_EQ (static_cast<int> (tree["minor"]), 22);
    EXPECT_EQ (static_cast<int> (tree["patch"]), 333);
    EXPECT_EQ (static_cast<int> (tree["build"]), 4444);
    // Stored as int, not double or string.
    EXPECT_TRUE (tree["build"].isInt());
    EXPECT_EQ (trelvane::fromValueTree<utils::Version> (tree), version);

    const juce::ValueTree partial ("Version", { { "minor", 5 } });
    // Only minor is present; the other three parts read as zero.
    EXPECT_EQ (trelvane::fromValueTree<utils::Version> (partial), (utils::Version { 0, 5, 0, 0 }));
}

} // namespace
