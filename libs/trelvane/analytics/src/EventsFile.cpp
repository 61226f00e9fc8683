#include "trelvane/analytics/EventsFile.h"

#include "trelvane/analytics/CountlyEvent.h"

#include <trelvane/JsonDocument.h>
#include <trelvane/SafeFile.h>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    // Reading: rapidjson's streaming parser, twice over the file a block at a time. Its text is first
    // made strict JSON as the document reader (the framework's parser over the text with broken UTF-8
    // replaced) reads it, so that a file that reader took gives the same entries.

    /** Bytes from a file or from memory, in order, with a jump back for the second pass. */
    class ByteSource
    {
    public:
        virtual ~ByteSource() = default;
        /** Up to size bytes; 0 at the end, negative on a failure (see failure). */
        virtual long read (char* buffer, std::size_t size) = 0;
        virtual bool seek (std::uint64_t position) = 0;
        virtual juce::String failure() const { return "it cannot be read"; }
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

    class FileSource final : public ByteSource
    {
    public:
        explicit FileSource (trelvane::UserFileStream& streamToUse)
            : stream (streamToUse)
        {
        }

        long read (char* buffer, std::size_t size) override { return stream.read (buffer, size); }
        bool seek (std::uint64_t position) override { return stream.seek (position); }
        juce::String failure() const override { return stream.getReason(); }

    private:
        trelvane::UserFileStream& stream;
    };

    using ByteTable = std::array<bool, 256>;

    /** The bytes the strict text takes as they are, within a string or outside one. */
    constexpr ByteTable plainBytes (bool inString)
    {
        ByteTable table {};
        for (int c = 0x20; c < 0x100; ++c)
            table[static_cast<std::size_t> (c)] = inString ? c < 0x80 && c != '"' && c != '\\'
                                                           : c != '"' && c != '{' && c != '-' && (c < '0' || c > '9');
        for (const int c : { '\t', '\n', '\r' })
            table[static_cast<std::size_t> (c)] = ! inString;
        return table;
    }

    /** The file's text as strict JSON, as rapidjson's input stream. Rewritten as the document reader
        reads it:
        - in strings: "\a", "\'" and any other escaped character as that character; a lone UTF-16 half
          as U+FFFD; control characters as escapes; each broken UTF-8 byte as U+FFFD;
        - numbers: leading zeros, a point without digits after it, white space after a minus;
        - "\v" and "\f" as white space; a byte-order mark at the start skipped;
        - a zero byte, or "\u0000", ends the text, as it ends the framework's strings.
        To keep memory to a block whatever the file holds, a string is cut where any entry holding it
        would be too heavy and a fraction after 1,000 digits; an exponent past 99 reads as 99, which
        the parser takes (it refuses what a double cannot hold). Past those no entry reads otherwise. */
    class StrictText
    {
    public:
        using Ch = char;

        StrictText (ByteSource& sourceToUse, const std::function<bool()>* keepReadingToUse)
            : source (sourceToUse)
            , keepReading (keepReadingToUse)
            , raw (blockSize + lookahead)
            , output (maximumGrowth * (blockSize + lookahead) + 1)
        {
            restartAt (0);
        }

        /** Reads on from a place in the file where no string or number is open. */
        void restartAt (std::uint64_t fileOffset)
        {
            if (fileOffset != 0 && ! source.seek (fileOffset))
                return fail ("it cannot be read again");

            rawBase = fileOffset;
            rawLength = 0;
            atStartOfFile = fileOffset == 0;
            ended = finished = false;
            inString = false;
            number = Number::none;
            objectStarts.clear();
            nextObjectStart = 0;
            outputBase = 0;
            current = end = output.data();
            *current = 0;
            nextBlock();
        }

        Ch Peek() const { return *current; }

        Ch Take()
        {
            const auto c = *current;
            if (current + 1 < end)
                ++current;
            else
                nextBlock();
            return c;
        }

        std::size_t Tell() const { return static_cast<std::size_t> (outputBase + static_cast<std::uint64_t> (current - output.data())); }

        // For in-place parsing only, which this stream is not for.
        Ch* PutBegin() { return nullptr; }
        void Put (Ch) {}
        void Flush() {}
        std::size_t PutEnd (Ch*) { return 0; }

        /** Where the next object's '{' is in the file: one call per object, in order. */
        std::uint64_t takeObjectStart()
        {
            return nextObjectStart < objectStarts.size() ? objectStarts[nextObjectStart++] : 0;
        }

        /** A place in the text the parser saw, as a place in the file (within the block read last). */
        std::uint64_t fileOffsetOf (std::size_t textOffset) const
        {
            std::uint64_t offset = anchors.front().second;
            for (const auto& [text, file] : anchors)
                if (text <= textOffset)
                    offset = file + (textOffset - text);
            return offset;
        }

        /** From now on keepReading is not asked, and texts are read as they are, not only weighed. */
        void readExactly()
        {
            keepReading = nullptr;
            exact = true;
        }

        bool wasAbandoned() const { return abandoned; }
        const juce::String& getFailure() const { return failure; }

    private:
        static constexpr std::size_t blockSize = 65536;
        /** The longest piece read as one: "\ud83d\ude00". */
        static constexpr std::size_t lookahead = 12;
        /** A control character in a string, one byte, becomes a six-byte escape. */
        static constexpr std::size_t maximumGrowth = 6;
        /** A string this long as strict JSON holds at least a sixth as many characters of weight. */
        static constexpr std::size_t longestString = 6 * maximumEntryWeight + 64;
        static constexpr std::size_t longestFraction = 1000;
        /** Weighs what U+FFFD or a control character weighs, in one byte. */
        static constexpr char weighsAsMuchAsU_FFFD = '\x7f';

        static constexpr ByteTable plainInString = plainBytes (true);
        static constexpr ByteTable plainOutside = plainBytes (false);
        static constexpr ByteTable noneIsPlain {};

        enum class Number
        {
            none,
            sign,
            start,
            integer,
            fraction,
            exponentSign,
            exponentStart,
            exponent
        };

        void fail (const juce::String& reason)
        {
            failure = reason;
            finished = true;
            current = end = output.data();
            *end++ = 0;
        }

        void nextBlock()
        {
            if (finished)
                return;

            outputBase += static_cast<std::uint64_t> (end - output.data());
            nextObjectStart = compact (objectStarts, nextObjectStart);

            while (! ended)
            {
                if (keepReading != nullptr && *keepReading && ! (*keepReading)())
                {
                    abandoned = true;
                    return fail ({});
                }

                const auto got = source.read (reinterpret_cast<char*> (raw.data()) + rawLength, blockSize);
                if (got < 0)
                    return fail (source.failure());

                rawLength += static_cast<std::size_t> (got);
                const auto last = got == 0;
                const auto limit = last ? rawLength : rawLength - std::min (rawLength, lookahead);
                anchors.assign (1, { outputBase, rawBase });
                auto* o = output.data();
                const auto used = rewrite (limit, o);

                std::memmove (raw.data(), raw.data() + used, rawLength - used);
                rawLength -= used;
                rawBase += used;
                ended = ended || (last && rawLength == 0);

                if (o != output.data())
                {
                    current = output.data();
                    end = o;
                    return;
                }
            }

            finished = true;
            current = end = output.data();
            *end++ = 0;
        }

        static std::size_t compact (std::vector<std::uint64_t>& items, std::size_t taken)
        {
            items.erase (items.begin(), items.begin() + static_cast<std::ptrdiff_t> (taken));
            return 0;
        }

        static bool isDigit (unsigned char c) { return c >= '0' && c <= '9'; }
        static int hexValue (unsigned char c) { return juce::CharacterFunctions::getHexDigitValue (c); }

        /** The four hex digits of a "\u" escape at p, or -1. */
        int unitAt (std::size_t p) const
        {
            if (p + 6 > rawLength || raw[p] != '\\' || raw[p + 1] != 'u')
                return -1;
            int unit = 0;
            for (std::size_t i = p + 2; i < p + 6; ++i)
            {
                const auto digit = hexValue (raw[i]);
                if (digit < 0)
                    return -1;
                unit = (unit << 4) | digit;
            }
            return unit;
        }

        /** Bytes [p, limit) of the block, as strict JSON at o; how far it got. Pieces may look up to
            `lookahead` bytes on, which the block holds unless the file ends there. */
        std::size_t rewrite (std::size_t limit, char*& o)
        {
            std::size_t p = 0;

            // A byte-order mark is no text, as the settings files' reader has it.
            if (atStartOfFile && (rawLength >= 3 || limit == rawLength))
            {
                atStartOfFile = false;
                if (rawLength >= 3 && raw[0] == 0xef && raw[1] == 0xbb && raw[2] == 0xbf)
                    anchor (o, p = 3);
            }

            while (p < limit)
            {
                // Most of a file needs nothing: taken a run at a time.
                const auto& plain = inString ? plainInString : number == Number::none ? plainOutside : noneIsPlain;
                const auto runStart = p;
                while (p < limit && plain[raw[p]])
                    ++p;
                if (p > runStart)
                {
                    std::memcpy (o, raw.data() + runStart, p - runStart);
                    o += p - runStart;
                    if (inString && (stringLength += p - runStart) > longestString)
                    {
                        cutString (o, p - runStart, true);
                        anchor (o, p);
                    }
                    continue;
                }

                const auto c = raw[p];

                if (c == 0)
                {
                    ended = true;
                    return p;
                }

                if (inString)
                {
                    auto* const pieceStart = o;

                    if (c == '"')
                    {
                        *o++ = '"';
                        ++p;
                        inString = false;
                        continue;
                    }
                    else if (c == '\\')
                    {
                        if (! rewriteEscape (p, o))
                            return p;
                    }
                    else if (c < 0x20)
                    {
                        writeControl (c, o);
                        ++p;
                        if (exact)
                            anchor (o, p);
                    }
                    else
                    {
                        rewriteCharacter (p, o);
                    }

                    const auto length = static_cast<std::size_t> (o - pieceStart);
                    if ((stringLength += length) > longestString)
                    {
                        cutString (o, length, false);
                        anchor (o, p);
                    }
                    continue;
                }

                if (number != Number::none && rewriteNumber (p, o))
                    continue;

                switch (c)
                {
                case '"':
                    inString = true;
                    stringLength = 0;
                    break;
                case '{':
                    objectStarts.push_back (rawBase + p);
                    break;
                case '\v':
                case '\f':
                    *o++ = ' ';
                    ++p;
                    continue;
                case '-':
                    number = Number::sign;
                    break;
                default:
                    if (isDigit (c))
                    {
                        number = Number::start;
                        continue;
                    }
                    break;
                }

                *o++ = static_cast<char> (c);
                ++p;
            }

            return p;
        }

        /** Past the length that makes any entry holding it too heavy, the rest of a string goes: the
            piece just written (length bytes before o), or the part of a run of ASCII past that length. */
        void cutString (char*& o, std::size_t length, bool isRun)
        {
            const auto before = stringLength - length;
            o -= length - (isRun && before < longestString ? longestString - before : 0);
        }

        /** At a backslash in a string; false when the text ends there. */
        bool rewriteEscape (std::size_t& p, char*& o)
        {
            const auto e = p + 1 < rawLength ? raw[p + 1] : 0;

            switch (e)
            {
            case 0:
                ended = true;
                return false;
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                *o++ = '\\';
                *o++ = static_cast<char> (e);
                p += 2;
                return true;
            case 'a':
                // On the first pass, an escape of the same length and weight.
                if (! exact)
                {
                    std::memcpy (o, "\\b", 2), o += 2, p += 2;
                    return true;
                }
                writeControl ('\a', o);
                anchor (o, p += 2);
                return true;
            case 'u':
            {
                const auto unit = unitAt (p);
                if (unit == 0)
                {
                    ended = true;
                    return false;
                }

                auto length = std::size_t { 6 };
                if (unit >= 0xd800 && unit < 0xdc00)
                {
                    const auto low = unitAt (p + 6);
                    if (low >= 0xdc00 && low < 0xe000)
                        length = 12;
                }

                // Not hex: copied for the parser to refuse.
                if (unit < 0)
                    length = 2;

                if (unit >= 0xd800 && unit < 0xe000 && length == 6)
                    std::memcpy (o, "\\ufffd", 6), o += 6;
                else
                    for (std::size_t i = 0; i < length; ++i)
                        *o++ = static_cast<char> (raw[p + i]);

                p += length;
                return true;
            }
            default:
                // The character itself, whatever it is.
                anchor (o, ++p);
                return true;
            }
        }

        /** At a byte above 0x7f in a string: a whole UTF-8 sequence as it is, else U+FFFD for the byte,
            as the settings files' reader repairs text. A UTF-16 half in UTF-8 is U+FFFD too. */
        void rewriteCharacter (std::size_t& p, char*& o)
        {
            const auto lead = raw[p];
            const auto extra = (lead & 0xe0) == 0xc0 ? 1u : (lead & 0xf0) == 0xe0 ? 2u : (lead & 0xf8) == 0xf0 ? 3u : 0u;
            auto valid = extra > 0 && p + extra < rawLength;
            std::uint32_t c = lead & (0x3fu >> extra);

            for (std::size_t i = 1; valid && i <= extra; ++i)
            {
                valid = (raw[p + i] & 0xc0) == 0x80;
                c = (c << 6) | (raw[p + i] & 0x3fu);
            }

            const auto shortest = c < 0x80 ? 0u : c < 0x800 ? 1u : c < 0x10000 ? 2u : 3u;
            if (valid && shortest == extra && c <= 0x10ffff && ! (c >= 0xd800 && c < 0xe000))
            {
                for (std::size_t i = 0; i <= extra; ++i)
                    *o++ = static_cast<char> (raw[p + i]);
                p += extra + 1;
                return;
            }

            // A UTF-16 half takes as many bytes as U+FFFD; on the first pass, a broken byte takes one of
            // the same weight.
            if (valid && c >= 0xd800 && c < 0xe000)
            {
                std::memcpy (o, "\xef\xbf\xbd", 3);
                o += 3;
                p += 3;
            }
            else if (! exact)
                *o++ = weighsAsMuchAsU_FFFD, ++p;
            else
            {
                std::memcpy (o, "\xef\xbf\xbd", 3);
                o += 3;
                anchor (o, ++p);
            }
        }

        /** A control character in a string, escaped; on the first pass, where only its weight counts,
            one byte of the same weight. */
        void writeControl (unsigned char c, char*& o)
        {
            if (! exact)
                *o++ = weighsAsMuchAsU_FFFD;
            else
            {
                std::memcpy (o, "\\u00", 4);
                o[4] = "0123456789abcdef"[c >> 4];
                o[5] = "0123456789abcdef"[c & 15];
                o += 6;
            }
        }

        /** The text and the file part here: o in the text is p in the block. */
        void anchor (const char* o, std::size_t p)
        {
            anchors.emplace_back (outputBase + static_cast<std::uint64_t> (o - output.data()), rawBase + p);
        }

        /** Within a number, at byte p: true when the byte was taken as part of it. */
        bool rewriteNumber (std::size_t& p, char*& o)
        {
            const auto c = raw[p];
            const auto nextIsDigit = p + 1 < rawLength && isDigit (raw[p + 1]);
            const auto drop = [&] { anchor (o, ++p); };
            const auto take = [&] { *o++ = static_cast<char> (raw[p++]); };

            switch (number)
            {
            case Number::sign:
                if (c == ' ' || (c >= '\t' && c <= '\r'))
                    return drop(), true;
                if (! isDigit (c))
                    break;
                number = Number::start;
                [[fallthrough]];
            case Number::start:
                if (c == '0' && nextIsDigit)
                    return drop(), true;
                number = Number::integer;
                return take(), true;
            case Number::integer:
                if (isDigit (c))
                    return take(), true;
                if (c == '.')
                {
                    take();
                    if (! nextIsDigit)
                    {
                        *o++ = '0';
                        anchor (o, p);
                    }
                    number = Number::fraction;
                    digits = 0;
                    return true;
                }
                if (c == 'e' || c == 'E')
                    return number = Number::exponentSign, take(), true;
                break;
            case Number::fraction:
                if (isDigit (c))
                    return ++digits > longestFraction ? drop() : take(), true;
                if (c == 'e' || c == 'E')
                    return number = Number::exponentSign, take(), true;
                break;
            case Number::exponentSign:
                negativeExponent = c == '-';
                digits = 0;
                number = Number::exponentStart;
                if (c == '-' || c == '+')
                    return take(), true;
                [[fallthrough]];
            case Number::exponentStart:
                if (! isDigit (c))
                    break;
                number = Number::exponent;
                [[fallthrough]];
            case Number::exponent:
                if (isDigit (c) && negativeExponent)
                    return take(), true;
                if (isDigit (c))
                {
                    // Held until it ends: past 99 it reads as 99, which the parser takes.
                    digits = std::min<std::size_t> (digits * 10 + (c - '0'), 100);
                    return ++p, true;
                }
                if (! negativeExponent)
                {
                    const auto exponent = std::min<std::size_t> (digits, 99);
                    if (exponent >= 10)
                        *o++ = static_cast<char> ('0' + exponent / 10);
                    *o++ = static_cast<char> ('0' + exponent % 10);
                    anchor (o, p);
                }
                break;
            case Number::none:
                break;
            }

            number = Number::none;
            return false;
        }

        ByteSource& source;
        const std::function<bool()>* keepReading;
        std::vector<unsigned char> raw;
        std::vector<char> output;
        /** The file's offset of raw[0], and how many bytes of the block are still to be rewritten. */
        std::uint64_t rawBase = 0;
        std::size_t rawLength = 0;
        bool atStartOfFile = true;
        /** The text has ended (end of file, a zero), and so has its last block. */
        bool ended = false;
        bool finished = false;
        bool abandoned = false;
        juce::String failure;

        /** Texts as they read; on the first pass only their weights and member names count. */
        bool exact = false;
        bool inString = false;
        std::size_t stringLength = 0;
        Number number = Number::none;
        bool negativeExponent = false;
        std::size_t digits = 0;

        std::vector<std::uint64_t> objectStarts;
        std::size_t nextObjectStart = 0;
        /** (text offset, file offset) wherever the two part, in the block read last. */
        std::vector<std::pair<std::uint64_t, std::uint64_t>> anchors { { 0, 0 } };

        std::uint64_t outputBase = 0;
        char* current = nullptr;
        char* end = nullptr;
    };

    /** One text member as read: of the kind the product writes or not, its weight, and on the second
        pass its UTF-8 bytes. */
    struct TextRead
    {
        bool ok = true;
        std::size_t weight = 0;
        std::string bytes;
    };

    struct NumberRead
    {
        bool ok = true;
        std::int64_t value = 0;
    };

    struct PairsRead
    {
        bool ok = true;
        std::size_t weight = 0;
        std::vector<std::pair<std::string, std::string>> pairs;
    };

    /** One element of "events"; a member given twice counts as its last copy, as in the document. */
    struct ElementRead
    {
        TextRead name;
        TextRead userID;
        NumberRead type;
        NumberRead timestamp;
        PairsRead parameters;
        PairsRead userProperties;

        std::size_t weight() const { return name.weight + userID.weight + parameters.weight + userProperties.weight; }

        /** As new, keeping what the texts hold room for. */
        void reset()
        {
            for (auto* text : { &name, &userID })
            {
                text->ok = true;
                text->weight = 0;
                text->bytes.clear();
            }
            type = timestamp = {};
            for (auto* list : { &parameters, &userProperties })
            {
                list->ok = true;
                list->weight = 0;
                list->pairs.clear();
            }
        }

        bool isEntryWeWrite() const
        {
            return name.ok && userID.ok && type.ok && timestamp.ok && parameters.ok && userProperties.ok &&
                   type.value >= entryType::customEvent && type.value <= entryType::sessionUpdate &&
                   timestamp.value >= 0 &&
                   timestamp.value <= static_cast<std::int64_t> (std::numeric_limits<juce::uint32>::max());
        }
    };

    /** What a text weighs as written (see writtenSize), from its UTF-8 bytes. */
    std::size_t weightOf (const char* text, std::size_t length)
    {
        std::size_t weight = 0;

        for (std::size_t i = 0; i < length; ++i)
        {
            const auto byte = static_cast<unsigned char> (text[i]);

            if (byte >= 0xf0)
                weight += 12;
            else if (byte >= 0xc0)
                weight += 6;
            else if (byte < 0x80)
                weight += writtenSize (static_cast<juce::juce_wchar> (byte));
        }

        return weight;
    }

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

    /** rapidjson's handler: the shape of the file's entries, the bound and the weight. The first pass
        notes where each entry the bound keeps starts, the second reads those alone, whole. */
    class EventsReader
    {
    public:
        EventsReader (ByteSource& source, const std::function<bool()>& keepReading)
            : text (source, &keepReading)
        {
        }

        EventsFileRead read (EventQueue& queue)
        {
            EventsFileRead outcome;
            SessionBound bound (queue.getBound());
            rule = &bound;
            counts = &outcome;

            if (! parse (outcome, true))
                return outcome;

            queue.clear();
            text.readExactly();
            keepTexts = true;

            for (const auto& position : kept)
            {
                text.restartAt (position.offset);
                depth = 2;
                rootIsObject = eventsOpen = true;
                entry.reset();

                if (! parse (outcome, false) || ! entry.has_value())
                {
                    if (outcome.result.wasOk())
                        outcome.result = juce::Result::fail ("it changed while it was read");
                    outcome.refused = true;
                    return outcome;
                }

                queue.push (std::make_shared<const AnalyticsEntry> (std::move (*entry)));
            }

            queue.setDropsTheRunningSession (bound.dropsTheRunningSession());
            return outcome;
        }

        // rapidjson's handler events.
        bool Null() { return scalar (Kind::null, nullptr, 0); }
        bool Bool (bool) { return scalar (Kind::other, nullptr, 0); }
        bool Int (int number) { return Int64 (number); }
        bool Uint (unsigned number) { return Int64 (number); }
        bool Int64 (std::int64_t number) { return scalar (Kind::number, nullptr, 0, { true, number }); }
        bool Uint64 (std::uint64_t number) { return Double (static_cast<double> (number)); }
        bool RawNumber (const char*, rapidjson::SizeType, bool) { return true; }

        bool Double (double number)
        {
            // As the framework converts it: toward zero; a value no type or time can have is no entry's.
            const auto inRange = number > -9.0e18 && number < 9.0e18;
            return scalar (Kind::number, nullptr, 0, { inRange, inRange ? static_cast<std::int64_t> (number) : 0 });
        }
        bool String (const char* string, rapidjson::SizeType length, bool) { return scalar (Kind::string, string, length); }

        bool Key (const char* name, rapidjson::SizeType length, bool)
        {
            // The framework's parser takes no member without a name.
            if (length == 0)
                return refuse ("A member has no name");

            key = memberFor (std::string_view (name, length));
            return true;
        }

        bool StartObject()
        {
            const auto where = slot();
            const auto start = text.takeObjectStart();

            if (++depth > trelvane::JsonDocument::maximumNestingDepth)
                return refuse ("The text is nested too deep");

            switch (where)
            {
            case Slot::root: rootIsObject = true; break;
            case Slot::element:
                element.reset();
                elementOpen = true;
                elementStart = start;
                break;
            case Slot::pair:
                pair.key = {};
                pair.value = {};
                pairOpen = true;
                break;
            default: otherKind (where); break;
            }

            return true;
        }

        bool EndObject (rapidjson::SizeType)
        {
            if (depth == 3 && elementOpen)
            {
                elementOpen = false;
                elementRead();
            }
            else if (depth == 5 && pairOpen)
            {
                pairOpen = false;
                pairs->ok = pairs->ok && pair.key.ok && pair.value.ok;
                pairs->weight += entryPairWeight + pair.key.weight + pair.value.weight;
                if (keepTexts)
                    pairs->pairs.emplace_back (std::move (pair.key.bytes), std::move (pair.value.bytes));
            }

            --depth;
            return true;
        }

        bool StartArray()
        {
            const auto where = slot();

            if (++depth > trelvane::JsonDocument::maximumNestingDepth)
                return refuse ("The text is nested too deep");

            switch (where)
            {
            case Slot::root: break;
            case Slot::events:
                startEvents();
                eventsOpen = true;
                break;
            case Slot::parameters: startPairs (element.parameters); break;
            case Slot::userProperties: startPairs (element.userProperties); break;
            default: otherKind (where); break;
            }

            return true;
        }

        bool EndArray (rapidjson::SizeType)
        {
            if (depth == 2 && eventsOpen)
                eventsOpen = false;
            else if (depth == 4 && pairsOpen)
                pairsOpen = false;

            --depth;
            return true;
        }

    private:
        // Recursive: the handler refuses what is nested deeper than the document reader takes.
        static constexpr unsigned flags = rapidjson::kParseStopWhenDoneFlag | rapidjson::kParseTrailingCommasFlag |
                                          rapidjson::kParseFullPrecisionFlag;

        /** One pass; false, with the outcome saying why, when the file was refused or given up. */
        bool parse (EventsFileRead& outcome, bool wholeFile)
        {
            refusal.clear();
            rapidjson::Reader reader;
            const auto parsed = reader.Parse<flags> (text, *this);

            if (text.wasAbandoned())
            {
                outcome = {};
                outcome.abandoned = true;
                return false;
            }

            if (text.getFailure().isNotEmpty())
            {
                outcome = {};
                outcome.result = juce::Result::fail (text.getFailure());
                outcome.refused = true;
                return false;
            }

            // An empty or blank text is an empty document.
            if (parsed.IsError() && ! (wholeFile && parsed.Code() == rapidjson::kParseErrorDocumentEmpty))
            {
                const juce::String message = parsed.Code() == rapidjson::kParseErrorTermination && refusal.isNotEmpty()
                                                 ? refusal
                                                 : juce::String (rapidjson::GetParseError_En (parsed.Code()));
                outcome = {};
                outcome.result = juce::Result::fail (
                    message + " (offset " + juce::String (static_cast<juce::int64> (text.fileOffsetOf (parsed.Offset()))) + ")");
                return false;
            }

            return true;
        }

        /** Where a value goes, from the containers open around it and the member name before it. */
        enum class Slot
        {
            other,
            root,
            events,
            element,
            name,
            userID,
            eventType,
            timestamp,
            parameters,
            userProperties,
            pair,
            key,
            value
        };

        enum class Kind
        {
            null,
            number,
            string,
            other
        };

        static Slot memberFor (std::string_view name)
        {
            static constexpr std::pair<std::string_view, Slot> members[] {
                { "events", Slot::events },         { "name", Slot::name },
                { "userID", Slot::userID },         { "eventType", Slot::eventType },
                { "timestamp", Slot::timestamp },   { "parameters", Slot::parameters },
                { "userProperties", Slot::userProperties }, { "key", Slot::key },
                { "value", Slot::value },
            };

            for (const auto& [text, member] : members)
                if (name == text)
                    return member;

            return Slot::other;
        }

        Slot slot() const
        {
            switch (depth)
            {
            case 0: return Slot::root;
            case 1: return rootIsObject && key == Slot::events ? Slot::events : Slot::other;
            case 2: return eventsOpen ? Slot::element : Slot::other;
            case 3: return elementOpen && key >= Slot::name && key <= Slot::userProperties ? key : Slot::other;
            case 4: return pairsOpen ? Slot::pair : Slot::other;
            case 5: return pairOpen && (key == Slot::key || key == Slot::value) ? key : Slot::other;
            default: return Slot::other;
            }
        }

        bool refuse (const char* reason)
        {
            refusal = reason;
            return false;
        }

        bool scalar (Kind kind, const char* bytes, std::size_t length, NumberRead numberRead = {})
        {
            const auto where = slot();

            switch (where)
            {
            case Slot::root: return refuse ("The text is no object or array");
            case Slot::name: readText (element.name, kind, bytes, length); break;
            case Slot::userID: readText (element.userID, kind, bytes, length); break;
            case Slot::key: readText (pair.key, kind, bytes, length); break;
            case Slot::value: readText (pair.value, kind, bytes, length); break;
            case Slot::eventType:
            case Slot::timestamp:
            {
                auto& number = where == Slot::eventType ? element.type : element.timestamp;
                number = kind == Kind::number ? numberRead : NumberRead { kind == Kind::null, 0 };
                break;
            }
            case Slot::parameters:
            case Slot::userProperties:
                if (kind == Kind::null)
                    (where == Slot::parameters ? element.parameters : element.userProperties) = {};
                else
                    otherKind (where);
                break;
            default: otherKind (where); break;
            }

            return true;
        }

        void readText (TextRead& read, Kind kind, const char* bytes, std::size_t length)
        {
            read = { kind == Kind::string || kind == Kind::null, 0, {} };

            if (kind != Kind::string)
                return;

            read.weight = weightOf (bytes, length);
            if (keepTexts)
                read.bytes.assign (bytes, length);
        }

        /** A value of a kind the product never writes where it writes one. */
        void otherKind (Slot where)
        {
            switch (where)
            {
            case Slot::events: startEvents(); break;
            case Slot::name: element.name.ok = false; break;
            case Slot::userID: element.userID.ok = false; break;
            case Slot::eventType: element.type.ok = false; break;
            case Slot::timestamp: element.timestamp.ok = false; break;
            case Slot::parameters: element.parameters = { false, 0, {} }; break;
            case Slot::userProperties: element.userProperties = { false, 0, {} }; break;
            case Slot::pair: pairs->ok = false; break;
            case Slot::key: pair.key.ok = false; break;
            case Slot::value: pair.value.ok = false; break;
            default: break;
            }
        }

        void startPairs (PairsRead& list)
        {
            list = {};
            pairs = &list;
            pairsOpen = true;
        }

        /** A later "events" replaces an earlier one, whatever it held. */
        void startEvents()
        {
            kept.clear();
            rule->reset();
            counts->tooHeavy = 0;
            counts->cut = 0;
        }

        /** The first pass's verdict on one element: left out, or kept for now, the bound applied, as
            pushing it would leave it. A begin too heavy to keep takes its session with it. */
        void elementRead()
        {
            if (! element.isEntryWeWrite())
                return;

            const auto type = static_cast<int> (element.type.value);

            if (keepTexts)
            {
                entry.emplace();
                entry->name = toText (element.name.bytes);
                entry->eventType = type;
                entry->timestamp = static_cast<juce::uint32> (element.timestamp.value);
                entry->parameters = toPairs (element.parameters.pairs);
                entry->userID = toText (element.userID.bytes);
                entry->userProperties = toPairs (element.userProperties.pairs);
                return;
            }

            if (rule->refuses (type))
            {
                ++counts->cut;
                return;
            }

            if (element.weight() > maximumEntryWeight)
            {
                ++counts->tooHeavy;
                if (type == entryType::sessionBegins)
                    rule->setDropsTheRunningSession (true);
                return;
            }

            kept.push_back ({ elementStart, type });
            counts->cut += rule->cut (kept, [] (const Position& position) { return position.type; });
        }

        /** Where an entry the bound may keep starts in the file, and its type. */
        struct Position
        {
            std::uint64_t offset;
            int type;
        };

        StrictText text;
        juce::String refusal;
        bool keepTexts = false;

        int depth = 0;
        Slot key = Slot::other;
        bool rootIsObject = false;
        bool eventsOpen = false;
        bool elementOpen = false;
        bool pairsOpen = false;
        bool pairOpen = false;
        ElementRead element;
        std::uint64_t elementStart = 0;
        PairsRead* pairs = nullptr;
        struct
        {
            TextRead key;
            TextRead value;
        } pair;

        // The first pass's state: the bound's rule, the counts, the entries kept so far.
        SessionBound* rule = nullptr;
        EventsFileRead* counts = nullptr;
        std::deque<Position> kept;
        // The second pass's entry.
        std::optional<AnalyticsEntry> entry;
    };

    EventsFileRead readFrom (ByteSource& source, EventQueue& queue, const std::function<bool()>& keepReading)
    {
        auto outcome = std::make_unique<EventsReader> (source, keepReading)->read (queue);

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
    trelvane::UserFileStream stream (file, maximumEventsFileSize);
    EventsFileRead outcome;

    if (stream.getOutcome() == trelvane::UserFileContents::Outcome::read)
    {
        FileSource source (stream);
        outcome = readFrom (source, queue, keepReading);
    }
    else
    {
        queue.clear();
        outcome.refused = stream.getOutcome() == trelvane::UserFileContents::Outcome::refused;
        outcome.result = outcome.refused ? juce::Result::fail (stream.getReason()) : juce::Result::ok();
    }

    if (outcome.refused)
        outcome.result = juce::Result::fail ("The file " + file.getFullPathName() + " was not read: " +
                                             outcome.result.getErrorMessage());
    return outcome;
}

EventsFileRead restoreEventQueueFromFile (const juce::File& file, EventQueue& queue,
                                          const std::function<bool()>& keepReading)
{
    const auto outcome = readEventsFile (file, queue, keepReading);

    // A file refused unread (too large, not a regular file) says so; one that does not parse, why not.
    if (outcome.refused)
        juce::Logger::writeToLog ("Analytics events not restored. " + outcome.result.getErrorMessage());
    else if (outcome.result.failed())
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
