/*
 * Converts a version to and from a value tree of type "Version" that holds four integer
 * properties, and parses a version from dotted text. Reading a tree or a text fills any missing
 * part with 0, so toValueTree followed by fromValueTree gives back the same four numbers.
 */
#include "trelvane/VersionConversions.h"

namespace trelvane
{

namespace
{
    const juce::Identifier versionType ("Version");
    const juce::Identifier majorProperty ("major");
    const juce::Identifier minorProperty ("minor");
    const juce::Identifier patchProperty ("patch");
    const juce::Identifier buildProperty ("build");
} // namespace

juce::ValueTree toValueTree (const utils::Version& version)
{
    // The null undo manager means none of these writes is recorded for undo.
    juce::ValueTree tree (versionType);
    tree.setProperty (majorProperty, version.major, nullptr);
    tree.setProperty (minorProperty, version.minor, nullptr);
    tree.setProperty (patchProperty, version.patch, nullptr);
    tree.setProperty (buildProperty, version.build, nullptr);
    return tree;
}

template <>
utils::Version fromValueTree<utils::Version> (const juce::ValueTree& tree)
{
    // The tree's type is not checked, so a tree of any type that lacks these properties reads as
    // 0.0.0.0.
    return utils::Version { static_cast<int> (tree.getProperty (majorProperty, 0)),
                            static_cast<int> (tree.getProperty (minorProperty, 0)),
                            static_cast<int> (tree.getProperty (patchProperty, 0)),
                            static_cast<int> (tree.getProperty (buildProperty, 0)) };
}

template <>
utils::Version fromString<utils::Version> (const juce::String& text)
{
    // A part past the end reads as an empty text, which is 0.
    const auto parts = juce::StringArray::fromTokens (text, ".", "");
    // A part that is not a number also reads as 0, so "1.2.x" gives 1, 2, 0, 0.
    const auto part = [&parts] (int index) { return parts[index].getIntValue(); };

    return utils::Version { part (0), part (1), part (2), part (3) };
}

} // namespace trelvane
