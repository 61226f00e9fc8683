#include "trelvane/analytics/EventsFile.h"

#include "trelvane/analytics/CountlyEvent.h"

#include <trelvane/JsonDocument.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::analytics
{

namespace
{
    juce::var entryToJson (const AnalyticsEntry& entry)
    {
        trelvane::JsonElement json;
        json.setStringAttribute ("name", entry.name);
        json.setIntAttribute ("eventType", entry.eventType);
        json.setInt64Attribute ("timestamp", static_cast<long long> (entry.timestamp));
        json.setAttribute ("parameters", stringPairArrayToJson (entry.parameters));
        json.setStringAttribute ("userID", entry.userID);
        json.setAttribute ("userProperties", stringPairArrayToJson (entry.userProperties));
        return json.getElement();
    }

    /** What one character takes in the file: the framework's writer escapes everything but printable
        ASCII, and characters above U+FFFF as two UTF-16 escapes. */
    std::size_t writtenSize (juce::juce_wchar c)
    {
        switch (c)
        {
        case '"':
        case '\\':
        case '\a':
        case '\b':
        case '\f':
        case '\t':
        case '\r':
        case '\n':
            return 2;
        default:
            break;
        }

        if (c >= 32 && c < 127)
            return 1;

        return c >= 0x10000 ? 12 : 6;
    }

    std::size_t writtenSize (const juce::String& text)
    {
        std::size_t size = 0;

        for (auto position = text.getCharPointer(); ! position.isEmpty();)
            size += writtenSize (position.getAndAdvance());

        return size;
    }

    std::size_t getPairsWeight (const juce::StringPairArray& pairs)
    {
        std::size_t weight = 0;

        for (int i = 0; i < pairs.size(); ++i)
            weight += entryPairWeight + writtenSize (pairs.getAllKeys()[i]) + writtenSize (pairs.getAllValues()[i]);

        return weight;
    }

    const AnalyticsEntry& entryOf (const AnalyticsEntry& entry) { return entry; }
    const AnalyticsEntry& entryOf (const std::shared_ptr<const AnalyticsEntry>& entry) { return *entry; }

    template <typename Entries>
    juce::Result writeEntries (const Entries& entries, const juce::File& file)
    {
        juce::Array<juce::var> events;
        events.ensureStorageAllocated (static_cast<int> (entries.size()));

        for (const auto& entry : entries)
            events.add (entryToJson (entryOf (entry)));

        trelvane::JsonElement root;
        root.setAttribute ("events", std::move (events));
        return trelvane::JsonDocument (root).write (file);
    }

    //==========================================================================
    // Reading: a streaming reader of the text the framework's writer produces, which accepts what the
    // framework's parser accepts (trailing commas, single-quoted values, "\a", text after the root)
    // and fails where it fails, with its messages and locations, so that a file reads as it always
    // did. It holds one block of the file and one entry at a time.

    /** Bytes from a file or from memory, read in order, with a jump back for the second pass. */
    class ByteSource
    {
    public:
        virtual ~ByteSource() = default;
        /** Up to size bytes; 0 at the end, negative on a failure. */
        virtual long read (char* buffer, std::size_t size) = 0;
        virtual bool seek (std::uint64_t position) = 0;
    };

    class MemorySource final : public ByteSource
    {
    public:
        MemorySource (const void* dataToUse, std::size_t sizeToUse)
            : data (static_cast<const char*> (dataToUse))
            , size (sizeToUse)
        {
        }

        long read (char* buffer, std::size_t wanted) override
        {
            const auto count = std::min (wanted, size - position);
            if (count > 0)
                std::memcpy (buffer, data + position, count);
            position += count;
            return static_cast<long> (count);
        }

        bool seek (std::uint64_t target) override
        {
            if (target > size)
                return false;
            position = static_cast<std::size_t> (target);
            return true;
        }

    private:
        const char* data;
        std::size_t size;
        std::size_t position = 0;
    };

    class DescriptorSource final : public ByteSource
    {
    public:
        explicit DescriptorSource (int descriptorToUse)
            : descriptor (descriptorToUse)
        {
        }

        ~DescriptorSource() override { ::close (descriptor); }

        long read (char* buffer, std::size_t wanted) override
        {
            for (;;)
            {
                const auto got = ::read (descriptor, buffer, wanted);
                if (got >= 0 || errno != EINTR)
                    return static_cast<long> (got);
            }
        }

        bool seek (std::uint64_t target) override
        {
            return ::lseek (descriptor, static_cast<off_t> (target), SEEK_SET) == static_cast<off_t> (target);
        }

    private:
        int descriptor;
    };

    /** A parse that cannot go on: the framework parser's message, and where it would place it. */
    struct ParseFailure
    {
        const char* message;
        std::uint64_t offset;
    };

    struct ReadFailure
    {
        juce::String reason;
    };

    struct Abandoned
    {
    };

    /** Where a text goes while it is read: only its weight, or its UTF-8 bytes too. */
    struct TextSink
    {
        std::string* text = nullptr;
        std::size_t weight = 0;
        /** Keys are compared, not kept: only this many bytes are held for it. */
        std::size_t keepAtMost = std::numeric_limits<std::size_t>::max();
        bool cutShort = false;

        /** Printable ASCII other than the quote and the backslash: one byte each, as written. */
        void addPlain (const char* bytes, std::size_t count)
        {
            weight += count;

            if (text == nullptr)
                return;

            if (text->size() + count > keepAtMost)
                cutShort = true;
            else
                text->append (bytes, count);
        }

        void add (juce::juce_wchar c)
        {
            weight += writtenSize (c);

            if (text == nullptr)
                return;

            char bytes[4];
            const auto count = juce::CharPointer_UTF8 (bytes).getBytesRequiredFor (c);
            juce::CharPointer_UTF8 (bytes).write (c);

            if (text->size() + count > keepAtMost)
                cutShort = true;
            else
                text->append (bytes, count);
        }
    };

    /** One element of "events" as the reader takes it. */
    struct ElementRead
    {
        bool ours = true;
        std::int64_t type = entryType::customEvent;
        bool typeInRange = true;
        std::int64_t timestamp = 0;
        bool timestampInRange = true;
        std::size_t nameWeight = 0;
        std::size_t userWeight = 0;
        std::size_t parametersWeight = 0;
        std::size_t propertiesWeight = 0;

        std::size_t weight() const { return nameWeight + userWeight + parametersWeight + propertiesWeight; }

        bool isEntryWeWrite() const
        {
            return ours && typeInRange && timestampInRange && type >= entryType::customEvent &&
                   type <= entryType::sessionUpdate && timestamp >= 0 &&
                   timestamp <= static_cast<std::int64_t> (std::numeric_limits<juce::uint32>::max());
        }
    };

    /** The entry's texts, kept on the second pass only. */
    struct ElementTexts
    {
        std::string name;
        std::string userID;
        std::vector<std::pair<std::string, std::string>> parameters;
        std::vector<std::pair<std::string, std::string>> userProperties;
    };

    juce::String toText (const std::string& utf8)
    {
        return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
    }

    juce::StringPairArray toPairs (const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        juce::StringPairArray result;
        for (const auto& [key, value] : pairs)
            result.set (toText (key), toText (value));
        return result;
    }

    class EventsReader
    {
    public:
        EventsReader (ByteSource& sourceToUse, const std::function<bool()>& keepReadingToUse)
            : source (sourceToUse)
            , keepReading (keepReadingToUse)
        {
        }

        /** Both passes into the queue; throws ParseFailure, ReadFailure or Abandoned. */
        void read (EventQueue& queue, EventsFileRead& outcome)
        {
            SessionBound bound (queue.getBound());
            rule = &bound;
            counts = &outcome;

            parseDocument();

            // The second pass: only the entries that stay, each read whole.
            queue.clear();
            checkKeepReading = false;

            for (const auto& position : kept)
            {
                // Just past the element's '{'.
                jumpTo (position.offset + 1);
                ElementTexts texts;
                const auto element = parseElement (&texts, 3);

                AnalyticsEntry entry;
                entry.name = toText (texts.name);
                entry.eventType = static_cast<int> (element.type);
                entry.timestamp = static_cast<juce::uint32> (element.timestamp);
                entry.parameters = toPairs (texts.parameters);
                entry.userID = toText (texts.userID);
                entry.userProperties = toPairs (texts.userProperties);
                queue.push (std::make_shared<const AnalyticsEntry> (std::move (entry)));
            }

            queue.setDropsTheRunningSession (bound.dropsTheRunningSession());
        }

        /** Where an entry the bound may keep starts in the file, and its type. */
        struct Position
        {
            std::uint64_t offset;
            int type;
        };

        /** A later "events" member replaces an earlier one, whatever it held. */
        void startEvents()
        {
            kept.clear();
            rule->reset();
            counts->tooHeavy = 0;
            counts->cut = 0;
        }

        /** The first pass's verdict on one element: left out, or kept for now, the bound applied. */
        void elementRead (std::uint64_t offset, const ElementRead& element)
        {
            if (! element.isEntryWeWrite())
                return;

            if (element.weight() > maximumEntryWeight)
            {
                ++counts->tooHeavy;
                return;
            }

            const auto type = static_cast<int> (element.type);

            if (rule->refuses (type))
            {
                ++counts->cut;
                return;
            }

            kept.push_back ({ offset, type });
            counts->cut += rule->cut (kept, [] (const Position& position) { return position.type; });
        }

        /** "line:column" as the framework's parser counts them: characters, from 1. */
        juce::String describeLocation (std::uint64_t offset)
        {
            int line = 1;
            int column = 1;

            if (! source.seek (0))
                return "?";

            char block[65536];
            std::uint64_t at = 0;

            while (at < offset)
            {
                const auto got = source.read (block, sizeof (block));
                if (got <= 0)
                    break;

                for (long i = 0; i < got && at < offset; ++i, ++at)
                {
                    const auto byte = static_cast<unsigned char> (block[i]);

                    if ((byte & 0xc0) == 0x80 || (at < 3 && startsWithByteOrderMark))
                        continue;

                    ++column;
                    if (byte == '\n')
                    {
                        column = 1;
                        ++line;
                    }
                }
            }

            return juce::String (line) + ":" + juce::String (column);
        }

    private:
        static constexpr int endOfText = -1;

        /** The next byte; a zero byte ends the text, as it ends the framework's strings. */
        int peek()
        {
            if (ended || (position == available && ! refill()))
                return endOfText;
            const auto byte = static_cast<unsigned char> (block[position]);
            return byte == 0 ? endOfText : byte;
        }

        int get()
        {
            const auto c = peek();
            if (c != endOfText)
                ++position;
            return c;
        }

        std::uint64_t offset() const { return blockStart + position; }

        bool refill()
        {
            if (checkKeepReading && keepReading && ! keepReading())
                throw Abandoned {};

            blockStart += available;
            position = 0;
            available = 0;

            const auto got = source.read (block, sizeof (block));
            if (got < 0)
                throw ReadFailure { "it cannot be read (" + juce::String (std::strerror (errno)) + ")" };

            available = static_cast<std::size_t> (got);
            return available > 0;
        }

        void jumpTo (std::uint64_t target)
        {
            if (target >= blockStart && target < blockStart + available)
            {
                position = static_cast<std::size_t> (target - blockStart);
                return;
            }

            if (! source.seek (target))
                throw ReadFailure { "it cannot be read again" };

            blockStart = target;
            position = 0;
            available = 0;
        }

        [[noreturn]] void fail (const char* message, std::uint64_t where) { throw ParseFailure { message, where }; }

        static bool isWhitespace (int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

        void skipWhitespace()
        {
            // Between the tokens of a compact file there is none: one look, no call.
            if (position < available && ! ended)
            {
                const auto byte = static_cast<unsigned char> (block[position]);
                if (byte > ' ' && byte < 0x80)
                    return;
            }

            skipWhitespaceFrom();
        }

        [[gnu::noinline]] void skipWhitespaceFrom()
        {
            for (;;)
            {
                while (position < available && isWhitespace (static_cast<unsigned char> (block[position])))
                    ++position;

                const auto c = peek();

                if (isWhitespace (c))
                    continue;

                if (c < 0x80 || ! steppedOverBrokenWhitespace() || ended)
                    return;
            }
        }

        bool matchIf (char expected)
        {
            if (peek() != static_cast<unsigned char> (expected))
                return false;
            ++position;
            return true;
        }

        void parseDocument()
        {
            if (matchIf ('\xef'))
            {
                // A byte-order mark is no text; anything else starting so is not JSON.
                if (! matchIf ('\xbb') || ! matchIf ('\xbf'))
                    fail ("Expected '{' or '['", 0);
                startsWithByteOrderMark = true;
            }

            skipWhitespace();
            const auto start = offset();

            if (matchIf ('{'))
                parseObject (1, true);
            else if (matchIf ('['))
                parseArray (1, Within::other);
            else if (peek() != endOfText)
                fail ("Expected '{' or '['", start);
        }

        enum class Within
        {
            other,
            events,
            pairs
        };

        /** After '{': the members; the root's "events" goes to the element handler. */
        void parseObject (int depth, bool isRoot)
        {
            const auto startOfObject = offset();

            for (;;)
            {
                const auto member = nextMemberName (startOfObject);
                if (! member.has_value())
                    break;


                if (isRoot && ! member->cutShort && member->name == "events")
                {
                    // A later "events" replaces an earlier one, whatever it holds.
                    startEvents();
                    skipWhitespace();
                    const auto valueStart = offset();
                    if (matchIf ('['))
                        parseArray (depth + 1, Within::events);
                    else
                        parseValue (depth, valueStart);
                }
                else
                {
                    skipValue (depth);
                }

                if (! endOfMember ('}'))
                    break;
            }
        }

        struct MemberName
        {
            /** Its first bytes only: names are compared, not kept. */
            std::string name;
            bool cutShort = false;
        };

        /** In an object, before a member or its closing '}': the member's name with its ':' read, or none
            at the '}'. */
        std::optional<MemberName> nextMemberName (std::uint64_t startOfObject)
        {
            skipWhitespace();
            const auto errorLocation = offset();
            const auto c = get();

            if (c == '}')
                return std::nullopt;
            if (c == endOfText || c == 0)
                fail ("Unexpected EOF in object declaration", startOfObject);
            if (c != '"')
                fail ("Expected a property name in double-quotes", errorLocation);

            MemberName member;
            TextSink key { &member.name, 0, 16 };
            const auto nameLocation = offset();
            parseString ('"', key);
            if (key.weight == 0)
                fail ("Invalid property name", nameLocation);

            member.cutShort = key.cutShort;
            expectColon();
            return member;
        }

        void expectColon()
        {
            skipWhitespace();
            const auto errorLocation = offset();
            if (get() != ':')
                fail ("Expected ':'", errorLocation);
        }

        /** After a member or element: true for a comma, false for the closing bracket. */
        bool endOfMember (char closing)
        {
            skipWhitespace();
            if (matchIf (','))
                return true;
            if (matchIf (closing))
                return false;
            fail (closing == '}' ? "Expected ',' or '}'" : "Expected ',' or ']'", offset());
        }

        void enter (int depth, std::uint64_t where)
        {
            if (depth > trelvane::JsonDocument::maximumNestingDepth)
                fail ("Nesting too deep", where);
        }

        /** After '['. */
        void parseArray (int depth, Within within, ElementRead* element = nullptr,
                         std::vector<std::pair<std::string, std::string>>* pairs = nullptr,
                         std::size_t* pairsWeight = nullptr)
        {
            enter (depth, offset() - 1);
            const auto startOfArray = offset();

            for (;;)
            {
                skipWhitespace();

                if (matchIf (']'))
                    break;
                if (peek() == endOfText || peek() == 0)
                    fail ("Unexpected EOF in array declaration", startOfArray);

                const auto valueStart = offset();

                if (within == Within::events && peek() == '{')
                {
                    ++position;
                    elementRead (valueStart, parseElement (nullptr, depth + 1));
                }
                else if (within == Within::pairs)
                {
                    if (matchIf ('{'))
                        *pairsWeight += parsePair (depth + 1, pairs, *element);
                    else
                    {
                        // A pair that is no object is none the product writes.
                        element->ours = false;
                        skipValue (depth);
                    }
                }
                else
                {
                    skipValue (depth);
                }

                if (! endOfMember (']'))
                    break;
            }
        }

        /** Any value, validated and forgotten. */
        void skipValue (int depth)
        {
            skipWhitespace();
            parseValue (depth, offset());
        }

        /** What parseAny would make of the value at start; kinds go unremembered. */
        void parseValue (int depth, std::uint64_t start)
        {
            const auto c = get();

            switch (c)
            {
            case '{':
                enter (depth + 1, start);
                parseObject (depth + 1, false);
                return;
            case '[':
                parseArray (depth + 1, Within::other);
                return;
            case '"':
            case '\'':
            {
                TextSink ignored;
                parseString (static_cast<char> (c), ignored);
                return;
            }
            case '-':
                parseNumber (start, true);
                return;
            case 't':
                if (matchIf ('r') && matchIf ('u') && matchIf ('e'))
                    return;
                break;
            case 'f':
                if (matchIf ('a') && matchIf ('l') && matchIf ('s') && matchIf ('e'))
                    return;
                break;
            case 'n':
                if (matchIf ('u') && matchIf ('l') && matchIf ('l'))
                    return;
                break;
            default:
                if (c >= '0' && c <= '9')
                {
                    // Still in the block get() took it from.
                    --position;
                    parseNumber (start, false);
                    return;
                }
                break;
            }

            fail ("Syntax error", start);
        }

        /** The decimal digits that follow, appended to value; one that would overflow it fails. */
        void readDigits (std::int64_t& value, std::uint64_t start)
        {
            while (peek() >= '0' && peek() <= '9')
            {
                const auto digit = get() - '0';
                if (__builtin_mul_overflow (value, 10, &value) || __builtin_add_overflow (value, digit, &value))
                    fail ("Number out of range", start);
            }
        }

        struct Number
        {
            bool isInteger = true;
            std::int64_t integer = 0;
            double real = 0;
        };

        /** From the first digit. Integers beyond 64 bits fail, as the document's reader has them fail. */
        Number parseNumber (std::uint64_t start, bool negative)
        {
            Number number;

            if (negative)
            {
                // As the framework's parser has it: white space, then any character taken as a digit.
                skipWhitespace();
                if (peek() == endOfText)
                    fail ("Unexpected EOF in number", start);

                const auto firstAt = offset();
                const auto first = static_cast<std::int64_t> (decodeLikeTheFramework (get())) - '0';
                number.integer = first;

                if (first < 0 || first > 9)
                {
                    readDigits (number.integer, start);

                    // Not a number of ours: a fraction or exponent after it makes it none at all.
                    if (peek() == '.' || peek() == 'e' || peek() == 'E')
                    {
                        number.isInteger = false;
                        number.real = std::numeric_limits<double>::quiet_NaN();
                        jumpTo (firstAt);
                        skipDoubleLikeTheFramework();
                        return number;
                    }

                    checkEndOfInteger();
                    number.integer = -number.integer;
                    return number;
                }
            }

            readDigits (number.integer, start);

            if (peek() == '.' || peek() == 'e' || peek() == 'E')
            {
                // Only the value's size matters (a type or a time): the integer part, a few decimals
                // and the exponent, held within bounds.
                number.isInteger = false;
                double fraction = 0;
                double scale = 1;

                if (matchIf ('.'))
                {
                    while (peek() >= '0' && peek() <= '9')
                    {
                        const auto digit = get() - '0';
                        if (scale > 1.0e-18)
                        {
                            scale /= 10;
                            fraction += digit * scale;
                        }
                    }
                }

                int exponent = 0;

                if (peek() == 'e' || peek() == 'E')
                {
                    const auto startOfExponent = offset();
                    ++position;
                    const auto negativeExponent = peek() == '-';
                    if (peek() == '-' || peek() == '+')
                        ++position;
                    const auto startOfDigits = offset();
                    while (peek() >= '0' && peek() <= '9')
                        exponent = std::min (exponent * 10 + (get() - '0'), 100000);
                    if (negativeExponent)
                        exponent = -exponent;

                    // Without digits the "e" is no exponent: the framework's reader stops before it.
                    if (offset() == startOfDigits)
                        jumpTo (startOfExponent);
                }

                number.real = (static_cast<double> (number.integer) + fraction) * std::pow (10.0, exponent);
            }

            if (number.isInteger)
                checkEndOfInteger();

            if (negative)
                number.integer = -number.integer;

            return number;
        }

        void checkEndOfInteger()
        {
            const auto next = peek();
            if (! (next == endOfText || isWhitespace (next) || next == ',' || next == '}' || next == ']' ||
                   (next >= 0x80 && steppedOverBrokenWhitespace())))
                fail ("Syntax error in number", offset());
        }

        /** Where the framework's double reader, started here, stops: white space, a sign, "nan" or
            "inf", digits with one point, an exponent; without any digit it stays where it started. */
        void skipDoubleLikeTheFramework()
        {
            const auto start = offset();
            skipWhitespace();
            const auto afterSpace = offset();

            if (peek() == '-' || peek() == '+')
                ++position;

            const auto either = [] (int c, char lower) { return c == lower || c == lower - 'a' + 'A'; };
            if (either (peek(), 'n') || either (peek(), 'i'))
            {
                const auto isNan = either (peek(), 'n');
                ++position;
                if (either (peek(), isNan ? 'a' : 'n'))
                {
                    ++position;
                    if (either (peek(), isNan ? 'n' : 'f'))
                    {
                        ++position;
                        return;
                    }
                }
                jumpTo (afterSpace);
                return;
            }

            bool anyDigit = false;
            bool pointFound = false;
            for (;;)
            {
                if (peek() >= '0' && peek() <= '9')
                {
                    ++position;
                    anyDigit = true;
                }
                else if (! pointFound && peek() == '.')
                {
                    ++position;
                    pointFound = true;
                }
                else
                {
                    break;
                }
            }

            if (! anyDigit)
            {
                jumpTo (start);
                return;
            }

            if (peek() != 'e' && peek() != 'E')
                return;

            const auto startOfExponent = offset();
            ++position;
            if (peek() == '-' || peek() == '+')
                ++position;
            const auto startOfDigits = offset();
            while (peek() >= '0' && peek() <= '9')
                ++position;
            if (offset() == startOfDigits)
                jumpTo (startOfExponent);
        }

        /** After the opening quote, up to and past the closing one. */
        void parseString (char quote, TextSink& sink)
        {
            for (;;)
            {
                // Most of a file is plain printable ASCII inside strings: taken a run at a time.
                const auto runStart = position;
                while (position < available)
                {
                    const auto byte = static_cast<unsigned char> (block[position]);
                    if (byte < 32 || byte >= 127 || byte == '\\' || byte == static_cast<unsigned char> (quote) ||
                        byte == '"')
                        break;
                    ++position;
                }
                if (position > runStart)
                    sink.addPlain (block + runStart, position - runStart);

                auto c = get();

                if (c == static_cast<unsigned char> (quote))
                    return;

                if (c == endOfText || c == 0)
                    fail ("Unexpected EOF in string constant", offset());

                if (c == '\\')
                {
                    const auto errorLocation = offset();
                    c = get();

                    switch (c)
                    {
                    case 'a': sink.add ('\a'); continue;
                    case 'b': sink.add ('\b'); continue;
                    case 'f': sink.add ('\f'); continue;
                    case 'n': sink.add ('\n'); continue;
                    case 'r': sink.add ('\r'); continue;
                    case 't': sink.add ('\t'); continue;
                    case 'u':
                    {
                        auto unit = readHexUnit (errorLocation);

                        // A high surrogate with its low one is one character; either alone is none.
                        if (unit >= 0xd800 && unit < 0xdc00 && peek() == '\\')
                        {
                            const auto pairLocation = offset();
                            ++position;
                            if (peek() == 'u')
                            {
                                ++position;
                                const auto low = readHexUnit (pairLocation + 1);
                                if (low >= 0xdc00 && low < 0xe000)
                                {
                                    sink.add (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00));
                                    continue;
                                }
                                sink.add (0xfffd);
                                unit = low;
                            }
                            else
                            {
                                jumpTo (pairLocation);
                            }
                        }

                        if (unit == 0)
                            fail ("Unexpected EOF in string constant", offset());

                        sink.add (unit >= 0xd800 && unit < 0xe000 ? 0xfffd : unit);
                        continue;
                    }
                    case endOfText:
                    case 0:
                        fail ("Unexpected EOF in string constant", offset());
                    default:
                        break; // the character itself, as the framework's parser has it
                    }
                }

                sink.add (decodeFrom (c));
            }
        }

        juce::juce_wchar readHexUnit (std::uint64_t errorLocation)
        {
            juce::juce_wchar unit = 0;

            for (int i = 0; i < 4; ++i)
            {
                const auto digit = juce::CharacterFunctions::getHexDigitValue (static_cast<juce::juce_wchar> (get()));
                if (digit < 0)
                    fail ("Syntax error in unicode escape sequence", errorLocation);
                unit = (unit << 4) + static_cast<juce::juce_wchar> (digit);
            }

            return unit;
        }

        /** The character whose first byte was just read, decoded as the framework decodes text: a lead
            byte takes the continuation bytes that follow, as many as it announces, so broken UTF-8
            gives small values (a lone 0xc9 is a tab, a lone 0xc0 ends the text). */
        juce::juce_wchar decodeLikeTheFramework (int lead)
        {
            if (lead < 0x80)
                return static_cast<juce::juce_wchar> (lead);

            auto n = static_cast<std::uint32_t> (lead);
            std::uint32_t mask = 0x7f;
            std::uint32_t bit = 0x40;
            int extra = 0;

            while ((n & bit) != 0 && bit > 0x8)
            {
                mask >>= 1;
                ++extra;
                bit >>= 1;
            }

            n &= mask;

            for (int i = 0; i < extra; ++i)
            {
                if (position == available && ! refill())
                    break;
                const auto next = static_cast<unsigned char> (block[position]);
                if ((next & 0xc0) != 0x80)
                    break;
                ++position;
                n = (n << 6) | (next & 0x3f);
            }

            return static_cast<juce::juce_wchar> (n);
        }

        /** A string's character from its first byte: what the framework would read, except that what
            is no character (a surrogate, or beyond U+10FFFF) reads as U+FFFD. */
        juce::juce_wchar decodeFrom (int lead)
        {
            const auto c = decodeLikeTheFramework (lead);

            if (c == 0)
                fail ("Unexpected EOF in string constant", offset());

            return c > 0x10ffff || (c >= 0xd800 && c < 0xe000) ? 0xfffd : c;
        }

        /** At a byte above 0x7f outside strings: true when the framework reads it as white space (then
            stepped over) or as the end of the text (then the text ends here); otherwise left where it is. */
        bool steppedOverBrokenWhitespace()
        {
            const auto start = offset();
            const auto c = decodeLikeTheFramework (get());

            if (c == 0)
            {
                ended = true;
                return true;
            }

            if (isWhitespace (static_cast<int> (c)))
                return true;

            jumpTo (start);
            return false;
        }

        /** A member name matched against the entry's own; others are skipped. */
        enum class Member
        {
            name,
            eventType,
            timestamp,
            parameters,
            userID,
            userProperties,
            other
        };

        static Member memberFor (const std::string& name, bool cutShort)
        {
            if (cutShort)
                return Member::other;

            static constexpr std::pair<std::string_view, Member> members[] {
                { "name", Member::name },
                { "eventType", Member::eventType },
                { "timestamp", Member::timestamp },
                { "parameters", Member::parameters },
                { "userID", Member::userID },
                { "userProperties", Member::userProperties },
            };

            for (const auto& [text, member] : members)
                if (std::string_view (name) == text)
                    return member;

            return Member::other;
        }

        /** After an element's '{': its members, the last of a name counting, as in the document. */
        ElementRead parseElement (ElementTexts* texts, int depth)
        {
            enter (depth, offset() - 1);
            ElementRead element;
            const auto startOfObject = offset();

            for (;;)
            {
                const auto member = nextMemberName (startOfObject);
                if (! member.has_value())
                    break;

                skipWhitespace();
                const auto valueStart = offset();

                switch (memberFor (member->name, member->cutShort))
                {
                case Member::name:
                    element.nameWeight = readText (texts != nullptr ? &texts->name : nullptr, element, depth);
                    break;
                case Member::userID:
                    element.userWeight = readText (texts != nullptr ? &texts->userID : nullptr, element, depth);
                    break;
                case Member::eventType:
                    readInteger (element.type, element.typeInRange, element, depth, valueStart);
                    break;
                case Member::timestamp:
                    readInteger (element.timestamp, element.timestampInRange, element, depth, valueStart);
                    break;
                case Member::parameters:
                    element.parametersWeight =
                        readPairs (texts != nullptr ? &texts->parameters : nullptr, element, depth, valueStart);
                    break;
                case Member::userProperties:
                    element.propertiesWeight =
                        readPairs (texts != nullptr ? &texts->userProperties : nullptr, element, depth, valueStart);
                    break;
                case Member::other:
                    parseValue (depth, valueStart);
                    break;
                }

                if (! endOfMember ('}'))
                    break;
            }

            return element;
        }

        /** A text member: a string, or null for empty; another kind makes the element none of ours. */
        std::size_t readText (std::string* text, ElementRead& element, int depth)
        {
            if (text != nullptr)
                text->clear();

            const auto start = offset();

            if (matchIf ('"'))
            {
                TextSink sink { text };
                parseString ('"', sink);
                return sink.weight;
            }

            if (! isNull (depth, start))
                element.ours = false;

            return 0;
        }

        /** Reads the value at start; true when it was null. */
        bool isNull (int depth, std::uint64_t start)
        {
            const auto wasNull = peek() == 'n';
            parseValue (depth, start);
            return wasNull;
        }

        void readInteger (std::int64_t& value, bool& inRange, ElementRead& element, int depth, std::uint64_t start)
        {
            inRange = true;
            const auto c = peek();

            if (c == '-' || (c >= '0' && c <= '9'))
            {
                const auto negative = c == '-';
                if (negative)
                    ++position;

                const auto number = parseNumber (start, negative);

                if (number.isInteger)
                {
                    value = number.integer;
                    return;
                }

                const auto real = negative ? -number.real : number.real;
                inRange = std::isfinite (real) && real > -9.0e18 && real < 9.0e18;
                value = inRange ? static_cast<std::int64_t> (real) : 0;
                return;
            }

            if (isNull (depth, start))
                value = 0;
            else
                element.ours = false;
        }

        /** A list of {"key", "value"} objects, or null for none; its weight. */
        std::size_t readPairs (std::vector<std::pair<std::string, std::string>>* pairs, ElementRead& element,
                               int depth, std::uint64_t start)
        {
            if (pairs != nullptr)
                pairs->clear();

            std::size_t weight = 0;

            if (matchIf ('['))
                parseArray (depth + 1, Within::pairs, &element, pairs, &weight);
            else if (! isNull (depth, start))
                element.ours = false;

            return weight;
        }

        /** After a pair's '{'. */
        std::size_t parsePair (int depth, std::vector<std::pair<std::string, std::string>>* pairs,
                               ElementRead& element)
        {
            enter (depth, offset() - 1);
            const auto startOfObject = offset();
            std::string key;
            std::string value;
            std::size_t keyWeight = 0;
            std::size_t valueWeight = 0;
            for (;;)
            {
                const auto member = nextMemberName (startOfObject);
                if (! member.has_value())
                    break;

                skipWhitespace();
                const auto valueStart = offset();
                const auto isKey = ! member->cutShort && member->name == "key";
                const auto isValue = ! member->cutShort && member->name == "value";

                if (isKey || isValue)
                {
                    auto* text = pairs == nullptr ? nullptr : (isKey ? &key : &value);
                    auto& weight = isKey ? keyWeight : valueWeight;

                    if (text != nullptr)
                        text->clear();

                    if (matchIf ('"'))
                    {
                        TextSink sink { text };
                        parseString ('"', sink);
                        weight = sink.weight;
                    }
                    else
                    {
                        weight = 0;
                        if (! isNull (depth, valueStart))
                            element.ours = false;
                    }
                }
                else
                {
                    parseValue (depth, valueStart);
                }

                if (! endOfMember ('}'))
                    break;
            }

            if (pairs != nullptr)
                pairs->emplace_back (std::move (key), std::move (value));

            return entryPairWeight + keyWeight + valueWeight;
        }

        ByteSource& source;
        const std::function<bool()>& keepReading;
        bool checkKeepReading = true;
        bool startsWithByteOrderMark = false;
        /** The framework read a zero here: nothing after it counts. */
        bool ended = false;

        // The first pass's state: the bound's rule, the counts, the entries kept so far.
        SessionBound* rule = nullptr;
        EventsFileRead* counts = nullptr;
        std::deque<Position> kept;

        char block[65536];
        std::uint64_t blockStart = 0;
        std::size_t position = 0;
        std::size_t available = 0;
    };

    EventsFileRead readFrom (ByteSource& source, EventQueue& queue, const std::function<bool()>& keepReading)
    {
        EventsFileRead outcome;
        auto reader = std::make_unique<EventsReader> (source, keepReading);

        try
        {
            reader->read (queue, outcome);
        }
        catch (const ParseFailure& failure)
        {
            outcome = {};
            outcome.result = juce::Result::fail (reader->describeLocation (failure.offset) + ": error: " + failure.message);
        }
        catch (const ReadFailure& failure)
        {
            outcome = {};
            outcome.result = juce::Result::fail (failure.reason);
        }
        catch (const Abandoned&)
        {
            outcome = {};
            outcome.abandoned = true;
        }

        if (outcome.result.failed() || outcome.abandoned)
            queue.clear();

        return outcome;
    }
} // namespace

// The reader refuses larger files: a full queue of the heaviest entries must stay below its cap, or
// what was written could not be read back.
static_assert (EventQueue::defaultBound * maximumEntryFileBytes + 64 < maximumEventsFileSize);

std::size_t getEntryWeight (const AnalyticsEntry& entry)
{
    return writtenSize (entry.name) + writtenSize (entry.userID) + getPairsWeight (entry.parameters) +
           getPairsWeight (entry.userProperties);
}

juce::Result saveEventQueueToFile (const std::deque<AnalyticsEntry>& queue, const juce::File& file)
{
    return writeEntries (queue, file);
}

juce::Result saveEventQueueToFile (const std::vector<std::shared_ptr<const AnalyticsEntry>>& queue,
                                   const juce::File& file)
{
    return writeEntries (queue, file);
}

EventsFileRead readEventsText (const void* data, std::size_t size, EventQueue& queue)
{
    MemorySource source (data, size);
    return readFrom (source, queue, {});
}

EventsFileRead readEventsFile (const juce::File& file, EventQueue& queue, const std::function<bool()>& keepReading)
{
    const auto refused = [&] (const juce::String& reason)
    {
        queue.clear();
        EventsFileRead outcome;
        outcome.result = juce::Result::fail ("The file " + file.getFullPathName() + " was not read: " + reason);
        return outcome;
    };

    const auto path = file.getFullPathName();
    struct stat status {};

    if (::stat (path.toRawUTF8(), &status) != 0)
    {
        const auto error = errno;
        struct stat linkStatus {};

        if ((error == ENOENT || error == ENOTDIR) && ::lstat (path.toRawUTF8(), &linkStatus) != 0)
        {
            queue.clear();
            return {};
        }

        return refused ("it cannot be examined (" + juce::String (std::strerror (error)) + ")");
    }

    // Non-blocking, in case a pipe took the file's place; checked again once open.
    const int descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return refused ("it cannot be opened (" + juce::String (std::strerror (errno)) + ")");

    DescriptorSource source (descriptor);

    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
        return refused ("it is not a regular file");
    if (static_cast<juce::uint64> (status.st_size) > maximumEventsFileSize)
        return refused ("it is larger than " + juce::String (static_cast<juce::int64> (maximumEventsFileSize)) +
                        " bytes");

    return readFrom (source, queue, keepReading);
}

EventsFileRead restoreEventQueueFromFile (const juce::File& file, EventQueue& queue,
                                          const std::function<bool()>& keepReading)
{
    const auto outcome = readEventsFile (file, queue, keepReading);

    if (outcome.result.failed())
    {
        juce::Logger::writeToLog ("Failed to parse events");
        juce::Logger::writeToLog (outcome.result.getErrorMessage());
    }

    if (outcome.tooHeavy > 0)
        juce::Logger::writeToLog ("Analytics events file: " + juce::String (static_cast<juce::int64> (outcome.tooHeavy)) +
                                  " entries heavier than " +
                                  juce::String (static_cast<juce::int64> (maximumEntryWeight)) +
                                  " bytes left out");

    return outcome;
}

juce::Result restoreEventQueueFromFile (const juce::File& file, std::deque<AnalyticsEntry>& queue)
{
    EventQueue all (std::numeric_limits<std::size_t>::max());
    const auto outcome = restoreEventQueueFromFile (file, all);

    queue.clear();
    for (const auto& entry : all.snapshot())
        queue.push_back (*entry);

    return outcome.result;
}

} // namespace trelvane::analytics
