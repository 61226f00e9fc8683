#pragma once

#include "trelvane/analytics/EventsFile.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

// The events.json reader's input: the file's bytes, and its text as rapidjson's parser takes it.
namespace trelvane::analytics::eventsFile
{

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

/** What one character takes in events.json as the framework's writer writes it: it escapes everything
    but printable ASCII, and characters above U+FFFF as two UTF-16 escapes. */
constexpr std::size_t writtenSize (std::uint32_t c)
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

/** A number's value as read: an integer when it has neither point nor exponent and fits 64 bits,
    else the double nearest to it (infinite past a double's range). */
struct NumberValue
{
    bool isInteger = false;
    std::int64_t integer = 0;
    double real = 0;
};

/** A decimal number taken a digit at a time, in bounded memory whatever its length: the first
    `keptDigits` significant digits, whether a nonzero digit came after them, and the exponent. That
    is enough for the correctly rounded double: no halfway point between two doubles has more than
    767 significant digits. */
class DecimalNumber
{
public:
    void start (bool isNegative)
    {
        negative = isNegative;
        count = 0;
        dropped = false;
        plain = true;
        scale = exponent = 0;
        negativeExponent = false;
        leading = 0;
    }

    void integerDigit (unsigned char c)
    {
        if (count > 0 || c != '0')
        {
            keep (c);
            ++scale;
        }
    }

    void point() { plain = false; }

    void fractionDigit (unsigned char c)
    {
        if (count > 0 || c != '0')
            keep (c);
        else
            --scale;
    }

    void exponentMark() { plain = false; }
    void exponentIsNegative() { negativeExponent = true; }

    void exponentDigit (unsigned char c)
    {
        // Past any exponent a double has, with room for every digit a 64 MiB file holds.
        exponent = std::min<std::int64_t> (exponent * 10 + (c - '0'), largestExponent);
    }

    NumberValue value() const
    {
        const auto largest = std::uint64_t { std::numeric_limits<std::int64_t>::max() } + (negative ? 1 : 0);
        if (plain && count <= 19 && leading <= largest)
            return { true, static_cast<std::int64_t> (negative ? 0 - leading : leading), 0 };

        return { false, 0, negative ? -magnitude() : magnitude() };
    }

private:
    static constexpr std::size_t keptDigits = 800;
    static constexpr std::int64_t largestExponent = 1'000'000'000;

    void keep (unsigned char c)
    {
        if (count < 19)
            leading = leading * 10 + (c - '0');
        if (count < keptDigits)
            digits[count++] = static_cast<char> (c);
        else
            dropped = dropped || c != '0';
    }

    /** 0.d1d2... times ten to the power scale +- exponent. */
    double magnitude() const
    {
        if (count == 0)
            return 0;

        const auto power = scale + (negativeExponent ? -exponent : exponent);
        constexpr auto infinity = std::numeric_limits<double>::infinity();
        // Beyond these every such number is past the largest double or below half the smallest.
        if (power > 310)
            return infinity;
        if (power < -330)
            return 0;

        std::array<char, keptDigits + 16> text;
        auto* t = text.data();
        *t++ = '.';
        t = std::copy_n (digits.data(), count, t);
        // A nonzero digit past those kept: above them, by less than the last kept one's unit.
        if (dropped)
            *t++ = '1';
        *t++ = 'e';
        t = std::to_chars (t, text.data() + text.size(), power).ptr;

        double result = 0;
        if (std::from_chars (text.data(), t, result).ec == std::errc::result_out_of_range)
            result = power > 0 ? infinity : 0;
        return result;
    }

    bool negative = false;
    std::array<char, keptDigits> digits;
    std::size_t count = 0;
    bool dropped = false;
    /** Neither point nor exponent. */
    bool plain = true;
    /** The first 19 significant digits, for the integers that fit 64 bits. */
    std::uint64_t leading = 0;
    std::int64_t scale = 0;
    std::int64_t exponent = 0;
    bool negativeExponent = false;
};

/** Bytes left unset when made: the stream's buffers are written before they are read, and setting
    half a megabyte of them cost a small file's read a tenth of its time. */
template <typename T>
class Buffer
{
public:
    explicit Buffer (std::size_t sizeToUse)
        : items (new T[sizeToUse])
        , count (sizeToUse)
    {
    }

