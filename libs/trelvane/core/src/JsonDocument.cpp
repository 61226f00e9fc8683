#include "trelvane/JsonDocument.h"

#include "trelvane/SafeFile.h"

#include <cstdint>
#include <cstring>

namespace trelvane
{

namespace
{

    using Position = juce::String::CharPointerType;

    /** Where the framework's parser would place an error: line and column from 1, counted in characters,
        a new line starting the next line at column 1. */
    juce::String describeLocation (Position start, Position location)
    {
        int line = 1;
        int column = 1;
        for (auto character = start; character < location && ! character.isEmpty(); ++character)
        {
            ++column;
            if (*character == '\n')
            {
                column = 1;
                ++line;
            }
        }
        return juce::String (line) + ":" + juce::String (column);
    }

    /** Bytes as UTF-8 text, kept as they are: the framework's own conversions check in debug builds that
        they are well formed, and downloaded bytes are anybody's. */
    juce::String textOf (const void* bytes, size_t size)
    {
        const auto* first = static_cast<const char*> (bytes);
        return { juce::CharPointer_UTF8 (first), juce::CharPointer_UTF8 (first + size) };
    }

    /** The parser steps over white space by the length that each lead byte announces, without looking at
        the bytes it skips, so broken UTF-8 could carry it past the end of the text (the framework's own
        conversions go wrong on such text too). Read character by character as the parser reads them and
        written again, every sequence is whole; the parser would stop at a character read as zero. */
    juce::String withWholeSequences (const juce::String& text)
    {
        const auto* bytes = text.toRawUTF8();
        if (juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (std::strlen (bytes))))
            return text;

        juce::MemoryOutputStream whole;
        for (auto position = text.getCharPointer();;)
        {
            const auto c = position.getAndAdvance();
            if (c == 0)
                break;
            whole.appendUTF8Char (c > 0x10ffff ? 0xfffd : c);
        }
        return textOf (whole.getData(), whole.getDataSize());
    }

    /** Where the framework's double reader, started at text, stops; false when the exponent it gathers in
        an int would overflow. Mirrors that reader step by step, resets to the start included. */
    bool readsAsDouble (Position& text)
    {
        constexpr int maxSignificantDigits = 18; // as the framework's reader keeps them
        const auto start = text.findEndOfWhitespace();
        text = start;

        auto c = *text;
        if (c == '-' || c == '+')
            c = *++text;

        // Not a number but "nan" or "inf", with no exponent; the third character is read only after the
        // second matched, which keeps the reading inside the text.
        const auto either = [] (juce::juce_wchar character, char lower)
        {
            return character == static_cast<juce::juce_wchar> (lower) ||
                   character == static_cast<juce::juce_wchar> (lower - 'a' + 'A');
        };
        if (either (c, 'n') || either (c, 'i'))
        {
            const auto isNan = either (c, 'n');
            if (either (text[1], isNan ? 'a' : 'n') && either (text[2], isNan ? 'n' : 'f'))
                text += 3;
            else
                text = start;
            return true;
        }

        int significantDigits = 0;
        int extraExponent = 0;
        bool pointFound = false;
        bool leadingZeros = false;
        for (;;)
        {
            if (text.isDigit())
            {
                const auto digit = static_cast<int> (text.getAndAdvance()) - '0';
                if (significantDigits >= maxSignificantDigits)
                {
                    if (! pointFound)
                        ++extraExponent;
                }
                else if (! pointFound && significantDigits == 0 && digit == 0)
                {
                    leadingZeros = true;
                }
                else
                {
                    ++significantDigits;
                }
            }
            else if (! pointFound && *text == '.')
            {
                ++text;
                pointFound = true;
            }
            else
            {
                break;
            }
        }

        if (! leadingZeros && significantDigits == 0)
        {
            text = start;
            return true;
        }

        if (*text != 'e' && *text != 'E')
            return true;

        const auto startOfExponent = text;
        if (*++text == '-' || *text == '+')
            ++text;

        const auto startOfDigits = text;
        int exponent = 0;
        while (text.isDigit())
        {
            const auto digit = static_cast<int> (text.getAndAdvance()) - '0';
            if ((digit != 0 || exponent != 0) && (__builtin_mul_overflow (exponent, 10, &exponent) ||
                                                  __builtin_add_overflow (exponent, digit, &exponent)))
                return false;
        }

        if (text == startOfDigits)
            text = startOfExponent;

        return ! __builtin_add_overflow (extraExponent, exponent, &exponent);
    }

