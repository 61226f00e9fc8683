#pragma once

#include "trelvane/JsonElement.h"

#include <juce_core/juce_core.h>

namespace trelvane
{

/** A root JSON element and the result of the last parse. A failed parse keeps the previous root. A
    plain value owned by whoever holds it, used by one thread at a time; its root shares objects with
    the elements handed out. Never throws. */
class JsonDocument
{
public:
    /** Holds void, and a failed result "No document parsed" until something is parsed. */
    JsonDocument();
    explicit JsonDocument (const juce::String& text);
    explicit JsonDocument (const juce::CharPointer_UTF8& text);
    /** A missing file reads as empty text, which parses to void without error; a file that is not a
        regular file or is larger than maximumFileSize fails to parse. */
    explicit JsonDocument (const juce::File& file);
    explicit JsonDocument (const juce::MemoryBlock& utf8Text);
    /** Parses the value's text form. */
    explicit JsonDocument (const juce::var& value);
    /** Takes the element as root and counts as parsed. */
    explicit JsonDocument (const JsonElement& root);

    /** Replaces the root only on success. Besides the framework's own failures, text nested deeper than
        maximumNestingDepth, text ending in a minus sign and a number whose digits the framework's reader
        would overflow on (an integer beyond 64 bits, an exponent beyond an int) fail, and broken UTF-8
        is read as the framework reads it, so that its parser never runs out of stack, reads past the
        text or overflows. */
    juce::Result parse (const juce::String& text);
    juce::Result parse (const juce::CharPointer_UTF8& text);
    juce::Result parse (const juce::File& file);
    juce::Result parse (const juce::MemoryBlock& utf8Text);

    bool parsedCorrectly() const { return parseResult.wasOk(); }
    juce::Result getParseResult() const { return parseResult; }

    JsonElement getDocumentElement() const { return root; }
    /** Leaves the parse result as it is. */
    void setDocumentElement (const JsonElement& element);
    void setDocumentElement (const juce::var& value);

    /** One line with ", " and ": " separators, or indented by two spaces with CR LF line ends. */
    juce::String toString (bool allOnOneLine) const;
    /** The indented text as UTF-8 bytes, without a terminating zero. */
    juce::MemoryBlock toMemoryBlock() const;
    /** Replaces the file whole with the indented text (UTF-8, no byte-order mark, CR LF), through a
        temporary file renamed over it, so that it is never left half written. */
    juce::Result write (const juce::File& file) const;

    /** Checks and parses a downloaded body into document; whatWasDownloaded names it in the log. */
    static juce::Result convertMemoryBlockToJson (const juce::MemoryBlock& block, JsonDocument& document,
                                                  const juce::String& whatWasDownloaded);

    /** Text nested deeper than this in arrays and objects fails to parse: the framework's parser
        recurses once per level and would run out of stack long before the text runs out. */
    static constexpr int maximumNestingDepth = 512;

    /** Far above any document of ours read from a file. */
    static constexpr size_t maximumFileSize = 64 * 1024 * 1024;

private:
    JsonElement root;
    juce::Result parseResult;
};

} // namespace trelvane