    T* data() { return items.get(); }
    const T* data() const { return items.get(); }
    std::size_t size() const { return count; }
    T& operator[] (std::size_t i) { return items[i]; }
    const T& operator[] (std::size_t i) const { return items[i]; }

private:
    std::unique_ptr<T[]> items;
    std::size_t count;
};

using ByteTable = std::array<bool, 256>;

/** The bytes the strict text takes as they are, within a string or outside one. */
constexpr ByteTable plainBytes (bool inString)
{
    ByteTable table {};
    for (int c = 0x20; c < 0x100; ++c)
        table[static_cast<std::size_t> (c)] =
            inString ? c < 0x7f && c != '"' && c != '\\' : c != '"' && c != '{' && c != '-' && (c < '0' || c > '9');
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
    would be too heavy; past that no entry reads otherwise. A number reaches the parser as its shape
    alone, one digit a part ("-0.0e+0"), which it takes as text (kParseNumbersAsStringsFlag): its
    value, read here from all its digits, comes from takeNumber, so the parser's own conversion,
    wrong on some inputs in the version this builds with, never runs.
    Texts are given whole at first. After weighOnly, or past the first wholeTextsUpTo bytes, and until
    readOnly, only what they weigh counts (takeStringWeight) and whether they are one of the entries'
    member names: the parser is given the first namePart bytes of each, at most. */
class StrictText
{
public:
    using Ch = char;

    StrictText (ByteSource& sourceToUse, const std::function<bool()>* keepReadingToUse)
        : source (sourceToUse)
        , keepReading (keepReadingToUse)
        , raw (blockSize + lookahead)
        // A block rewritten, and on the second pass the array's '[' and a ',' or ']'.
        , output (maximumGrowth * (blockSize + lookahead) + 3)
    {
        restartAt (0);
    }

    /** The longest piece read as one: "\ud83d\ude00". */
    static constexpr std::size_t lookahead = 12;
    /** On the first pass the parser is given this much of each text, whole pieces: a name of
        longestMemberName characters written wholly as six-byte escapes, and a piece more, so that a
        text cut there reads as no such name. */
    static constexpr std::size_t longestMemberName = 14;
    static constexpr std::size_t namePart = 6 * longestMemberName + lookahead;

    /** From now on only these parts of the file, in order and apart (each an element of the array
        the first pass read, from its '{' to its '}'), given to the parser as the one array
        "[part, part, ...]" and read exactly: texts as they are, not only weighed. A part the file no
        longer holds as it was ends the text with the failure "it changed while it was read". */
    void readOnly (std::vector<std::pair<std::uint64_t, std::uint64_t>> partsToRead)
    {
        parts = std::move (partsToRead);
        nextPart = 0;
        exact = true;
        opening = true;
        if (parts.empty())
            return fail ("nothing to read");
        restartAt (parts.front().first);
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
        numbers.clear();
        nextNumber = 0;
        objectStarts.clear();
        nextObjectStart = 0;
        stringWeights.clear();
        nextStringWeight = 0;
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

    std::size_t Tell() const
    {
        return static_cast<std::size_t> (outputBase + static_cast<std::uint64_t> (current - output.data()));
    }

    // For in-place parsing only, which this stream is not for.
    Ch* PutBegin() { return nullptr; }
    void Put (Ch) {}
    void Flush() {}
    std::size_t PutEnd (Ch*) { return 0; }

    /** What the next string weighs as written (see writtenSize), whatever the parser was given of it:
        one call per string, member names too, in order. */
    std::size_t takeStringWeight()
    {
        return nextStringWeight < stringWeights.size() ? stringWeights[nextStringWeight++] : 0;
    }

    /** The next number's value: one call per number, in order. */
    NumberValue takeNumber()
    {
        return nextNumber < numbers.size() ? numbers[nextNumber++] : NumberValue {};
    }

    /** Where the next object's '{' is in the file: one call per object, in order. */
    std::uint64_t takeObjectStart()
    {
        return nextObjectStart < objectStarts.size() ? objectStarts[nextObjectStart++] : 0;
    }

    /** From now on, until readOnly, texts only weigh. */
    void weighOnly() { exact = false; }

    /** Whether every text given so far was given whole. */
    bool wholeSoFar() const { return ! weighed; }

    /** A place in the text the parser saw, as a place in the file (within the block read last).
        Asked at every element of the first pass, so a search: a block may part from the file every
        few bytes. */
    std::uint64_t fileOffsetOf (std::size_t textOffset) const
    {
        if (anchors.size() == 1 && textOffset >= anchors.front().first)
            return anchors.front().second + (textOffset - anchors.front().first);

        const auto after = std::upper_bound (anchors.begin(), anchors.end(), static_cast<std::uint64_t> (textOffset),
                                             [] (std::uint64_t offset, const auto& anchor) { return offset < anchor.first; });
        if (after == anchors.begin())
            return anchors.front().second;
        const auto& [text, file] = *std::prev (after);
        return file + (textOffset - text);
    }

    bool wasAbandoned() const { return abandoned; }
    const juce::String& getFailure() const { return failure; }

private:
    static constexpr std::size_t blockSize = 65536;
    /** Texts are given whole this far at most before readOnly: what a file holds beyond a few full
        queues is mostly read to be dropped. */
    static constexpr std::uint64_t wholeTextsUpTo = 4 * 1024 * 1024;
    /** A control character in a string, one byte, becomes a six-byte escape. */
    static constexpr std::size_t maximumGrowth = 6;
    /** A string this long as strict JSON holds at least a sixth as many characters of weight. */
    static constexpr std::size_t longestString = 6 * maximumEntryWeight + 64;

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
        nextStringWeight = compact (stringWeights, nextStringWeight);
        nextNumber = compact (numbers, nextNumber);

        auto* o = output.data();
        if (opening)
        {
            *o++ = '[';
            opening = false;
        }

        while (! ended)
        {
            // A part whose end the block already holds is read from it.
            const auto held = ! parts.empty() && parts[nextPart].second <= rawBase + rawLength;
            auto last = false;

            if (! held)
            {
                if (keepReading != nullptr && *keepReading && ! (*keepReading)())
                {
                    abandoned = true;
                    return fail ({});
                }

                const auto got = source.read (reinterpret_cast<char*> (raw.data()) + rawLength, readSize());
                if (got < 0)
                    return fail (source.failure());

                rawLength += static_cast<std::size_t> (got);
                last = got == 0;
            }

            // A part ends on its '}', which needs nothing after it.
            const auto partEnd = parts.empty() ? rawBase + rawLength + 1 : parts[nextPart].second;
            const auto limit = partEnd <= rawBase + rawLength ? static_cast<std::size_t> (partEnd - rawBase)
                               : last                         ? rawLength
                                                              : rawLength - std::min (rawLength, lookahead);
            if (parts.empty() && rawBase >= wholeTextsUpTo)
                exact = false;
            weighed = weighed || ! exact;

            if (o == output.data())
                anchors.assign (1, { outputBase, rawBase });
            else
                anchor (o, 0);
            const auto used = rewrite (limit, o);

            std::memmove (raw.data(), raw.data() + used, rawLength - used);
            rawLength -= used;
            rawBase += used;
            ended = ended || (last && rawLength == 0);
            if (ended)
                endNumber();

            if (! parts.empty() && rawBase >= parts[nextPart].second && ! startNextPart (o))
                return;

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

    /** A block, or on the second pass as much as is left up to the last part's end. */
    std::size_t readSize() const
    {
        const auto room = std::min (blockSize, raw.size() - rawLength);
        if (parts.empty())
            return room;
        const auto wanted = parts.back().second + lookahead - (rawBase + rawLength);
        return static_cast<std::size_t> (std::min<std::uint64_t> (room, wanted));
    }

    /** The part in hand has been read to its end: on to the next, from the block when it holds its
        start, else from a seek; or after the last, the array's end. False when the part was not as
        the first pass read it, or the file cannot be read again. */
    bool startNextPart (char*& o)
    {
        if (rawBase != parts[nextPart].second || inString || number != Number::none)
        {
            fail ("it changed while it was read");
            return false;
        }

        if (++nextPart == parts.size())
        {
            *o++ = ']';
            ended = true;
            return true;
        }

        *o++ = ',';
        const auto start = parts[nextPart].first;
        if (start < rawBase + rawLength)
        {
            const auto skipped = static_cast<std::size_t> (start - rawBase);
            std::memmove (raw.data(), raw.data() + skipped, rawLength - skipped);
            rawLength -= skipped;
        }
        else if (source.seek (start))
            rawLength = 0;
        else
        {
            fail ("it cannot be read again");
            return false;
        }

        rawBase = start;
        anchor (o, 0);
        return true;
    }

    template <typename Item>
    static std::size_t compact (std::vector<Item>& items, std::size_t taken)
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
            // Most of a file needs nothing: taken as it is, strings opened and closed on the way, up to
            // the first byte that needs a look.
            const auto first = raw[p];
            if (number == Number::none && (inString ? plainInString[first] || first == '"'
                                                    : plainOutside[first] || first == '"' || first == '{'))
            {
                const auto runStart = p;
                auto stringStart = p;
                for (;;)
                {
                    if (inString)
                    {
                        const auto cap = stringCap();
                        const auto scanEnd = std::min (limit, stringStart + (cap - std::min (cap, stringLength)));
                        while (p < scanEnd && plainInString[raw[p]])
                            ++p;
                        if (p == limit || raw[p] != '"')
                            break;
                        stringLength += p - stringStart;
                        stringWeight += p - stringStart;
                        closeString();
                        ++p;
                    }

                    while (p < limit && plainOutside[raw[p]])
                        ++p;
                    if (p == limit)
                        break;
                    if (raw[p] == '"')
                    {
                        openString();
                        stringStart = ++p;
                    }
                    else if (raw[p] == '{')
                    {
                        objectStarts.push_back (rawBase + p++);
                    }
                    else
                        break;
                }

                if (inString)
                {
                    stringLength += p - stringStart;
                    stringWeight += p - stringStart;
                }
                if (p > runStart)
                {
                    std::memcpy (o, raw.data() + runStart, p - runStart);
                    o += p - runStart;
                    continue;
                }
            }

            const auto c = raw[p];

            if (c == 0)
            {
                ended = true;
                endNumber();
                return p;
            }

            if (inString)
            {
                auto* const pieceStart = o;
                auto isRun = false;

                if (c == '"')
                {
                    *o++ = '"';
                    ++p;
                    closeString();
                    continue;
                }
                else if (plainInString[c])
                {
                    // Only past the length where the string is cut: weighed, not given to the parser.
                    const auto start = p;
                    while (p < limit && plainInString[raw[p]])
                        ++p;
                    stringWeight += p - start;
                    anchor (o, p);
                    continue;
                }
                else if (c == '\\')
                {
                    if (! rewriteEscape (p, o))
                        return p;
                }
                else if (! exact && (c < 0x20 || c == 0x7f || (c & 0xc0) == 0x80))
                {
                    // On the first pass, a run of control characters or stray continuation bytes, each
                    // one byte for the parser.
                    for (; p < limit && (raw[p] < 0x20 ? raw[p] != 0 : raw[p] == 0x7f || (raw[p] & 0xc0) == 0x80); ++p)
                    {
                        stringWeight += raw[p] < 0x80 ? writtenSize (raw[p]) : 6;
                        *o++ = 0x7f;
                    }
                    isRun = true;
                }
                else if (c < 0x20 || c == 0x7f)
                {
                    stringWeight += writtenSize (c);
                    writeControl (c, o);
                    ++p;
                    anchor (o, p);
                }
                else
                {
                    rewriteCharacter (p, o);
                }

                const auto length = static_cast<std::size_t> (o - pieceStart);
                if ((stringLength += length) > stringCap())
                {
                    cutString (o, length, isRun);
                    anchor (o, p);
                }
                continue;
            }

            if (number != Number::none && rewriteNumber (p, limit, o))
                continue;

            switch (c)
            {
            case '"':
                openString();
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
                decimal.start (true);
                break;
            default:
                if (isDigit (c))
                {
                    number = Number::start;
                    decimal.start (false);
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
        o -= length - (isRun && before < stringCap() ? stringCap() - before : 0);
    }

    std::size_t stringCap() const { return exact ? longestString : namePart; }

    void openString()
    {
        inString = true;
        stringLength = 0;
        stringWeight = 0;
    }

    void closeString()
    {
        inString = false;
        stringWeights.push_back (stringWeight);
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
            stringWeight += e == '/' ? 1 : 2;
            return true;
        case 'a':
            stringWeight += writtenSize ('\a');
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

            // Not four hex digits: the text ends on an escape the parser refuses, before anything after
            // it could be rewritten into hex digits.
            if (unit < 0)
            {
                std::memcpy (o, "\\u!", 3), o += 3;
                ended = true;
                return false;
            }

            stringWeight += length == 12 ? 12 : writtenSize (unit >= 0xd800 && unit < 0xe000 ? 0xfffd : static_cast<std::uint32_t> (unit));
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
        const auto whole = valid && shortest == extra && c <= 0x10ffff && ! (c >= 0xd800 && c < 0xe000);
        stringWeight += whole ? writtenSize (c) : writtenSize (0xfffd);
        if (whole)
        {
            for (std::size_t i = 0; i <= extra; ++i)
                *o++ = static_cast<char> (raw[p + i]);
            p += extra + 1;
            return;
        }

        // A UTF-16 half takes as many bytes as U+FFFD; on the first pass, a broken byte takes one.
        if (valid && c >= 0xd800 && c < 0xe000)
        {
            std::memcpy (o, "\xef\xbf\xbd", 3);
            o += 3;
            p += 3;
        }
        else if (! exact)
            *o++ = 0x7f, ++p;
        else
        {
            std::memcpy (o, "\xef\xbf\xbd", 3);
            o += 3;
            anchor (o, ++p);
        }
    }

    /** A control character in a string, escaped; on the first pass, where only its weight counts (see
        takeStringWeight), one byte. */
    void writeControl (unsigned char c, char*& o)
    {
        if (! exact || c == 0x7f)
            *o++ = 0x7f;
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

    /** Within a number, at byte p: true when the byte was taken as part of it. The parser is given a
        '0' for each run of digits, which go to the number's value instead. */
    bool rewriteNumber (std::size_t& p, std::size_t limit, char*& o)
    {
        const auto c = raw[p];

        // Digits from p on, for the value; the parser has its '0' for them already.
        const auto digitsFrom = [&] (auto add)
        {
            const auto first = p;
            for (; p < limit && isDigit (raw[p]); ++p)
                (decimal.*add) (raw[p]);
            if (p > first)
                anchor (o, p);
            return true;
        };
        const auto exponentMark = [&]
        {
            number = Number::exponentSign;
            decimal.exponentMark();
            *o++ = static_cast<char> (raw[p++]);
            return true;
        };

        switch (number)
        {
        case Number::sign:
            if (c == ' ' || (c >= '\t' && c <= '\r'))
                return anchor (o, ++p), true;
            if (! isDigit (c))
                break;
            [[fallthrough]];
        case Number::start:
            *o++ = '0';
            decimal.integerDigit (c);
            ++p;
            number = Number::integer;
            return digitsFrom (&DecimalNumber::integerDigit);
        case Number::integer:
            if (isDigit (c))
                return digitsFrom (&DecimalNumber::integerDigit);
            if (c == '.')
            {
                // "1." as the framework reads it, "1.0".
                std::memcpy (o, ".0", 2);
                o += 2;
                anchor (o, ++p);
                decimal.point();
                number = Number::fraction;
                return true;
            }
            if (c == 'e' || c == 'E')
                return exponentMark();
            break;
        case Number::fraction:
            if (isDigit (c))
                return digitsFrom (&DecimalNumber::fractionDigit);
            if (c == 'e' || c == 'E')
                return exponentMark();
            break;
        case Number::exponentSign:
            number = Number::exponentStart;
            if (c == '-')
                decimal.exponentIsNegative();
            if (c == '-' || c == '+')
                return *o++ = static_cast<char> (raw[p++]), true;
            [[fallthrough]];
        case Number::exponentStart:
            // Without digits: given on as it is, for the parser to refuse where it stands.
            if (! isDigit (c))
                break;
            *o++ = '0';
            decimal.exponentDigit (c);
            ++p;
            number = Number::exponent;
            return digitsFrom (&DecimalNumber::exponentDigit);
        case Number::exponent:
            if (isDigit (c))
                return digitsFrom (&DecimalNumber::exponentDigit);
            break;
        case Number::none:
            break;
        }

        endNumber();
        return false;
    }

    /** The number read so far ends: its value for the parser's callback, when it has one. */
    void endNumber()
    {
        if (number == Number::integer || number == Number::fraction || number == Number::exponent)
            numbers.push_back (decimal.value());
        number = Number::none;
    }

    ByteSource& source;
    const std::function<bool()>* keepReading;
    Buffer<unsigned char> raw;
    Buffer<char> output;
    /** The file's offset of raw[0], and how many bytes of the block are still to be rewritten. */
    std::uint64_t rawBase = 0;
    std::size_t rawLength = 0;
    bool atStartOfFile = true;
    /** The text has ended (end of file, a zero), and so has its last block. */
    bool ended = false;
    bool finished = false;
    bool abandoned = false;
    juce::String failure;

    /** The second pass's parts of the file, (start, end); the array's '[' is still to be given. */
    std::vector<std::pair<std::uint64_t, std::uint64_t>> parts;
    std::size_t nextPart = 0;
    bool opening = false;

    /** Texts as they read, else only their weights and member names count; weighed once any was not whole. */
    bool exact = true;
    bool weighed = false;
    bool inString = false;
    std::size_t stringLength = 0;
    std::size_t stringWeight = 0;
    std::vector<std::size_t> stringWeights;
    std::size_t nextStringWeight = 0;
    Number number = Number::none;
    DecimalNumber decimal;
    std::vector<NumberValue> numbers;
    std::size_t nextNumber = 0;

    std::vector<std::uint64_t> objectStarts;
    std::size_t nextObjectStart = 0;
    /** (text offset, file offset) wherever the two part, in the block read last. */
    std::vector<std::pair<std::uint64_t, std::uint64_t>> anchors { { 0, 0 } };

    std::uint64_t outputBase = 0;
    char* current = nullptr;
    char* end = nullptr;
};

} // namespace trelvane::analytics::eventsFile