    /** Reads a number from where the framework's parser starts one (its first digit, or whatever follows a
        minus sign) and leaves position where the parser goes on; false when the 64-bit integer that parser
        gathers the digits in, or the double reader's exponent, would overflow. */
    bool fitsTheNumberReader (Position& position)
    {
        const auto start = position;
        std::int64_t value = static_cast<std::int64_t> (position.getAndAdvance()) - '0';

        for (;;)
        {
            const auto beforeCharacter = position;
            const auto c = position.getAndAdvance();
            const auto digit = static_cast<int> (c) - '0';

            if (digit >= 0 && digit < 10)
            {
                if (__builtin_mul_overflow (value, 10, &value) || __builtin_add_overflow (value, digit, &value))
                    return false;
                continue;
            }

            if (c == 'e' || c == 'E' || c == '.')
            {
                position = start;
                return readsAsDouble (position);
            }

            position = beforeCharacter;
            return true;
        }
    }

    /** One pass over the text that reads its characters exactly as the framework's parser does, so that
        both agree on what is inside a string: brackets there do not count, a quote of either kind opens
        one, a backslash escapes the next character, and the character after a minus sign (and white
        space) is taken as a digit whatever it is. Numbers are read as that parser reads them, to find
        those it would overflow on; a valid number that large is no value of ours. Nothing after the
        first complete array or object is read, because the parser stops there too. Wherever the two
        could still part, the parser has already failed. */
    juce::Result checkBeforeParsing (const juce::String& text)
    {
        const auto start = text.getCharPointer();
        auto position = start.findEndOfWhitespace();

        // Anything but an array or object is refused by the parser at once.
        if (*position != '[' && *position != '{')
            return juce::Result::ok();

        const auto numberOutOfRange = [&] (Position where)
        { return juce::Result::fail (describeLocation (start, where) + ": error: Number out of range"); };

        int depth = 0;
        juce::juce_wchar quote = 0;
        for (;;)
        {
            const auto here = position;
            const auto c = *position;
            if (c == 0)
                break;

            if (quote == 0 && c >= '0' && c <= '9')
            {
                if (! fitsTheNumberReader (position))
                    return numberOutOfRange (here);
                continue;
            }

            ++position;

            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (position.getAndAdvance() == 0)
                        break;
                }
                else if (c == quote)
                {
                    quote = 0;
                }
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '-')
            {
                // Taking the end of the text for a digit, the parser would go on reading behind it.
                position = position.findEndOfWhitespace();
                if (*position == 0)
                    return juce::Result::fail (describeLocation (start, here) + ": error: Unexpected EOF in number");
                if (! fitsTheNumberReader (position))
                    return numberOutOfRange (here);
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > JsonDocument::maximumNestingDepth)
                    return juce::Result::fail (describeLocation (start, here) + ": error: Nesting too deep");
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
    const auto wholeText = withWholeSequences (text);
    juce::var parsed;
    parseResult = checkBeforeParsing (wholeText);
    if (parseResult.wasOk())
        parseResult = juce::JSON::parse (wholeText, parsed);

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
    const auto contents = readUserFile (file, maximumFileSize);
    if (contents.wasRefused())
    {
        parseResult = juce::Result::fail ("The file " + file.getFullPathName() + " was not read: " + contents.reason);
        return parseResult;
    }

    // A missing file reads as empty text.
    return parse (textFromUserBytes (contents.bytes));
}

juce::Result JsonDocument::parse (const juce::MemoryBlock& utf8Text)
{
    return parse (textOf (utf8Text.getData(), utf8Text.getSize()));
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
    // Whole or not at all; the cause goes to the log, the caller gets the usual message.
    const auto written = writeFileAtomically (file, toString (false));
    if (written.wasOk())
        return juce::Result::ok();

    juce::Logger::writeToLog ("ERROR: " + written.getErrorMessage());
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

    const auto text = textOf (block.getData(), block.getSize());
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
