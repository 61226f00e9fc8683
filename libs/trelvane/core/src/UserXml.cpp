// The user's XML text, checked by a walk the framework's XML parser would take before that parser
// reads it: the walk refuses what would run the parser out of stack, loop it for ever, expand
// entities without limit or trip its assertions.

#include "trelvane/UserXml.h"

#include <cstring>

namespace trelvane
{

namespace
{

    // The framework's XML parser, walked without building anything and without recursion: the same
    // characters are read the same way, so the depth counted here is the depth it would reach.
    class XmlParserWalk
    {
    public:
        using Position = juce::String::CharPointerType;

        XmlParserWalk (const juce::String& text, int maximum)
            : input (text.getCharPointer()), maximumDepth (maximum)
        {
        }

        juce::Result run()
        {
            skipNextWhiteSpace();
            if (outOfData)
                return juce::Result::ok();

            // Only the root element is read; what follows it is never parsed.
            if (*input == '<')
                readElement();

            if (tooDeep)
                return juce::Result::fail ("it is nested deeper than " + juce::String (maximumDepth) + " levels");
            if (instructionInside)
                return juce::Result::fail ("it holds a processing instruction inside an element");
            if (badName)
                return juce::Result::fail ("it holds a name that is not an XML name");
            if (badReference)
                return juce::Result::fail ("it holds an '&' that is not a character reference of ours");
            return juce::Result::ok();
        }

    private:
        static bool isIdentifierChar (juce::juce_wchar c)
        {
            if (c < 128)
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                       || c == '-' || c == ':' || c == '.';
            if (c < 160)
                return false;
            return juce::CharacterFunctions::isLetterOrDigit (c);
        }

        void checkName (Position start, Position end)
        {
            if (! juce::XmlElement::isValidXmlName (juce::String (start, end)))
                badName = true;
        }

        Position endOfToken (Position p) const
        {
            while (isIdentifierChar (*p))
                ++p;
            return p;
        }

        juce::juce_wchar readNextChar()
        {
            const auto c = input.getAndAdvance();
            if (c == 0)
            {
                outOfData = true;
                --input;
            }
            return c;
        }

        void skipNextWhiteSpace()
        {
            for (;;)
            {
                input.incrementToEndOfWhitespace();
                if (input.isEmpty())
                {
                    outOfData = true;
                    return;
                }
                if (*input == '<' && input[1] == '!' && input[2] == '-' && input[3] == '-')
                {
                    input += 4;
                    const auto close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                    if (close < 0)
                    {
                        outOfData = true;
                        return;
                    }
                    input += close + 3;
                    continue;
                }
                if (*input == '<' && input[1] == '?')
                {
                    // Followed by text inside an element, the parser steps back before it and over it
                    // again for ever.
                    if (depth > 0)
                        instructionInside = true;
                    input += 2;
                    const auto close = input.indexOf (juce::CharPointer_ASCII ("?>"));
                    if (close < 0)
                    {
                        outOfData = true;
                        return;
                    }
                    input += close + 2;
                    continue;
                }
                return;
            }
        }

        /** At an '&': steps over a reference the parser reads plainly (the five named ones, a decimal or
            hexadecimal character of Unicode), else stops the walk. The parser reads anything else in ways
            that can eat the next '<', parse an entity's name as elements, or read past the text's end;
            our files never hold any. */
        bool skipReference()
        {
            auto p = input + 1;
            for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            {
                const auto length = static_cast<int> (std::strlen (name));
                if (p.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), length) == 0)
                {
                    input = p + length;
                    return true;
                }
            }

            if (*p == '#')
            {
                ++p;
                const bool hexadecimal = *p == 'x' || *p == 'X';
                if (hexadecimal)
                    ++p;
                juce::int64 code = 0;
                int digits = 0;
                for (; digits <= 12; ++p, ++digits)
                {
                    const auto value = hexadecimal ? juce::CharacterFunctions::getHexDigitValue (*p)
                                                   : (*p >= '0' && *p <= '9' ? static_cast<int> (*p - '0') : -1);
                    if (value < 0)
                        break;
                    code = code * (hexadecimal ? 16 : 10) + value;
                }
                if (*p == ';' && digits >= 1 && digits <= (hexadecimal ? 8 : 12) && code > 0 && code <= 0x10ffff
                    && ! (code >= 0xd800 && code <= 0xdfff))
                {
                    input = p + 1;
                    return true;
                }
            }

            badReference = true;
            outOfData = true;
            return false;
        }

        void skipQuotedString()
        {
            const auto quote = readNextChar();
            while (! outOfData)
            {
                if (*input == '&')
                {
                    skipReference();
                    continue;
                }
                const auto c = readNextChar();
                if (c == quote)
                    return;
            }
        }

