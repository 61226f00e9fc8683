#pragma once

// The user's XML text: checked the way the framework's XML parser would walk it, then parsed.

#include <juce_core/juce_core.h>

#include <memory>

namespace trelvane
{

/** Far deeper than any XML file of ours, far shallower than what runs a thread out of stack. */
inline constexpr int maximumXmlNestingDepth = 256;

/** Fails when the framework's XML parser would recurse deeper than maximumDepth on this text, when the
    text declares a document type (whose entities that parser expands without limit), when it holds
    a processing instruction inside an element (on which that parser can loop for ever), a name that is
    no XML name (on which its framework asserts) or an '&' that is no plain character reference (which
    it can read past the text's end). Walks the text as that parser does, without recursion. */
juce::Result checkXmlSafeToParse (const juce::String& text, int maximumDepth = maximumXmlNestingDepth);

/** The check above, then the framework's parser. Null when either refuses; reasonIfRefused says why. */
std::unique_ptr<juce::XmlElement> parseUserXml (const juce::String& text, juce::String& reasonIfRefused);

} // namespace trelvane
