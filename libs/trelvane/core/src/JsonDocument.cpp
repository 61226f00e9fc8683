#include "trelvane/JsonDocument.h"

namespace trelvane
{

namespace
{

    /** The framework's place of an error: line and column from 1, counted in characters, where a new line
        starts the next line at column 1. */
    juce::String describeLocation (const juce::String& text, const char* location)
    {
        int line = 1;
        int column = 1;
        for (auto character = text.getCharPointer(); character.getAddress() < location && ! character.isEmpty();)
        {
            ++column;
            if (character.getAndAdvance() == '\n')
            {
                column = 1;
                ++line;
            }
        }
        return juce::String (line) + ":" + juce::String (column);
    }

    bool isPrintableAscii (char c)
    {
        return c > ' ' && c < 127;
    }

    /** One pass over the text in the parser's own terms: brackets inside quoted strings (either quote,
        backslash escaping the next character) do not count, and nothing after the first complete array or
        object is read, because the parser stops there too. Every character that matters is ASCII, which
        never occurs inside a UTF-8 sequence, so bytes are enough. */
    juce::Result checkNestingDepth (const juce::String& text)
    {
        const char* position = text.toRawUTF8();

        while (*position != 0 && ! isPrintableAscii (*position))
            ++position;

        // Anything but an array or object is refused by the parser at once.
        if (*position != '[' && *position != '{' && isPrintableAscii (*position))
            return juce::Result::ok();

        int depth = 0;
        char quote = 0;
        for (; *position != 0; ++position)
        {
            const char c = *position;
            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (position[1] == 0)
                        break;
                    ++position;
                }
                else if (c == quote)
                {
                    quote = 0;
                }
                continue;
            }

            if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > JsonDocument::maximumNestingDepth)
                    return juce::Result::fail (describeLocation (text, position) + ": error: Nesting too deep");
            }
            else if ((c == ']' || c == '}') && --depth <= 0)
            {
                break;
            }
        }
        return juce::Result::ok();
    }

} // namespace

JsonDocument::JsonDocument()
    : parseResult (juce::Result::fail ("No document parsed"))
{
}

JsonDocument::JsonDocument (const juce::String& text)
    : JsonDocument()
{
    parse (text);
}

JsonDocument::JsonDocument (const juce::CharPointer_UTF8& text)
    : JsonDocument()
{
    parse (text);
}

JsonDocument::JsonDocument (const juce::File& file)
    : JsonDocument()
{
    parse (file);
}

JsonDocument::JsonDocument (const juce::MemoryBlock& utf8Text)
    : JsonDocument()
{
    parse (utf8Text);
}

JsonDocument::JsonDocument (const juce::var& value)
    : JsonDocument()
{
    parse (value.toString());
}

JsonDocument::JsonDocument (const JsonElement& element)
    : root (element)
    , parseResult (juce::Result::ok())
{
}

juce::Result JsonDocument::parse (const juce::String& text)
{
    juce::var parsed;
    parseResult = checkNestingDepth (text);
    if (parseResult.wasOk())
        parseResult = juce::JSON::parse (text, parsed);

    if (parseResult.wasOk())
        root = JsonElement (parsed);

    return parseResult;
}

juce::Result JsonDocument::parse (const juce::CharPointer_UTF8& text)
{
    return parse (juce::String (text));
}

juce::Result JsonDocument::parse (const juce::File& file)
{
    return parse (file.loadFileAsString());
}

juce::Result JsonDocument::parse (const juce::MemoryBlock& utf8Text)
{
    return parse (utf8Text.toString());
}

void JsonDocument::setDocumentElement (const JsonElement& element)
{
    root = element;
}

void JsonDocument::setDocumentElement (const juce::var& value)
{
    root = JsonElement (value);
}

juce::String JsonDocument::toString (bool allOnOneLine) const
{
    return juce::JSON::toString (root.getElement(), allOnOneLine, 15);
}

juce::MemoryBlock JsonDocument::toMemoryBlock() const
{
    const auto text = toString (false);
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

juce::Result JsonDocument::write (const juce::File& file) const
{
    // The framework treats writing into a missing folder as a programming error; here it is an
    // ordinary failure.
    if (file.getParentDirectory().isDirectory() && file.replaceWithText (toString (false), false, false, "\r\n"))
        return juce::Result::ok();

    return juce::Result::fail ("Failed to write Json to disk at path " + file.getFullPathName());
}

juce::Result JsonDocument::convertMemoryBlockToJson (const juce::MemoryBlock& block, JsonDocument& document,
                                                     const juce::String& whatWasDownloaded)
{
    if (block.isEmpty())
    {
        juce::Logger::writeToLog ("ERROR: " + whatWasDownloaded + " download data is zero length");
        return juce::Result::fail ("Download data is zero length");
    }

    const auto text = block.toString();
    if (text.startsWith ("Unauth"))
    {
        juce::Logger::writeToLog ("ERROR: " + whatWasDownloaded + " download data is unathorized");
        return juce::Result::fail ("Download data is unauthorized");
    }

    const auto result = document.parse (text);
    if (result.wasOk())
        return result;

    juce::Logger::writeToLog ("ERROR: " + whatWasDownloaded + " document is invalid Json");
    juce::Logger::writeToLog (result.getErrorMessage());
    return juce::Result::fail ("Document is invalid Json ~> " + result.getErrorMessage());
}

} // namespace trelvane