        /** At a '<' that opens an element. Returns false where the parser gives no element back, which
            ends the list of children it was reading. Children are walked in the loop of readElement's
            caller through the depth counter, not by recursion. */
        enum class Opened
        {
            none,
            leaf,
            withChildren
        };

        Opened openElement()
        {
            ++input;
            auto end = endOfToken (input);
            if (end == input)
            {
                skipNextWhiteSpace();
                end = endOfToken (input);
                if (end == input)
                    return Opened::none;
            }
            // The parser builds an element of any such name, and its framework asserts on a bad one.
            checkName (input, end);
            input = end;

            for (;;)
            {
                skipNextWhiteSpace();
                const auto c = *input;

                if (c == '/' && input[1] == '>')
                {
                    input += 2;
                    return Opened::leaf;
                }
                if (c == '>')
                {
                    ++input;
                    return Opened::withChildren;
                }
                if (isIdentifierChar (c))
                {
                    const auto nameEnd = endOfToken (input);
                    if (nameEnd != input)
                    {
                        const auto nameStart = input;
                        input = nameEnd;
                        skipNextWhiteSpace();
                        if (readNextChar() == '=')
                        {
                            skipNextWhiteSpace();
                            if (*input == '"' || *input == '\'')
                            {
                                checkName (nameStart, nameEnd);
                                skipQuotedString();
                                continue;
                            }
                        }
                    }
                }
                return Opened::leaf;
            }
        }

        void readElement()
        {
            depth = 1;
            if (openElement() != Opened::withChildren)
                return;

            while (depth > 0)
            {
                if (depth > maximumDepth)
                {
                    tooDeep = true;
                    return;
                }
                if (! readChildrenUntilNextElement())
                {
                    --depth;
                    continue;
                }
                const auto opened = openElement();
                if (opened == Opened::withChildren)
                    ++depth;
                else if (opened == Opened::none)
                    --depth;
            }
        }

        /** Reads a list of children up to the next child element (true, at its '<') or to the end of the
            list (false). */
        bool readChildrenUntilNextElement()
        {
            for (;;)
            {
                skipNextWhiteSpace();
                if (outOfData)
                    return false;

                if (*input == '<')
                {
                    if (input[1] == '/')
                    {
                        const auto close = input.indexOf (static_cast<juce::juce_wchar> ('>'));
                        if (close >= 0)
                            input += close + 1;
                        return false;
                    }
                    if (input[1] == '!' && juce::CharacterFunctions::compareUpTo (input + 2, juce::CharPointer_ASCII ("[CDATA["), 7) == 0)
                    {
                        input += 9;
                        const auto close = input.indexOf (juce::CharPointer_ASCII ("]]>"));
                        if (close < 0)
                        {
                            outOfData = true;
                            return false;
                        }
                        input += close + 3;
                        continue;
                    }
                    return true;
                }

                // Text up to the next '<' that is not a comment.
                for (;;)
                {
                    const auto c = *input;
                    if (c == 0)
                    {
                        outOfData = true;
                        return false;
                    }
                    if (c == '<')
                    {
                        if (input[1] == '!' && input[2] == '-' && input[3] == '-')
                        {
                            input += 4;
                            const auto close = input.indexOf (juce::CharPointer_ASCII ("-->"));
                            if (close < 0)
                            {
                                outOfData = true;
                                return false;
                            }
                            input += close + 3;
                            continue;
                        }
                        break;
                    }
                    if (c == '&')
                    {
                        if (! skipReference())
                            return false;
                        continue;
                    }
                    ++input;
                }
            }
        }

        Position input;
        const int maximumDepth;
        bool outOfData = false;
        bool tooDeep = false;
        bool instructionInside = false;
        bool badName = false;
        bool badReference = false;
        // Lists of children being read, as the parser's recursion would stand; 1 within the root's tag.
        int depth = 0;
    };

} // namespace

juce::Result checkXmlSafeToParse (const juce::String& text, int maximumDepth)
{
    // Our files never declare a document type; the parser would expand its entities without limit.
    if (text.containsIgnoreCase ("<!DOCTYPE"))
        return juce::Result::fail ("it declares a document type");
    return XmlParserWalk (text, maximumDepth).run();
}

std::unique_ptr<juce::XmlElement> parseUserXml (const juce::String& text, juce::String& reasonIfRefused)
{
    if (text.trim().isEmpty())
    {
        reasonIfRefused = "it is empty";
        return nullptr;
    }
    if (const auto check = checkXmlSafeToParse (text); check.failed())
    {
        reasonIfRefused = check.getErrorMessage();
        return nullptr;
    }

    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();
    if (element == nullptr)
    {
        const auto error = document.getLastParseError();
        reasonIfRefused = "it is not readable XML" + (error.isEmpty() ? juce::String() : " (" + error + ")");
        return nullptr;
    }
    reasonIfRefused.clear();
    return element;
}

} // namespace trelvane
