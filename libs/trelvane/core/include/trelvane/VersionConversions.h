#pragma once

#include <utils/Version.h>

#include <juce_data_structures/juce_data_structures.h>

namespace trelvane
{

/** The tree "Version" with the integer properties "major", "minor", "patch" and "build". */
juce::ValueTree toValueTree (const utils::Version& version);

/** Reads a T from its tree form; see the specialisations. */
template <typename T>
T fromValueTree (const juce::ValueTree& tree);

/** Reads a T from its text form; see the specialisations. */
template <typename T>
T fromString (const juce::String& text);

/** The four integer properties; a missing one reads 0. */
template <>
utils::Version fromValueTree<utils::Version> (const juce::ValueTree& tree);

/** Dot-separated integers, read like juce::String::getIntValue; missing parts read 0, parts after
    the fourth are ignored: "1.6" is 1.6.0.0. */
template <>
utils::Version fromString<utils::Version> (const juce::String& text);

} // namespace trelvane
